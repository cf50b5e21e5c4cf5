#include "KorvaneStoreFakes.h"

#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace KorvaneStoreFakes {

// Lets the parked calls go on. The list is emptied first, because a resumed caller may call in
// again and park itself, which would otherwise change the list under the loop. `hold` stays as it
// was, so later calls still park.
template <typename T>
void Endpoint<T>::release()
{
    const auto callers = std::exchange(waiting, {});
    for (auto gate : callers)
        gate.publish(true);
}

// One call of the endpoint. The answer is picked before any parking, so changing `result` while a
// call is held only affects later calls. Queued answers go first: with A queued and `result` B,
// the first call gets A and the following ones B.
template <typename T>
QCoro::Task<KorvaneAPIResult<T>> Endpoint<T>::serve(KorvaneCancellationToken cancellation)
{
    ++calls;
    const KorvaneAPIResult<T> answer = queued.isEmpty() ? result : queued.takeFirst();
    if (hold) {
        KorvaneBroadcast<bool> gate;
        waiting.push_back(gate);
        // Cancelling wakes the parked call through a zero timer, so the coroutine resumes from the
        // event loop and not inside the canceller's own call. The gate is captured by value, as
        // the timer may fire after this frame has gone.
        const auto registration = cancellation.onCancel([gate]() mutable {
            QTimer::singleShot(0, [gate]() mutable { gate.publish(false); });
        });
        const bool released = co_await gate.wait();
        if (!released)
            co_return std::unexpected(KorvaneAPIFailure::cancelled());
    }
    // Covers calls that were not held, and a token cancelled between the release and the
    // resumption: cancellation wins over the answer already picked.
    if (cancellation.isCancelled())
        co_return std::unexpected(KorvaneAPIFailure::cancelled());
    co_return answer;
}

// The endpoints FakeAPIClient has.
template struct Endpoint<void>;
// The member functions are defined in this source file, so a new result type needs its own line
// here, or other sources that use its serve or release fail to link.
template struct Endpoint<QList<KorvaneProfile>>;
template struct Endpoint<KorvaneConfig>;
template struct Endpoint<KorvaneEditableConfig>;
template struct Endpoint<KorvaneEnvironment>;
template struct Endpoint<QList<KorvaneTunnel>>;
template struct Endpoint<QList<KorvanePublication>>;
template struct Endpoint<KorvaneProfileAction>;
template struct Endpoint<KorvanePathReport>;
template struct Endpoint<KorvaneFeedbackResult>;

FakeAPIClient::~FakeAPIClient() = default;
FakeRuntimeClient::~FakeRuntimeClient() = default;
FakePACRunner::~FakePACRunner() = default;
FakeLogPersistence::~FakeLogPersistence() = default;
FakeDesktop::~FakeDesktop() = default;
FakeListenerOwners::~FakeListenerOwners() = default;
RecordingSink::~RecordingSink() = default;
NoLoginItem::~NoLoginItem() = default;
SlowTunnelSecrets::~SlowTunnelSecrets() = default;
PromptingTunnelSecrets::~PromptingTunnelSecrets() = default;

// The check's refusal of the write `what`, noted in refusedWrites; nothing without a check.
QCoro::Task<std::optional<KorvaneAPIFailure>> FakeAPIClient::refusal(QString what, Cancellation cancellation)
{
    // A shared copy, so the check outlives the co_await even if the test replaces recipientCheck
    // meanwhile.
    const std::shared_ptr<KorvaneSecretRecipientCheck> check = recipientCheck;
    if (!check)
        co_return std::nullopt;
    std::optional<KorvaneAPIFailure> refused = co_await check->refusal(cancellation);
    if (refused)
        refusedWrites.append(what);
    co_return refused;
}

// A write through `endpoint`, once the check admits it.
template <typename T>
QCoro::Task<KorvaneAPIResult<T>> FakeAPIClient::written(Endpoint<T>& endpoint, QString what, Cancellation cancellation)
{
    // A refused write never reaches the endpoint: its call count does not rise and its queued
    // answers stay in place. The endpoint is held by reference across the wait, so this client
    // must outlive the task.
    const std::optional<KorvaneAPIFailure> refused = co_await refusal(std::move(what), cancellation);
    if (refused)
        co_return std::unexpected(*refused);
    co_return co_await endpoint.serve(cancellation);
}

