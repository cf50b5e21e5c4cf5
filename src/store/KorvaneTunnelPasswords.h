#pragma once

#include "KorvaneAPIClientProtocol.h"
#include "KorvaneBroadcast.h"
#include "KorvaneCancellationToken.h"
#include "KorvaneDiagnosticOperationContext.h"
#include "KorvaneServiceListener.h"
#include "KorvaneTunnelDraft.h"
#include "KorvaneTunnelSecretOwners.h"
#include "KorvaneTunnelSecretStoring.h"
#include "KorvaneWritesUnderWay.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class KorvaneKeyringLock;
class KorvaneStore;
class KorvaneTrackedTunnelSecrets;
struct KorvaneTunnel;

// The tunnels' stored SSH passwords between the keyring and the service: which tunnel each one
// belongs to (the owners' record), what the keyring answered, and the hand-over to the service,
// which keeps passwords in memory only: after each refresh, before a tunnel is switched on or
// restarted, and with a save. The store owns it; main thread only. Its coroutines follow the
// store's rules and end once the store is gone.
//
// A password goes to a tunnel only when the record names that tunnel as its owner. A password
// kept by a save ("(stored)", the field left empty) goes with it only when the tunnel as written
// logs in where the password was stored for: the same profile, bastion and account. Whether a
// save leaves the tunnel with a password at all is decided from the tunnel as written too. Every
// hand-over checks the login once more at the moment it sends, against the service's list of a
// moment ago (read again when the one the store holds is older), and the list the service answers
// with is shown at once.
//
// It remembers which save of each tunnel's password the service listening now was given: while
// the keyring is locked, a refresh does not ask the keyring (and bring up its unlock prompt) for
// a password the service already holds. The service's own list comes first: a tunnel it lists in
// error is taken to lack its password, whatever it was given.
class KorvaneTunnelPasswords final {
public:
    using Context = KorvaneDiagnosticOperationContext;

    // How old the service's tunnel list may be for a password's login to be judged on it when the
    // password is sent: the refresh's own list, read just before its re-send, serves; one read
    // before a keyring read that waited (its unlock prompt up), or before a user's action came
    // later, is read again first.
    static constexpr std::chrono::milliseconds listCurrentFor{1000};

    // `secrets` is the keyring, `owners` the record of whose each password is (empty: in memory
    // only), `keyringLock` whether the keyring is locked (empty: never known to be).
    KorvaneTunnelPasswords(KorvaneStore& store, std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                           std::shared_ptr<KorvaneTunnelSecretOwners> owners,
                           std::shared_ptr<KorvaneKeyringLock> keyringLock);
    ~KorvaneTunnelPasswords();
    KorvaneTunnelPasswords(const KorvaneTunnelPasswords&) = delete;
    KorvaneTunnelPasswords& operator=(const KorvaneTunnelPasswords&) = delete;

    // The keyring, with its writes and deletes under way followed (see KorvaneTrackedTunnelSecrets).
    std::shared_ptr<KorvaneTunnelSecretStoring> secrets() const;
    const std::shared_ptr<KorvaneTrackedTunnelSecrets>& tracked() const { return m_tracked; }

    // --- What the tunnel editor shows ---------------------------------------------------------

    // Whether a password stored under the name (if any) is the listed tunnel's of that name: false
    // for one stored for another tunnel of that name, and when no such tunnel is listed.
    bool storedPasswordIsFor(const QString& tunnelName) const;
    // Whether the listed password tunnel of this name is to be shown with its password stored
    // without asking the keyring: the keyring is locked (or would not give passwords), and the
    // record names this tunnel as the owner of an item Korvane stored or read itself.
    bool storedPasswordRecorded(const QString& tunnelName) const;
    // Whether the editor of the listed tunnel of this name shows a stored password: the keyring
    // holds the item (asked without blocking), or, while it is locked, storedPasswordRecorded().
    // What the keyring answers is noted in the record.
    QCoro::Task<bool> storedPasswordShown(QString tunnelName);
    // Whether the password stored for the listed tunnel of this name would go with a save of
    // `draft` that keeps it: the draft logs in where it was stored for (also when the record
    // names no owner yet).
    bool storedPasswordFits(const QString& tunnelName, const KorvaneTunnelDraft& draft) const;
    // The user does something that needs a stored password (opens a password tunnel's editor,
    // say): a keyring that would not give one is asked again, once.
    void storedPasswordsWanted();

