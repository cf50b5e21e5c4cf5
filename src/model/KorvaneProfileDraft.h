#pragma once

#include "KorvaneDraftError.h"
#include "KorvaneEditableConfig.h"

#include <QString>
#include <QUuid>

#include <optional>

// What a profile stores that the editor does not show. A new profile takes these from the draft;
// an edited one keeps its stored values.
struct KorvaneProfileRuntimeFields {
    QString stateDir;
    QString socket;
    QString httpProxy;
    QString socks5Proxy;
    qint64 port = 0;

    bool operator==(const KorvaneProfileRuntimeFields&) const = default;

    // The four texts trimmed; the port unchanged.
    KorvaneProfileRuntimeFields trimmed() const;
};

// The editable, all-text form of one profile that the profile editor and the new-connection
// wizard bind to. `makeProfile` is the one place where a profile is validated; a draft never
// changes itself when it validates.
class KorvaneProfileDraft {
public:
    // The two-label DNS domain under which Tailscale names the machines of every tailnet.
    static inline const QString magicDNSSuffix = QStringLiteral("ts.net");

    QUuid id;                          // a fresh value each time a draft is made
    std::optional<QString> originalName; // the stored name it was made from; none for a new profile
    QString name;
    QString displayName;
    QString icon;
    QString color;
    QString backend;
    QString suffixesText; // items separated as splitList separates them
    QString ipRoutesText;
    bool matchRoot = false;
    bool acceptRoutes = false;
    QString hostname; // the router host name of the profile's node; empty means none
    KorvaneProfileRuntimeFields runtimeFields;

    bool operator==(const KorvaneProfileDraft&) const = default;

    // A draft for a profile that does not exist yet: "tailnet<n>", "Tailnet <n>", one example
    // suffix, the network icon in green.
    static KorvaneProfileDraft empty(int nextIndex);
    // The draft of the stored profile `profile` named `name`.
    static KorvaneProfileDraft fromProfile(const QString& name, const KorvaneEditableProfile& profile);

    // For the name field's note: an empty (or blank) name is not flagged yet.
    bool isValidName() const;
    // Whether the form is complete enough to save. A ready draft may still fail `makeProfile`
    // over the characters inside a suffix.
    bool isReadyToSave() const;

    // The profile to store under the trimmed name, or the first failing check's message.
    // `existing` is the stored profile being edited, or nothing for a new one; an edit keeps its
    // auth-key variable, control URL, folders, proxies and port.
    KorvaneValidated<KorvaneEditableProfile> makeProfile(const std::optional<KorvaneEditableProfile>& existing) const;

    // 1 to 63 of a-z, 0-9, "_" and "-", starting with a lower-case letter or a digit.
    // The one name rule for profiles, tunnels and publications; callers trim first.
    static bool isValidProfileName(const QString& name);

    // Empty, or at most 63 of A-Z, a-z, 0-9 and "-", not starting or ending with "-".
    static bool isValidHostname(const QString& host);
};
