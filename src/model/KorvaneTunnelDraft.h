#pragma once

#include "KorvaneDraftError.h"
#include "KorvaneTunnel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The editable form of a tunnel that the tunnel editor binds to. It owns the tunnel's validation
// rules and the messages a failed save shows; it never talks to the service.
//
// A default-constructed draft is the form of a new tunnel (the caller fills in the profile).
struct KorvaneTunnelDraft {
    QUuid id = QUuid::createUuid();      // new for every draft; identifies the editor sheet
    std::optional<QString> originalName; // the stored tunnel's name when editing one
    QString name;
    QString displayName; // empty when it equals the name
    QString profile;     // compared exactly, never trimmed
    QString target;
    bool useSSH = false;
    QString bastion;
    QString sshUser;
    KorvaneTunnelSSHAuth sshAuth = KorvaneTunnelSSHAuth::agent;
    QString identityFile;
    QString password;               // typed in this editor; never filled from storage
    bool hasStoredPassword = false; // the secret store already holds a password for this tunnel
    QString listen;
    bool disabled = false;

    KorvaneTunnelDraft() = default;
    // The form of a stored tunnel. `passwordStored` is the secret store's answer to whether it
    // holds a password for the tunnel, as far as the caller knows it (the keyring is asked without
    // waiting, so the answer may come later); it counts only for a bastion tunnel with password
    // authentication (see logsInWithPassword).
    explicit KorvaneTunnelDraft(const KorvaneTunnel& tunnel, bool passwordStored = false);

    // Whether the tunnel logs in to its bastion with a password, the only case in which a stored
    // password matters.
    static bool logsInWithPassword(const KorvaneTunnel& tunnel);

    bool operator==(const KorvaneTunnelDraft&) const = default;

    // The name as it is saved and compared: trimmed, then lower-cased.
    QString nameKey() const;

    // Inline field checks; an empty field counts as valid.
    bool isValidName() const;
    bool isValidTarget() const;

    // Password authentication is chosen and neither a typed nor a stored password is available.
    bool needsPassword() const;
    // Everything a save needs is present (the local endpoint is checked only by makeTunnel()).
    bool isReadyToSave() const;

    // The sentence to show when another tunnel already has this name, else nothing.
    std::optional<QString> nameConflict(const QList<KorvaneTunnel>& existing) const;

    // The tunnel to save, or the one sentence that explains why it cannot be saved.
    KorvaneValidated<KorvaneEditableTunnel> makeTunnel() const;

    // The message for a target that is not host:port.
    static inline const QString targetMessage =
        QStringLiteral("Target must be host:port (for example db.example.com:5432).");
};