    // --- Handing the passwords to the service -----------------------------------------------

    // The stored passwords go to the service after a refresh, as a task of their own that nothing
    // else waits for: one at a time, the latest refresh's waiting behind the one that runs in
    // place of any that waited before it. Each is for the listener it began with: it ends once
    // another socket or process listens there, or the service refuses a password. A password read
    // while a save of its tunnel was on its way to the keyring is not sent: the save gives the
    // newer one.
    void scheduleResend(Context context);
    // A router restart, or the service's exit, abandons the re-send: its passwords were for the
    // service that stops, and what it was given is forgotten.
    void cancelResends();
    // Before a tunnel is restarted (`restart`) or switched on: its own stored password goes to the
    // service first (when switched on, only when the keyring would not give it at the last
    // refresh, or the service may have lost it: see mayHaveLost()). A failure to send is dropped:
    // the service's answer to the start tells.
    QCoro::Task<> handOverBeforeStart(QString tunnelName, bool restart);

    // --- Saves and deletes --------------------------------------------------------------------

    // The tunnels as listed: each password tunnel without an owner yet becomes the owner of what
    // its name holds, once (see KorvaneTunnelSecretOwners::adopt()).
    void adopt(const QList<KorvaneTunnel>& listed);
    // The password part of a save the service took under `savedName`: a password tunnel's
    // password is kept in the keyring under the saved name and handed to the service; none is
    // kept for any other tunnel. Returns the sentence to show when the tunnel is left without its
    // password: one the user gave that the keyring would not keep (or that there is no keyring
    // for), a renamed tunnel's stored one that the keyring would not give, or a stored one kept
    // by an empty field that was stored for another login than the tunnel as written. `underWay`,
    // when given, counts the save among the writes the quit awaits until the password has been
    // handed to the service, before anything waits for the keyring. `keyringAsked`, when given,
    // is called once the service holds the tunnel, just before the save first waits for the
    // keyring (which may wait for the user to unlock it).
    //
    // A write the keyring does not answer in time is reported as such (it may still be carried
    // out); when the keyring does store the password later, it is recorded as the tunnel's then,
    // the activity log says so and tunnelPasswordStoredLate() is emitted. The newest save wins:
    // a keyring read begun before its password reached the keyring is not handed over, and once
    // the keyring did not take a password the save gave (refused, dismissed, not in time), the
    // item stored before belongs to no tunnel any more (it is older than the password the service
    // holds); a late write of an earlier save is not recorded either. The activity log says so.
    //
    // A tunnel that another client points at another login before the password is handed over
    // does not get it: the password is kept for the login it was given for, and the save returns
    // the sentence that asks for the new login's password.
    QCoro::Task<std::optional<QString>> keepForSave(KorvaneTunnelDraft draft, QString savedName,
                                                    std::shared_ptr<KorvaneWritesUnderWay::Mark> underWay = {},
                                                    std::function<void()> keyringAsked = {});
    // Whether the tunnel saved under `savedName` logs in with a stored password as it is written:
    // as the service lists it now (the save's answer, or the read that found it saved), else as
    // `draft` makes it.
    bool writtenWithPassword(const QString& savedName, const KorvaneTunnelDraft& draft) const;
    // The service confirmed the tunnel's deletion: its password is no one's and goes.
    QCoro::Task<> tunnelDeleted(QString tunnelName);

    // --- Quit ---------------------------------------------------------------------------------

    // Logs the keyring writes and deletes still under way, each once.
    void logUnfinishedChanges();

private:
    // The store's tests see whether a re-send runs.
    friend struct KorvaneStoreTestAccess;

