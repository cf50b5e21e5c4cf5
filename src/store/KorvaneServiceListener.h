#pragma once

#include "KorvaneAPIFailure.h"
#include "KorvaneCancellationToken.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class KorvaneListenerOwnerLookup;
class KorvaneSecretRecipientCheck;
class KorvaneStore;

// Who listens on the service's address, and whether it is taken for the service: before anything
// is sent to it (a service start's readiness, a refresh, a router restart). It is the service when
// its process is (the one Korvane started, or one running a service executable); another user's
// never is; any other of our own user's is the service when it answers as the service does: its
// answers decode in the service's form. One heard answering so is taken for the service while the
// same socket, held by the same process, listens.
//
// Every request that carries the control token or a tunnel password asks it again as it is sent
// (recipientCheck()): the control API client sends it only to a listener taken for the service
// then.
//
// Part of the store, which owns one: it reads the store's address, service command and clients,
// and sends its one read through the store's control API client. Main thread only; its coroutine
// follows the store's rules (KorvaneStore's guard).
class KorvaneServiceListener final {
public:
    // The sockets listening on the service's address and the processes holding them, as a
    // lookup saw them; empty when it could see none.
    struct Identity {
        QList<quint64> sockets;
        QList<qint32> holders;
        bool operator==(const Identity&) const = default;
    };
    // What is known of the program listening on the service's address before anything is sent
    // to it.
    struct Check {
        // Not to be taken for our service: why (another user's, or who listens cannot be told).
        std::optional<QString> refusal;
        // Nothing listens there (then also refused when a listener was required).
        bool nothingListening = false;
        // Our own user's, known by its answers alone, not yet heard answering as the service.
        bool toldByAnswers = false;
        // Our own user's sockets there and the processes holding them.
        Identity identity;
        // The executable of a process holding it, where one is seen.
        QString executable;
    };

    // `owners` tells who listens; `serviceExecutables` are the files a service of ours runs from
    // (empty: the service command's executable alone).
    KorvaneServiceListener(KorvaneStore& store, std::shared_ptr<KorvaneListenerOwnerLookup> owners,
                           QStringList serviceExecutables);
    KorvaneServiceListener(const KorvaneServiceListener&) = delete;
    KorvaneServiceListener& operator=(const KorvaneServiceListener&) = delete;

    // With `requireListener`, nothing listening counts as not ours too.
    QCoro::Task<Check> check(bool requireListener);
    // For a listener told by its answers: one read, made for this, decides. Returns why it is not
    // the service (and the log's line), or nothing when it answered as the service.
    QCoro::Task<std::optional<std::pair<QString, QString>>> refusalByAnswer(Check listener,
                                                                             KorvaneCancellationToken cancellation);
    // Before a service start takes what listens on its address for its service: the check, and
    // for a listener told by its answers, its one read. Returns why it is not the service (the
    // state's sentence and, where it differs, the log's line), or nothing when it is.
    QCoro::Task<std::optional<std::pair<QString, std::optional<QString>>>>
    refusalAtStart(KorvaneCancellationToken cancellation);
    // Before a request that carries the control token or a tunnel password is sent: nothing when
    // what listens now is the service (by its process, or heard answering as it; one known by
    // its answers alone and not heard yet is read once for this), else the failure the request
    // ends with, unsent.
    QCoro::Task<std::optional<KorvaneAPIFailure>> secretRefusal(KorvaneCancellationToken cancellation);
    // The check the store hands its control API client: secretRefusal(), and a refusal once the
    // store is gone.
    std::shared_ptr<KorvaneSecretRecipientCheck> recipientCheck();
    // The listener now, when it is taken for the service without a request of its own (by its
    // process, or heard answering as it before); nothing otherwise. What stands for the listener
    // a re-send of the stored passwords was begun for.
    QCoro::Task<std::optional<Identity>> serviceListening();
    // The listener answered as the service: it is taken for it while the same socket listens.
    void noteAnsweredAsService(const Check& listener);
    // The log's line for a listener that answered, but not as the service: the state's sentence,
    // and the program that holds the address where it is seen.
    QString anotherProgramLogLine(const Check& listener) const;

    // Why the service is in error while another program holds its address: our service could
    // not listen there and exited, and the program that answers is not it. It ends by naming
    // `startButton`, else by asking to start the service again.
    static QString addressTakenSentence(const QString& listen, const std::optional<QString>& startButton);
    // The service state's sentence while another program holds the address: it names the button
    // that the menu's service banner, which shows the state, offers.
    QString addressTakenState() const;

private:
    KorvaneStore& m_store;
    std::shared_ptr<KorvaneListenerOwnerLookup> m_owners;
    QStringList m_serviceExecutables;
    // The listener last heard answering as the service although its process did not show it.
    std::optional<Identity> m_answeredAsService;
};
