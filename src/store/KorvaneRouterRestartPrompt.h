#pragma once

#include <QString>
#include <QUuid>

// A request to restart the router so that saved settings take effect; the shell shows the
// confirmation panel while the store holds one. Each prompt has a fresh id.
struct KorvaneRouterRestartPrompt {
    QUuid id;
    QString title;
    QString message;

    bool operator==(const KorvaneRouterRestartPrompt&) const = default;
};