    // A tunnel's turn to have a password handed to the service: it ends when the last copy goes.
    struct HandOverTurn {
        KorvaneBroadcast<bool> ended;
        HandOverTurn() = default;
        HandOverTurn(const HandOverTurn&) = delete;
        HandOverTurn& operator=(const HandOverTurn&) = delete;
        ~HandOverTurn() { ended.publish(true); }
    };
    // One hand-over to the service at a time for each tunnel, in the order they were asked for:
    // a password sent first cannot reach the service after one sent later.
    QCoro::Task<std::shared_ptr<HandOverTurn>> handOverTurn(const QString& tunnelName);
    // A password on its way to the service.
    struct HandOver {
        QString tunnelName;
        QString password;
        // The tunnel's latest save or delete when the password was read or given: once a later
        // one has begun, that one decides what the tunnel's password is.
        quint64 change = 0;
        // The login the password was stored for; none: the one the owners' record names when it
        // is sent.
        std::optional<KorvaneTunnelSecretOwner> login;
        // The listener the password is for (a re-send's); none: the one taken for the service
        // when it is sent.
        std::optional<KorvaneServiceListener::Identity> listener;
    };
    // Every hand-over goes through here. In the tunnel's turn, the password is sent only when no
    // later save or delete of the tunnel has begun, and the tunnel as the service listed it a
    // moment ago still logs in as the password was stored for: a list the store holds that is
    // older than listCurrentFor is read again (and shown) first. A tunnel no longer listed gets
    // nothing; the activity log says once why a tunnel's password was held back. Returns the
    // service's answer (the failure of that read, when it failed), or nothing when nothing was
    // sent. The list the service answers with is shown at once, unless an operation has published
    // another one since the password went out.
    QCoro::Task<std::optional<KorvaneAPIResult<QList<KorvaneTunnel>>>>
    handOver(HandOver what, Context context, KorvaneCancellationToken cancellation);
    // A save or delete of the tunnel saved under the name begins: returns its number.
    quint64 beginChange(const QString& tunnelName);
    quint64 latestChange(const QString& tunnelName) const { return m_latestChange.value(tunnelName); }
    // A save on its way to the keyring: the item under its name is the one it replaces until its
    // write has ended (or the save has ended without one).
    class SaveOnItsWay {
    public:
        SaveOnItsWay(std::shared_ptr<QSet<quint64>> savesOnTheirWay, quint64 change);
        ~SaveOnItsWay() { reachedKeyring(); }
        SaveOnItsWay(const SaveOnItsWay&) = delete;
        SaveOnItsWay& operator=(const SaveOnItsWay&) = delete;
        void reachedKeyring() { m_saves->remove(m_change); }

    private:
        std::shared_ptr<QSet<quint64>> m_saves;
        quint64 m_change;
    };
    // The change a keyring read of the tunnel's password begun now is current for: its latest
    // save or delete, once that has reached the keyring. None while a save is on its way: the
    // read may give the item that save replaces.
    std::optional<quint64> readBegins(const QString& tunnelName) const;
    // A save's password the keyring did not store: the item under the name, if any, is older
    // than what the service holds, and belongs to no tunnel from now on; `tell`: the activity log
    // says so.
    void dropOlderItem(const QString& tunnelName, bool tell);
    static QCoro::Task<> runResends(KorvaneTunnelPasswords* self, Context context);
    QCoro::Task<> republish(Context context, KorvaneCancellationToken cancellation);
    // What a read of the password stored under the name tells of the keyring: it gave the
    // password, holds no such item, or would not give one. Returns whether the password is to be
    // had.
    bool noteKeyringAnswer(const QString& tunnelName, const KorvaneStoredPasswordRead& read);
    // Whether the keyring is locked, or would not give a stored password since it last gave one.
    bool keyringLocked() const;
    // A keyring that would not give passwords gave one or took one: those it held back go now.
    void keyringOpened();
    // An operation the keyring ended after its caller stopped waiting for it.
    void keyringAnsweredLate(const KorvaneLateKeyringAnswer& answer);
    // Logs, once until the keyring gives a password again, that the stored passwords wait for it,
    // or that there is no keyring to ask at all.
    static QCoro::Task<> tellKeyringDeclined(KorvaneTunnelPasswords* passwords);
    // The password stored for `tunnelName`, read without blocking the main thread: once the
    // secret store answered, or nothing (and no refusal) at once on a cancellation (the read
    // itself then ends unheeded).
    static QCoro::Task<KorvaneStoredPasswordRead> read(std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                                                       QString tunnelName, KorvaneCancellationToken cancellation);
    // Reads the password stored for `tunnelName` and hands it to the service.
    QCoro::Task<> send(QString tunnelName);
    // The listed password tunnel of this name, if any.
    const KorvaneTunnel* listedPasswordTunnel(const QString& tunnelName) const;
    // Whether the password of `what` may go to `tunnel` (the password tunnel of its name in a
    // list; none when the list has none): it logs in where the password was stored for.
    bool logsInAsStored(const HandOver& what, const KorvaneTunnel* tunnel) const;
    // Logs, once for each reason until a password goes to the tunnel, why its password was held
    // back: `tunnel` (as above) is gone, or logs in elsewhere.
    void tellHeldBack(const QString& tunnelName, const KorvaneTunnel* tunnel);
    // Whether the service listening as `listener` holds the tunnel's current password: it was
    // given the tunnel's latest save (or the password read since), for the login `tunnel` has,
    // and has not listed the tunnel in error since (see mayHaveLost()).
    bool serviceHolds(const KorvaneTunnel& tunnel, const KorvaneServiceListener::Identity& listener) const;
    // Whether the service may have lost the password of `tunnel` (a listed password tunnel),
    // by its own word: it lists the tunnel in state "error" or with a last error, or has listed
    // it so since it last took its password. Whatever the error says: its wording is not read.
    bool mayHaveLost(const KorvaneTunnel& tunnel) const;
    // The service's word on the tunnels as listed now. A tunnel no longer listed, listed logging
    // in elsewhere, or listed in error may have lost its password at the service (deleted and
    // made again by another client, say, or switched off password login and back): what it was
    // given is forgotten, and why its password was held back once it is not listed at all.
    void noteListed();
    // Logs what the owners' record has to tell (a record that could not be read or written), once each.
    void logOwnerNotices();

