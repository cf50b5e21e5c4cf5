#pragma once

#include "KorvaneAPIFailure.h"

#include <QString>

// Turns a failed tunnel call into the one sentence the user reads.
namespace KorvaneTunnelErrorMessage {

// What the caller passes as `serviceUnavailable` when the local service cannot be reached.
inline const QString serviceUnavailableOnSave =
    QStringLiteral("The Korvane service is not running, so the tunnel was not saved.");
inline const QString serviceUnavailableOnDelete =
    QStringLiteral("The Korvane service is not running, so the tunnel was not deleted.");

// A save that reached the service, but whose SSH password the keyring did not keep.
inline const QString passwordNotStored =
    QStringLiteral("The tunnel was saved, but its password could not be stored in the system keyring, so it will be "
                   "gone after Korvane quits. Unlock the keyring, then save again.");

// A save that reached the service, whose SSH password the keyring did not store in time: it may
// still store it (its unlock prompt is still up, say).
inline const QString passwordNotAnswered =
    QStringLiteral("The tunnel was saved, but the system keyring did not store its password in time. If it stores "
                   "it once you unlock it, the activity log says so; otherwise the password will be gone after "
                   "Korvane quits. Unlock the keyring, then save again.");

// A save that reached the service, and waits for the keyring to store its SSH password: shown while it does.
inline const QString passwordWaitsForKeyring =
    QStringLiteral("The tunnel was saved. Its password waits for the system keyring, which may ask you to unlock it.");

// The keyring stored the password of a save after it had been reported as not stored in time.
inline const QString passwordStoredLate =
    QStringLiteral("The tunnel was saved, and the system keyring has stored its password after all.");

// A save that reached the service, but whose SSH password there is no keyring to keep in: no
// Secret Service (nor KWallet) runs in the session.
inline const QString passwordNoKeyring =
    QStringLiteral("The tunnel was saved, but there is no system keyring to store its password in, so it will be "
                   "gone after Korvane quits. Set up a keyring service (such as GNOME Keyring or KWallet), then save "
                   "again.");

// A save that kept the stored password (the field left empty) of a tunnel that now logs in at
// `bastion` as `user`, another login than the one the password was stored for: the password is
// not used. Either may be empty when not known.
QString passwordForAnotherLogin(const QString& bastion, const QString& user);

// A save that renamed a tunnel, but could not read the password stored under its old name (the
// keyring stayed locked): the renamed tunnel has no password yet.
inline const QString passwordNotRead =
    QStringLiteral("The tunnel was renamed, but its stored password could not be read from the system keyring. "
                   "Enter the password, then save again.");

// A save that got no answer, whose tunnel the refresh after it found saved as it was sent.
inline const QString savedWithoutAnswer =
    QStringLiteral("The Korvane service did not answer in time, but the tunnel was saved.");

// A save that got no answer, after which the service lists another tunnel (one with other
// settings) under the name the save took.
inline QString nameTakenWithoutAnswer(const QString& name)
{
    return QStringLiteral("The Korvane service did not answer in time, and a tunnel named \"%1\" now exists with "
                          "other settings, so this tunnel was not saved. Choose another name, then save again.")
        .arg(name);
}

// The sentence for an error text the service sent: a fixed sentence for the errors the user can
// act on, else the first line of the text as received.
QString message(const QString& serverError);

// The sentence for any failure of a tunnel call: `serviceUnavailable` when the service cannot be
// reached, the sentence for the service's own error text, and a fixed sentence for anything else
// (an unreadable answer, a cancelled call).
QString message(const KorvaneAPIFailure& failure, const QString& serviceUnavailable);

} // namespace KorvaneTunnelErrorMessage
