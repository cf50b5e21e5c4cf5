#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

// A profile login that waits for the user to approve it at Tailscale's URL; the shell shows the
// approval panel while the store holds one. Each prompt has a fresh id.
struct KorvaneLoginPrompt {
    QUuid id;
    QString profileName;
    QString displayName;
    QString hostname;
    QString backend;
    QString stateDir;
    QUrl authURL;

    bool operator==(const KorvaneLoginPrompt&) const = default;
};