    KorvaneStore& m_store;
    std::shared_ptr<KorvaneTrackedTunnelSecrets> m_tracked;
    std::shared_ptr<KorvaneTunnelSecretOwners> m_owners;
    std::shared_ptr<KorvaneKeyringLock> m_keyringLock;
    // The latest refresh's re-send, which a router restart abandons.
    std::optional<KorvaneCancellationToken> m_resend;
    bool m_resendRunning = false;
    // The context of the re-send that waits for the running one.
    std::optional<Context> m_resendWaiting;
    // The keyring would not give a stored password: it is asked again only when the user needs
    // one or it reports that it is unlocked (each ask brings a locked keyring's prompt back).
    bool m_keyringDeclined = false;
    // Said in the activity log since the keyring last gave a password.
    bool m_toldKeyringDeclined = false;
    // The keyring reported an unlock since it last gave a password.
    bool m_unlockReported = false;
    // The keyring changes already named in the log as unfinished (by their number).
    QSet<quint64> m_reportedChanges;
    // The saves whose password write the keyring did not answer in time, by the saved name, in
    // the order asked (the keyring ends them in that order): the tunnel the password is for, the
    // name it moves away from, and the save's number. A delete of the tunnel, a rename away from
    // its name, or a save that leaves it without a password drops its entries.
    struct UnansweredWrite {
        KorvaneTunnelSecretOwner owner;
        std::optional<QString> previousName;
        quint64 change = 0;
    };
    QHash<QString, QList<UnansweredWrite>> m_unansweredWrites;
    // The saves and deletes of each tunnel, numbered in the order they began: by the saved name,
    // the latest one's number.
    quint64 m_lastChange = 0;
    QHash<QString, quint64> m_latestChange;
    // The numbers of the saves on their way to the keyring (see SaveOnItsWay).
    std::shared_ptr<QSet<quint64>> m_savesOnTheirWay = std::make_shared<QSet<quint64>>();
    // The latest hand-over to the service asked for each tunnel; it has ended once published.
    QHash<QString, KorvaneBroadcast<bool>> m_handOvers;
    // What the service took: for each tunnel, the listener that took its password, the save (or
    // delete) that was the tunnel's latest then, and the login it went to.
    struct Given {
        KorvaneServiceListener::Identity listener;
        quint64 change = 0;
        KorvaneTunnelSecretOwner login;
    };
    QHash<QString, Given> m_given;
    // The password tunnels the service listed in error since it last took their password.
    QSet<QString> m_listedInError;
    // Why each tunnel's password was last held back, as logged; dropped once one goes to it.
    QHash<QString, QString> m_heldBackTold;
};
