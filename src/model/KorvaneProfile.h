#pragma once

#include "KorvaneJsonFwd.h"
#include "KorvaneProfileAppearance.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What a profile's status means for the user, in the one wording every view uses:
// - ok: the service says the profile works ("OK");
// - starting: not ok, and its node reports no state yet, "NoState" or "Starting" ("Starting");
// - needsLogin: not ok, and its node asks for a login: "NeedsLogin" or "NeedsMachineAuth", blanks
//   around them ignored ("Needs Login"); only a login helps;
// - issue: not ok in any other state (running with a fault, stopped, …) ("Issue"); a login
//   would not help.
// The starting states are compared exactly, case included.
enum class KorvaneProfileCondition { ok, starting, needsLogin, issue };

KorvaneProfileCondition korvaneProfileCondition(bool ok, const QString& backendState);
// "OK", "Starting", "Needs Login" or "Issue".
QString korvaneProfileConditionWord(KorvaneProfileCondition condition);

// The health of one profile as the service last checked it. Every key is optional.
struct KorvaneProfileStatus {
    bool ok = false;
    QString backendState;
    QString raw;
    QString error;
    QString checkedAt;

    bool operator==(const KorvaneProfileStatus&) const = default;

    KorvaneProfileCondition condition() const { return korvaneProfileCondition(ok, backendState); }

    // The status of a profile the service has not reported on: the profile views recognise it by
    // its error text, so the text is part of the format.
    static KorvaneProfileStatus notChecked();
    static inline const QString notCheckedError = QStringLiteral("Not checked yet.");

    static KorvaneDecoded<KorvaneProfileStatus> fromJson(const KorvaneJson& json,
                                                         const QString& where = QStringLiteral("status"));
};

// One profile as the service lists it (GET /api/profiles). Read-only: changes go back through
// the configuration document. Values are kept exactly as sent.
struct KorvaneProfile {
    QString id = QStringLiteral("unknown"); // a copy of `name`: profiles are told apart by it
    QString name = QStringLiteral("unknown");
    QString displayName = QStringLiteral("unknown");
    QString icon;
    QString color;
    QString hostname;
    QString backend = QStringLiteral("tsnet");
    QStringList suffixes;
    bool matchRoot = false;
    QStringList ipRoutes;
    QString stateDir;
    QString socket;
    QString httpProxy;
    QString socks5Proxy;
    std::optional<qint64> udpPort;
    KorvaneProfileStatus status = KorvaneProfileStatus::notChecked();

    bool operator==(const KorvaneProfile&) const = default;

    // The icon id to draw: `icon` when it is in the icon table, else the default for the
    // display name.
    QString profileIconName() const;
    // The accent colour: that of `color` when it is in the colour table, else of the default
    // colour for the display name.
    KorvaneRgb profileAccentColor() const;

    static KorvaneDecoded<KorvaneProfile> fromJson(const KorvaneJson& json,
                                                   const QString& where = QStringLiteral("profile"));
    // A JSON array of profiles; one bad element fails the whole list.
    static KorvaneDecoded<QList<KorvaneProfile>> listFromJson(const KorvaneJson& json,
                                                              const QString& where = QStringLiteral("profiles"));
};

// The service's answer to a login or logout of one profile. Every key is optional.
struct KorvaneProfileAction {
    QString profile;
    QString action;
    bool ok = false;
    QString output;
    QString error;
    QString structuredAuthURL;

    bool operator==(const KorvaneProfileAction&) const = default;

    // The Tailscale login or approval URL to open, if the answer holds a usable https one: the
    // service's own "auth_url" first, else the first https URL in what the node printed
    // (`output`, then `error`). Computed on every call; never fails.
    std::optional<QUrl> authURL() const;

    static KorvaneDecoded<KorvaneProfileAction> fromJson(const KorvaneJson& json,
                                                         const QString& where = QStringLiteral("profile action"));
};