// The health check's counterpart of Endpoint::release. It only unparks the checks; each still
// returns the answer picked when it began, which may be false.
void FakeAPIClient::releaseHealth()
{
    const auto callers = std::exchange(healthWaiting, {});
    for (auto gate : callers)
        gate.publish(true);
}

// Makes the service look healthy with these lists. The editable configuration gets an entry for
// each listed profile, so that the two reads agree on the names. Only the standing results are
// replaced: answers still queued at an endpoint are served before them.
void FakeAPIClient::serveOnline(const QList<KorvaneProfile>& list, const QList<KorvaneTunnel>& tunnelList,
                                const QList<KorvanePublication>& publicationList)
{
    healthy = true;
    profiles.result = list;
    tunnels.result = tunnelList;
    publications.result = publicationList;
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    for (const auto& profile : list)
        document.profiles.insert(profile.name, KorvaneEditableProfile{});
    editableConfig.result = document;
}

// Scripted answers are used up first, then `healthy` holds. With healthAnswers {false, true} and
// healthy false, four checks give false, true, false, false.
QCoro::Task<bool> FakeAPIClient::healthCheck(Context, Cancellation cancellation)
{
    ++healthChecks;
    const bool answer = healthAnswers.isEmpty() ? healthy : healthAnswers.takeFirst();
    if (holdHealth) {
        KorvaneBroadcast<bool> gate;
        healthWaiting.push_back(gate);
        // Deferred to the event loop for the same reason as in Endpoint::serve.
        const auto registration = cancellation.onCancel([gate]() mutable {
            QTimer::singleShot(0, [gate]() mutable { gate.publish(false); });
        });
        if (!co_await gate.wait())
            co_return false;
    }
    // A cancelled check reads as unhealthy; the bool leaves no way to tell the two apart.
    co_return answer && !cancellation.isCancelled();
}

QCoro::Task<KorvaneAPIResult<void>> FakeAPIClient::shutdown(Context, Cancellation cancellation)
{
    return written(shutdownEndpoint, QStringLiteral("shutdown"), cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvaneEnvironment>> FakeAPIClient::fetchEnvironment(Context, Cancellation cancellation)
{
    return environment.serve(cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneProfile>>> FakeAPIClient::fetchProfiles(Context context, Cancellation cancellation)
{
    // Noted before serving, so failed and cancelled fetches leave their context too.
    contexts.append(context);
    return profiles.serve(cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvaneConfig>> FakeAPIClient::fetchConfig(Context, Cancellation cancellation)
{
    return config.serve(cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> FakeAPIClient::fetchEditableConfig(Context, Cancellation cancellation,
                                                                                        ConfigRead read)
{
    editableConfigReads.append(read);
    return editableConfig.serve(cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::fetchTunnels(Context, Cancellation cancellation)
{
    return listed(tunnels.serve(cancellation));
}

// Passes a tunnel answer through and remembers the list if it succeeded. setTunnelSecret answers
// from that memory; a failed call leaves the earlier list in place. The task is taken by value so
// that this coroutine owns it while waiting.
QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::listed(QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> answer)
{
    KorvaneAPIResult<QList<KorvaneTunnel>> result = co_await std::move(answer);
    if (result)
        m_lastTunnelList = *result;
    co_return result;
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> FakeAPIClient::fetchPublications(Context, Cancellation cancellation)
{
    return publications.serve(cancellation);
}

// Goes through the recipient check, then the secret endpoint with its holds and failures, and only
// then records the password. secretsSent thus holds just the passwords that were accepted. The
// answer is the last tunnel list given out, else the tunnels endpoint's standing result, else an
// empty list.
QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::setTunnelSecret(QString name, QString password, Context,
                                                                                   Cancellation cancellation)
{
    const std::optional<KorvaneAPIFailure> refused = co_await refusal(QStringLiteral("secret ") + name, cancellation);
    if (refused)
        co_return std::unexpected(*refused);
    const KorvaneAPIResult<void> taken = co_await secretEndpoint.serve(cancellation);
    if (!taken)
        co_return std::unexpected(taken.error());
    secretsSent.append({name, password});
    if (secretStartsTunnel) {
        // Disabled tunnels keep their state and error even when a password arrives for them.
        const auto started = [&name](QList<KorvaneTunnel>& list) {
            for (KorvaneTunnel& tunnel : list) {
                if (tunnel.name == name && !tunnel.disabled) {
                    tunnel.state = QStringLiteral("listening");
                    tunnel.lastError.clear();
                }
            }
        };
        // Both lists are changed: the remembered one is this call's answer, the endpoint's is what
        // the next fetch returns. Changing only one would make the tunnel seem to fall back to its
        // earlier state, or to start late.
        if (m_lastTunnelList)
            started(*m_lastTunnelList);
        if (tunnels.result)
            started(*tunnels.result);
    }
    // A copy: co_return moves from an lvalue of another type than the result's.
    QList<KorvaneTunnel> answer = m_lastTunnelList.value_or(tunnels.result.value_or(QList<KorvaneTunnel>{}));
    co_return answer;
}

QCoro::Task<KorvaneAPIResult<void>> FakeAPIClient::saveConfig(KorvaneEditableConfig document, Context, Cancellation cancellation)
{
    // Recorded before the check is asked, so a refused or failed save is listed here too, unlike
    // in secretsSent.
    savedDocuments.append(std::move(document));
    return written(saveConfigEndpoint, QStringLiteral("config"), cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> FakeAPIClient::login(QString name, Context, Cancellation cancellation)
{
    return written(loginEndpoint, QStringLiteral("login ") + name, cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> FakeAPIClient::logout(QString name, Context, Cancellation cancellation)
{
    return written(logoutEndpoint, QStringLiteral("logout ") + name, cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvanePathReport>> FakeAPIClient::diagnose(QString, Context, Cancellation cancellation)
{
    return diagnoseEndpoint.serve(cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::saveTunnel(QString name, std::optional<QString>, KorvaneEditableTunnel tunnel,
                                                                              Context, Cancellation cancellation)
{
    // Recorded even if the write is then refused. Saving, deleting, starting, stopping and
    // restarting a tunnel share the one tunnelOperation endpoint, so they draw on the same queue
    // and count, and the list returned is the scripted one, not one worked out from the change.
    tunnelsSaved.append(std::move(tunnel));
    return listed(written(tunnelOperation, QStringLiteral("save ") + name, cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::deleteTunnel(QString name, Context, Cancellation cancellation)
{
    return listed(written(tunnelOperation, QStringLiteral("delete ") + name, cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::startTunnel(QString name, Context, Cancellation cancellation)
{
    return listed(written(tunnelOperation, QStringLiteral("start ") + name, cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::stopTunnel(QString name, Context, Cancellation cancellation)
{
    return listed(written(tunnelOperation, QStringLiteral("stop ") + name, cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> FakeAPIClient::restartTunnel(QString name, Context, Cancellation cancellation)
{
    return listed(written(tunnelOperation, QStringLiteral("restart ") + name, cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> FakeAPIClient::savePublication(QString, std::optional<QString>,
                                                                                        KorvaneEditablePublication publication, Context,
                                                                                        Cancellation cancellation)
{
    // As with tunnels, the document is kept before the check, and the publication writes share a
    // single endpoint.
    publicationsSaved.append(std::move(publication));
    return written(publicationOperation, QStringLiteral("save publication"), cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> FakeAPIClient::deletePublication(QString name, Context, Cancellation cancellation)
{
    return written(publicationOperation, QStringLiteral("delete publication ") + name, cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> FakeAPIClient::startPublication(QString name, Context, Cancellation cancellation)
{
    return written(publicationOperation, QStringLiteral("start publication ") + name, cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> FakeAPIClient::stopPublication(QString name, Context, Cancellation cancellation)
{
    return written(publicationOperation, QStringLiteral("stop publication ") + name, cancellation);
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> FakeAPIClient::restartPublication(QString name, Context, Cancellation cancellation)
{
    return written(publicationOperation, QStringLiteral("restart publication ") + name, cancellation);
}

QCoro::Task<KorvaneAPIResult<KorvaneFeedbackResult>> FakeAPIClient::submitFeedback(QString, QString, QString, Context,
                                                                                   Cancellation cancellation)
{
    return written(feedbackEndpoint, QStringLiteral("feedback"), cancellation);
}

void FakeRuntimeClient::setOutputPaused(bool paused)
{
    // Counts changes, not calls: starting unpaused, the calls true, true, false add 2.
    outputPauseChanges += paused != outputPaused ? 1 : 0;
    outputPaused = paused;
}

// Attempts are counted even when they fail, and a failed one leaves `running` and exitStatus
// untouched. A launch can also succeed with launchRuns false, which leaves no running service and
// launchExitStatus to be read.
std::expected<void, KorvaneCommandLaunchError> FakeRuntimeClient::startGUI(const KorvaneCommand&)
{
    ++launches;
    if (launchFailure)
        return std::unexpected(*launchFailure);
    running = launchRuns;
    exitStatus = launchExitStatus;
    return {};
}

QCoro::Task<> FakeRuntimeClient::terminateStaleGUIService(KorvaneCommand)
{
    ++staleCleanups;
    co_return;
}

// Returns at once when nothing runs or exitTakes is zero. Otherwise `running` stays true until the
// wait is over, so the store can be observed while the service is still ending. The exit handler
// is not called on this path.
QCoro::Task<> FakeRuntimeClient::shutdown(QDeadlineTimer deadline)
{
    ++shutdowns;
    stopDeadlines.append(deadline);
    if (running && exitTakes.count() > 0) {
        // The service takes its time to end, as the real client lets it: up to its graces
        // (1.5 s after the terminate, 0.5 s after the kill), and never past the deadline.
        const std::chrono::milliseconds left = deadline.isForever()
            ? std::chrono::milliseconds(2000)
            : std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        QTimer ending;
        ending.setSingleShot(true);
        ending.setTimerType(Qt::PreciseTimer);
        // The shorter of the two wins. An exitTakes of 5000 ms with 300 ms left waits 300 ms, with
        // no deadline 2000 ms, and with the deadline already past 0 ms. The timer lives in the
        // coroutine's frame, so it survives the wait below.
        ending.start(std::min(exitTakes, left));
        co_await qCoro(ending).waitForTimeout();
    }
    running = false;
}

void FakeRuntimeClient::terminateImmediately()
{
    ++immediateTerminations;
    running = false;
}

void FakeRuntimeClient::printLine(const QString& line)
{
    if (m_onOutput)
        m_onOutput(line);
}

// An exit nobody asked for. The state is set before the handler is called, so a handler that looks
// at the client already finds it stopped with this status.
void FakeRuntimeClient::crash(qint32 status)
{
    running = false;
    exitStatus = status;
    if (m_onExit)
        m_onExit(status);
}

// Plays the two command-line tools from a small state, `url` and `enabled`, that the set commands
// change and the get command reports. Setting the URL does not touch `enabled`.
KorvaneCommandResult FakePACRunner::run(const QString& executable, const QStringList& arguments)
{
    // Counted before the delay, while `commands` is filled after it: during a slow first command
    // `started` is 1 and `commands` still empty. The delay blocks the calling thread.
    ++started;
    if (delay.count() > 0)
        QThread::msleep(static_cast<unsigned long>(delay.count()));
    commands.append((QStringList{executable} + arguments).join(u' '));
    // Applies to both tools, and the failed command is still in `commands`.
    if (failing)
        return KorvaneShellOutput{{}, QStringLiteral("networksetup is broken"), 1};
    // The interface named here, en0, has to match the device in the service order below, as that
    // is what ties the active interface to the Wi-Fi service.
    if (executable.endsWith(QStringLiteral("scutil")))
        return KorvaneShellOutput{QStringLiteral("Network information\n\nNetwork interfaces: en0\n"), {}, 0};
    const QString command = arguments.value(0);
    if (command == QStringLiteral("-listnetworkserviceorder"))
        return KorvaneShellOutput{QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n"
                                                 "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"),
                                  {}, 0};
    if (command == QStringLiteral("-listallnetworkservices"))
        return KorvaneShellOutput{
            QStringLiteral("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n"), {}, 0};
    // Both values go into one arg call, which replaces the markers in a single pass; with two
    // chained calls, a percent sequence such as %20 in the URL could be taken for a marker.
    if (command == QStringLiteral("-getautoproxyurl"))
        return KorvaneShellOutput{QStringLiteral("URL: %1\nEnabled: %2\n")
                                      .arg(url.isEmpty() ? QStringLiteral("(null)") : url,
                                           enabled ? QStringLiteral("Yes") : QStringLiteral("No")),
                                  {}, 0};
    if (command == QStringLiteral("-setautoproxyurl")) {
        // The arguments are the command, the service name and the value, so the value is at index
        // 2. A missing one gives an empty string, not a failure.
        url = arguments.value(2);
        return KorvaneShellOutput{};
    }
    if (command == QStringLiteral("-setautoproxystate")) {
        // Whatever is not exactly "on" switches the proxy off.
        enabled = arguments.value(2) == QStringLiteral("on");
        return KorvaneShellOutput{};
    }
    return KorvaneShellOutput{{}, QStringLiteral("unsupported"), 1};
}

// The answer is worked out when it is delivered, not when asked for: entries stored while a load
// is held are part of it, and a loadFailure set meanwhile takes effect. The promise is shared
// because the held callback must keep it alive after this method has returned.
QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> FakeLogPersistence::loadRecent(int limit)
{
    ++loads;
    auto promise = std::make_shared<QPromise<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>>>();
    promise->start();
    auto future = promise->future();
    const auto answer = [this, limit]() -> KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>> {
        if (loadFailure)
            return std::unexpected(*loadFailure);
        // The newest entries, oldest first: with 10 stored and a limit of 3 it starts at index 7;
        // with 2 stored and a limit of 5 the start is kept at 0 and both are returned.
        return stored.mid(std::max<qsizetype>(0, stored.size() - limit));
    };
    if (holdLoad) {
        // There is room for one held load; release it before asking for another.
        m_pendingLoad = [promise, answer] {
            promise->addResult(answer());
            promise->finish();
        };
    } else {
        promise->addResult(answer());
        promise->finish();
    }
    return future;
}

void FakeLogPersistence::releaseLoad()
{
    // Taken out before it runs, so a second release does nothing and does not finish the promise
    // twice.
    if (m_pendingLoad)
        std::exchange(m_pendingLoad, {})();
}

QFuture<KorvaneRuntimeLogResult<void>> FakeLogPersistence::append(const KorvaneRuntimeLogEntry& entry)
{
    return appendAll({entry});
}

// The batch counts as one call and is stored whole or, with appendFailure set, not at all. The
// failure is looked up when the answer runs, so for held appends the setting at the release
// decides.
QFuture<KorvaneRuntimeLogResult<void>> FakeLogPersistence::appendAll(QList<KorvaneRuntimeLogEntry> entries)
{
    ++appendCalls;
    auto promise = std::make_shared<QPromise<KorvaneRuntimeLogResult<void>>>();
    promise->start();
    auto future = promise->future();
    const auto answer = [this, promise, entries = std::move(entries)] {
        KorvaneRuntimeLogResult<void> result;
        if (appendFailure)
            result = std::unexpected(*appendFailure);
        else
            stored.append(entries);
        promise->addResult(result);
        promise->finish();
    };
    if (holdAppends)
        m_pendingAppends.append(answer);
    else
        answer();
    return future;
}

void FakeLogPersistence::releaseAppends()
{
    // Holding ends before the waiting batches run, so an append made in response to one of them is
    // answered at once. The batches keep the order they were made in.
    holdAppends = false;
    for (const auto& answer : std::exchange(m_pendingAppends, {}))
        answer();
}

bool FakeDesktop::copyText(const QString& text)
{
    if (!copyWorks)
        return false;
    copied.append(text);
    return true;
}

// The path is recorded whether or not it can be shown, and notShown is called before this returns,
// not later from the event loop.
void FakeDesktop::revealFile(const QString& filePath, NotShown notShown)
{
    revealed.append(filePath);
    if (!revealWorks && notShown)
        notShown(revealFailure);
}

void FakeListenerOwners::release()
{
    const auto callers = std::exchange(waiting, {});
    for (auto gate : callers)
        gate.publish(true);
}

// Keeps each address asked for, but only the latest executables and process. `owners` is read
// after the gate, so a test can hold the call, change the owners and then release it with the new
// ones, which Endpoint::serve does not allow.
QCoro::Task<std::optional<QList<KorvaneListenerOwner>>>
FakeListenerOwners::listenerOwners(QString listenAddress, QStringList serviceExecutables, qint64 startedProcess)
{
    asked.append(listenAddress);
    serviceExecutablesAsked = serviceExecutables;
    startedProcessAsked = startedProcess;
    if (hold) {
        KorvaneBroadcast<bool> gate;
        waiting.push_back(gate);
        co_await gate.wait();
    }
    // A copy: the task takes what it returns by moving it.
    std::optional<QList<KorvaneListenerOwner>> answer = owners;
    co_return answer;
}

// The operation is logged when it is answered, not when it is asked for, so `operations` shows the
// order in which things took effect; pendingReads shows what is still outstanding.
QCoro::Task<std::optional<QString>> SlowTunnelSecrets::passwordAsync(QString tunnelName)
{
    ++pendingReads;
    co_await answerLater();
    --pendingReads;
    operations.append(QStringLiteral("read ") + tunnelName);
    co_return items.password(tunnelName);
}

QCoro::Task<bool> SlowTunnelSecrets::hasPasswordAsync(QString tunnelName)
{
    ++pendingReads;
    co_await answerLater();
    --pendingReads;
    // Logged as a read, just like fetching the password itself.
    operations.append(QStringLiteral("read ") + tunnelName);
    co_return items.hasPassword(tunnelName);
}

QCoro::Task<bool> SlowTunnelSecrets::setPasswordAsync(QString password, QString tunnelName)
{
    // The item changes only after the wait, so a read queued ahead of this write still sees the
    // earlier password.
    co_await answerLater();
    operations.append(QStringLiteral("write ") + tunnelName);
    co_return items.setPassword(password, tunnelName);
}

QCoro::Task<> SlowTunnelSecrets::deletePasswordAsync(QString tunnelName)
{
    co_await answerLater();
    operations.append(QStringLiteral("delete ") + tunnelName);
    items.deletePassword(tunnelName);
}

// Cuts the running delay short and sets the delay to zero for what follows. Operations queued
// behind read m_delay when their turn comes, so they are quick as well.
void SlowTunnelSecrets::answerNow()
{
    m_delay = std::chrono::milliseconds(0);
    if (m_waiting)
        m_waiting->start(0);
}

// Answers one operation at a time, in the order asked, by chaining each to the broadcast of the
// one before. With a delay of 50 ms, three operations asked together are answered after about 50,
// 100 and 150 ms.
QCoro::Task<> SlowTunnelSecrets::answerLater()
{
    ++pending;
    const KorvaneBroadcast<bool> before = m_last;
    KorvaneBroadcast<bool> mine;
    // Must come before the first co_await: the next caller has to find this operation at the tail,
    // or both would wait for the same predecessor and overlap.
    m_last = mine;
    co_await before.wait();
    QTimer delay;
    delay.setSingleShot(true);
    delay.setTimerType(Qt::PreciseTimer);
    delay.start(m_delay);
    // Points into this coroutine's frame, for answerNow. The chain lets one timer run at a time,
    // so one pointer is enough, and it is cleared as soon as the wait ends.
    m_waiting = &delay;
    co_await qCoro(delay).waitForTimeout();
    m_waiting = nullptr;
    --pending;
    mine.publish(true);
}

// Waits for the caller's place in the queue and returns the broadcast it must publish when done;
// if it did not, the next operation would wait forever. Without oneAtATime the broadcast is never
// put in the queue, so nobody waits on it.
QCoro::Task<KorvaneBroadcast<bool>> PromptingTunnelSecrets::turn()
{
    KorvaneBroadcast<bool> mine;
    if (!oneAtATime) {
        mine.publish(true);
        co_return mine;
    }
    const KorvaneBroadcast<bool> before = std::exchange(m_last, mine);
    co_await before.wait();
    co_return mine;
}

// One prompt for a password. While a write is unanswered the read gives the same result as a
// refusal, at once and without taking a turn, yet it still counts in `reads`.
QCoro::Task<KorvaneStoredPasswordRead> PromptingTunnelSecrets::readPasswordAsync(QString tunnelName)
{
    reads.append(tunnelName);
    if (!m_unansweredWrites.isEmpty())
        co_return KorvaneStoredPasswordRead{std::nullopt, true};
    KorvaneBroadcast<bool> done = co_await turn();
    // Used unless `hold` is set; then the test's call of answer decides and `refusing` has no say.
    Answer how = refusing ? Answer::refuse : Answer::give;
    if (hold) {
        KorvaneBroadcast<Answer> gate;
        m_waiting.push_back(gate);
        how = co_await gate.wait();
    }
    KorvaneStoredPasswordRead read;
    switch (how) {
    case Answer::give: read = KorvaneStoredPasswordRead{items.password(tunnelName), false}; break;
    case Answer::refuse: read = KorvaneStoredPasswordRead{std::nullopt, true}; break;
    case Answer::dismiss: break;
    }
    // Reached for every kind of answer, so a refused or dismissed prompt also lets the next one
    // in.
    done.publish(true);
    co_return read;
}

QCoro::Task<std::optional<QString>> PromptingTunnelSecrets::passwordAsync(QString tunnelName)
{
    const KorvaneStoredPasswordRead read = co_await readPasswordAsync(std::move(tunnelName));
    // A refusal and a missing password look the same here; only readPasswordAsync tells them
    // apart.
    co_return read.password;
}

QCoro::Task<bool> PromptingTunnelSecrets::hasPasswordAsync(QString tunnelName)
{
    const KorvaneStoredPasswordRead read = co_await readPasswordAsync(std::move(tunnelName));
    // Goes by whether a password exists, so a stored empty one counts. The question raises a
    // prompt just as a read does.
    co_return read.password.has_value();
}

QCoro::Task<bool> PromptingTunnelSecrets::setPasswordAsync(QString password, QString tunnelName)
{
    // Takes no turn and ignores writesUnanswered; only writePasswordAsync plays the prompting
    // keyring.
    co_return items.setPassword(password, tunnelName);
}

QCoro::Task<> PromptingTunnelSecrets::deletePasswordAsync(QString tunnelName)
{
    items.deletePassword(tunnelName);
    co_return;
}

// With writesUnanswered set, the password is put aside and `items` stays unchanged until storeLate
// settles it. Until then further writes fail at once.
QCoro::Task<KorvaneStoredPasswordWrite> PromptingTunnelSecrets::writePasswordAsync(QString password, QString tunnelName)
{
    if (!m_unansweredWrites.isEmpty())
        co_return KorvaneStoredPasswordWrite::failed;
    KorvaneBroadcast<bool> done = co_await turn();
    KorvaneStoredPasswordWrite written = KorvaneStoredPasswordWrite::unanswered;
    if (!writesUnanswered)
        written = items.setPassword(password, tunnelName) ? KorvaneStoredPasswordWrite::stored
                                                          : KorvaneStoredPasswordWrite::failed;
    else
        m_unansweredWrites.append({password, tunnelName});
    // The turn is given back even though the write has no answer yet; later calls are stopped by
    // the list of unanswered writes, not by the queue.
    done.publish(true);
    co_return written;
}

void PromptingTunnelSecrets::followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler)
{
    m_followers.append({context, std::move(handler)});
}

QCoro::Task<bool> PromptingTunnelSecrets::keyringPresentAsync()
{
    co_return !noKeyring;
}

// Settles the unanswered writes. They leave the list before any handler runs, and the password is
// stored first, so a handler that reads it back is neither refused nor given the earlier value.
// With `stored` false the passwords are dropped and the followers are still told.
void PromptingTunnelSecrets::storeLate(bool stored)
{
    for (const auto& [password, tunnelName] : std::exchange(m_unansweredWrites, {})) {
        if (stored)
            items.setPassword(password, tunnelName);
        for (const auto& [context, handler] : m_followers) {
            if (context)
                handler(KorvaneLateKeyringAnswer{KorvaneLateKeyringAnswer::Operation::write, tunnelName, stored});
        }
    }
}

// Gives every prompt now open the same answer. With oneAtATime only one is open at a time, so
// three queued reads need three calls, with the event loop run in between.
void PromptingTunnelSecrets::answer(Answer how)
{
    const auto gates = std::exchange(m_waiting, {});
    for (auto gate : gates)
        gate.publish(how);
}

// Builds the store from the harness's current fields; `history`, `keyring` and desktopServices
// take the place of the matching fakes when set. On a second call the new store is built before
// the earlier one is destroyed, so both briefly share the same fakes.
KorvaneStore& Harness::build()
{
    KorvaneStore::Dependencies dependencies;
    dependencies.apiClient = api;
    dependencies.runtimeClient = runtime;
    dependencies.pacController = std::make_shared<KorvanePACController>(pac, QStringLiteral("/usr/sbin/networksetup"),
                                                                        QStringLiteral("/usr/sbin/scutil"));
    // Passed as a plain pointer: the preferences stay the harness's own and must outlive the
    // store.
    dependencies.preferences = preferences.get();
    dependencies.cliCommand = command;
    dependencies.serviceReadinessTimeout = serviceReadinessTimeout;
    dependencies.runtimeLogPersistence = history ? history : log;
    dependencies.quitTimeLimit = quitTimeLimit;
    // Fixed identifiers, so that what carries them is the same in each run.
    dependencies.diagnostics = KorvaneDiagnosticSession(QStringLiteral("11111111-1111-4111-8111-111111111111"),
                                                        QStringLiteral("22222222-2222-4222-8222-222222222222"));
    dependencies.notificationSink = sink;
    dependencies.tunnelSecrets = keyring ? keyring : secrets;
    dependencies.tunnelSecretOwners = secretOwners;
    // One object is both clock and sleeper, so the time the store reads and the ends of its sleeps
    // move together in `advance`.
    dependencies.clock = time;
    dependencies.sleeper = time;
    dependencies.desktop = desktopServices ? desktopServices : desktop;
    dependencies.listenerOwners = listeners;
    dependencies.keyringLock = keyringLock;
    store = std::make_unique<KorvaneStore>(std::move(dependencies));
    return *store;
}

// Runs the event loop until work already due has had its effect. Several passes are made because
// one event often posts the next, as when a gate resumes a coroutine that starts another call.
void Harness::settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (KorvanePACWorker::operationsUnderWay() == 0)
        return;
    // WaitForMoreEvents sleeps until an event arrives, and a finished operation need not post one
    // here; this timer makes sure that the wait is woken.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(std::chrono::seconds(10));
    while (KorvanePACWorker::operationsUnderWay() > 0 && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Ended operations may have posted results that start further work, so the passes are made
    // again.
    settle();
}

// Moves the clock from deadline to deadline, not in one jump. For 10 s, with a sleep of 3 s whose
// continuation sleeps 4 s more, it stops at 3, 7 and 10 s; a single jump would start the second
// sleep only at 10 s.
void Harness::advance(std::chrono::milliseconds by)
{
    // Lets pending work register its sleeps first, so that they are counted from the time before
    // the move.
    settle();
    const auto end = time->now() + by;
    while (true) {
        const auto until = time->untilNextDeadline();
        // A deadline exactly at the end is still served, as only later ones stop the loop.
        if (!until || time->now() + *until > end)
            break;
        time->advance(*until);
        settle();
    }
    // The rest of the way after the last deadline, which is zero if that fell on the end.
    time->advance(end - time->now());
    settle();
}

// The activity log's texts in the log's own order. Needs a store, so build must have been called.
QStringList Harness::messages() const
{
    QStringList lines;
    for (const auto& entry : store->runtimeLog())
        lines.append(entry.message);
    return lines;
}

} // namespace KorvaneStoreFakes
