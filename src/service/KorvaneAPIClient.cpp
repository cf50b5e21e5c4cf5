#include "KorvaneAPIClient.h"

#include "KorvaneAPIPaths.h"
#include "KorvaneAppVersion.h"
#include "KorvaneFileDescriptor.h"
#include "KorvaneJson.h"
#include "KorvaneOSVersion.h"
#include "KorvaneSecretRecipientCheck.h"
#include "KorvaneText.h"

#include "KorvaneHttpClient.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A control token is a line of text; a token file larger than this is not one.
constexpr qsizetype maximumTokenFileSize = 4096;

using Exchange = KorvaneHttpExchange;

KorvaneAPIFailure tooLargeFailure()
{
    return KorvaneAPIFailure::other(u"The local service sent a response that is too large."_s);
}

// What a whole exchange amounts to: the 2xx body, or the failure the caller sees. A write that
// went out but got no answer (the time-out passed, or the connection broke after the request was
// sent) may have been carried out, and says so, as does one answered with bytes that are not
// HTTP; a read without a readable answer has nothing to report beyond an unreachable service,
// and neither has a request that never went out.
KorvaneAPIResult<KorvaneAPIBytes> unwrap(Exchange exchange, bool isWrite)
{
    switch (exchange.outcome) {
    case Exchange::Outcome::cancelled:
        return std::unexpected(KorvaneAPIFailure::cancelled());
    case Exchange::Outcome::unanswered:
        if (isWrite)
            return std::unexpected(KorvaneAPIFailure::noAnswer());
        return std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    case Exchange::Outcome::unavailable:
        return std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    case Exchange::Outcome::unreadable:
        // Something answered at once, with bytes that are not HTTP: a write was read all the
        // same, and may have been carried out before the answer went wrong.
        if (isWrite)
            return std::unexpected(KorvaneAPIFailure::unreadableAnswerToWrite());
        return std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    case Exchange::Outcome::tooLarge:
        return std::unexpected(tooLargeFailure());
    case Exchange::Outcome::answered:
        break;
    }
    const int status = exchange.effectiveStatus();
    if (status >= 200 && status <= 299)
        return KorvaneAPIBytes{std::move(exchange.body)};
    if (const auto json = KorvaneJsonText::parse(exchange.body)) {
        if (auto error = KorvaneAPIError::fromJson(*json))
            return std::unexpected(KorvaneAPIFailure::service(std::move(*error)));
    }
    return std::unexpected(KorvaneAPIFailure::badServerResponse());
}

// Parses an answer body and reads it with `read`; both failures are decoding failures.
template <typename T, typename Read>
KorvaneAPIResult<T> decodeBody(const QByteArray& bytes, Read read)
{
    const auto json = KorvaneJsonText::parse(bytes);
    if (!json)
        return std::unexpected(KorvaneAPIFailure::decoding(json.error()));
    KorvaneDecoded<T> value = read(*json);
    if (!value)
        return std::unexpected(KorvaneAPIFailure::decoding(value.error()));
    return std::move(*value);
}

// Answers that are read only to confirm that the service did what was asked: a required member
// that is missing fails the operation even though the values are dropped.
KorvaneAPIResult<void> confirmMembers(const QByteArray& bytes, const QString& where, std::initializer_list<std::string_view> members)
{
    const auto confirmed = decodeBody<bool>(bytes, [&](const KorvaneJson& json) -> KorvaneDecoded<bool> {
        KorvaneJsonReader in(json, where);
        for (const std::string_view member : members)
            in.requiredString(member);
        if (in.failed())
            return std::unexpected(*in.error());
        return true;
    });
    if (!confirmed)
        return std::unexpected(confirmed.error());
    return {};
}

KorvaneAPIResult<void> decodeShutdown(const QByteArray& bytes)
{
    return confirmMembers(bytes, u"shutdown response"_s, {"status"});
}

KorvaneAPIResult<void> decodeSaveConfig(const QByteArray& bytes)
{
    return confirmMembers(bytes, u"configuration save response"_s, {"status", "path"});
}

KorvaneAPIResult<QList<KorvaneProfile>> decodeProfiles(const QByteArray& bytes)
{
    return decodeBody<QList<KorvaneProfile>>(bytes, [](const KorvaneJson& json) { return KorvaneProfile::listFromJson(json); });
}

KorvaneAPIResult<KorvaneProfileAction> decodeProfileAction(const QByteArray& bytes)
{
    return decodeBody<KorvaneProfileAction>(bytes, [](const KorvaneJson& json) { return KorvaneProfileAction::fromJson(json); });
}

KorvaneAPIResult<KorvaneConfig> decodeConfig(const QByteArray& bytes)
{
    return decodeBody<KorvaneConfig>(bytes, [](const KorvaneJson& json) { return KorvaneConfig::fromJson(json); });
}

KorvaneAPIResult<KorvaneEditableConfig> decodeEditableConfig(const QByteArray& bytes)
{
    return decodeBody<KorvaneEditableConfig>(bytes, [](const KorvaneJson& json) { return KorvaneEditableConfig::fromJson(json); });
}

KorvaneAPIResult<KorvanePathReport> decodePathReport(const QByteArray& bytes)
{
    return decodeBody<KorvanePathReport>(bytes, [](const KorvaneJson& json) { return KorvanePathReport::fromJson(json); });
}

KorvaneAPIResult<QList<KorvaneTunnel>> decodeTunnels(const QByteArray& bytes)
{
    return decodeBody<QList<KorvaneTunnel>>(bytes, [](const KorvaneJson& json) { return KorvaneTunnel::listFromJson(json); });
}

KorvaneAPIResult<QList<KorvanePublication>> decodePublications(const QByteArray& bytes)
{
    return decodeBody<QList<KorvanePublication>>(bytes, [](const KorvaneJson& json) { return KorvanePublication::listFromJson(json); });
}

KorvaneAPIResult<KorvaneEnvironment> decodeEnvironment(const QByteArray& bytes)
{
    return decodeBody<KorvaneEnvironment>(bytes, [](const KorvaneJson& json) { return KorvaneEnvironment::fromJson(json); });
}

KorvaneAPIResult<KorvaneFeedbackResult> decodeFeedbackResult(const QByteArray& bytes)
{
    return decodeBody<KorvaneFeedbackResult>(bytes, [](const KorvaneJson& json) { return KorvaneFeedbackResult::fromJson(json); });
}

KorvaneAPIFailure unaddressableName()
{
    return KorvaneAPIFailure::encoding(u"The request could not be made: the name is empty or is not a name."_s);
}

} // namespace

KorvaneAPIClient::KorvaneAPIClient(const QUrl& baseURL, const KorvaneDiagnosticSession& diagnostics,
                                   KorvaneAPIClientOptions options, QObject* parent)
    : QObject(parent)
    , m_baseURL(baseURL)
    , m_diagnostics(diagnostics)
    , m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = KorvaneMonotonicClock::system();
    m_http = std::make_shared<KorvaneHttpClient>(m_options.localPort);
}

KorvaneAPIClient::~KorvaneAPIClient()
{
    m_lifetime.cancel();
}

void KorvaneAPIClient::setSecretRecipientCheck(std::shared_ptr<KorvaneSecretRecipientCheck> check)
{
    m_recipientCheck = std::move(check);
}

void KorvaneAPIClient::forgetControlToken()
{
    m_cachedControlToken.reset();
    m_cachedControlTokenFile.reset();
}

std::optional<QUrl> KorvaneAPIClient::resolve(const QString& path) const
{
    const QUrl relative(path, QUrl::StrictMode);
    if (!path.startsWith(u'/') || !relative.isValid() || !relative.isRelative() || !m_baseURL.isValid())
        return std::nullopt;
    const QUrl url = m_baseURL.resolved(relative);
    // "//host/..." is a relative reference too; nothing may lead a request to another server.
    if (!url.isValid() || url.scheme() != m_baseURL.scheme() || url.host() != m_baseURL.host() || url.port() != m_baseURL.port())
        return std::nullopt;
    return url;
}

const std::optional<QString>& KorvaneAPIClient::controlTokenPath()
{
    if (!m_controlTokenPath) {
        // Looked up without creating anything: the service writes the file, we only read it.
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        m_controlTokenPath = dataHome.isEmpty() ? std::optional<QString>() : dataHome + u"/Korvane/control.token"_s;
    }
    return *m_controlTokenPath;
}

KorvaneAPIClient::ControlTokenFile KorvaneAPIClient::controlTokenFileOf(const struct ::stat& info)
{
    return ControlTokenFile{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
                            static_cast<qint64>(info.st_mtim.tv_sec), static_cast<qint64>(info.st_mtim.tv_nsec)};
}

bool KorvaneAPIClient::controlTokenFileChanged()
{
    const std::optional<QString>& path = controlTokenPath();
    struct stat info {};
    // The entry itself, a link not followed: one system call, the file not read.
    if (!path || ::lstat(QFile::encodeName(*path).constData(), &info) != 0)
        return false;
    return !m_cachedControlTokenFile || controlTokenFileOf(info) != *m_cachedControlTokenFile;
}

std::optional<QByteArray> KorvaneAPIClient::controlToken()
{
    if (m_cachedControlToken) {
        // A new service writes a new token: the one read before would only be refused.
        if (!controlTokenFileChanged())
            return m_cachedControlToken->toUtf8();
        forgetControlToken();
    }
    const std::optional<QString>& path = controlTokenPath();
    if (!path)
        return std::nullopt;
    // Read like our other private files: neither the folder nor the file through a symbolic
    // link, a named pipe or device in its place neither waited on nor read, and no more than a
    // token can be.
    const QFileInfo location(*path);
    const KorvaneFileDescriptor folder(
        ::open(QFile::encodeName(location.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return std::nullopt;
    const KorvaneFileDescriptor file(::openat(folder.get(), QFile::encodeName(location.fileName()).constData(),
                                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumTokenFileSize)
        return std::nullopt;
    QByteArray bytes;
    if (file.readAll(bytes, maximumTokenFileSize) != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    const QString token = KorvaneText::trimmed(text);
    if (token.isEmpty())
        return std::nullopt;
    // A line break or other control character inside the token would end the header early and
    // let the file's content add headers of its own; such a token is not sent.
    for (const QChar c : token) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    m_cachedControlToken = token;
    // As it was before it was read: a write after that makes it differ, and it is read again.
    m_cachedControlTokenFile = controlTokenFileOf(info);
    return token.toUtf8();
}

namespace {

KorvaneHttpRequest buildRequest(const QUrl& url, QByteArray method, std::optional<QByteArray> body,
                                const std::optional<QByteArray>& token, const KorvaneDiagnosticSession& diagnostics,
                                const QString& correlationID, int attempt)
{
    KorvaneHttpRequest request{std::move(method), url, {}, std::move(body)};
    // Answers come as sent: over loopback compression buys nothing and costs milliseconds.
    const auto header = [&request](QByteArray name, QByteArray value) {
        request.headers.append(std::pair{std::move(name), std::move(value)});
    };
    header("Accept-Encoding", "identity");
    if (request.body)
        header("Content-Type", "application/json");
    if (token)
        header("X-Korvane-Token", *token);
    header("X-Korvane-Session-ID", diagnostics.sessionID().toUtf8());
    header("X-Correlation-ID", correlationID.toUtf8());
    header("X-Korvane-Attempt", QByteArray::number(attempt));
    return request;
}

// Why a write is not to be sent now: the check's refusal, or the call abandoned while it was
// asked. Nothing without a check.
QCoro::Task<std::optional<KorvaneAPIFailure>> recipientRefusal(std::shared_ptr<KorvaneSecretRecipientCheck> check,
                                                               KorvaneCancellationToken cancellation)
{
    if (!check)
        co_return std::nullopt;
    std::optional<KorvaneAPIFailure> refused = co_await check->refusal(cancellation);
    if (cancellation.isCancelled())
        co_return KorvaneAPIFailure::cancelled();
    co_return refused;
}

} // namespace

QCoro::Task<KorvaneAPIResult<KorvaneAPIBytes>> KorvaneAPIClient::requestData(QString path, QByteArray method, std::optional<QByteArray> body,
                                                                         Context context, Cancellation cancellation)
{
    const bool isWrite = method != "GET" && method != "HEAD";
    const QString correlationID = context.correlationIDForCall();
    if (cancellation.isCancelled())
        co_return std::unexpected(KorvaneAPIFailure::cancelled());
    const std::optional<QUrl> url = resolve(path);
    if (!url)
        co_return std::unexpected(KorvaneAPIFailure::other(u"The request could not be addressed to the local service."_s));

    const QPointer<KorvaneAPIClient> self(this);
    const auto http = m_http;
    const auto lifetime = m_lifetime;
    const auto timeout = m_options.requestTimeout;
    const qint64 maximumSize = m_options.maximumAnswerSize;
    // A write carries the control token, and perhaps a tunnel password: it goes only to the
    // service as it listens when it is sent, so the check is asked again before the retry.
    const std::shared_ptr<KorvaneSecretRecipientCheck> recipientCheck = isWrite ? m_recipientCheck : nullptr;
    const KorvaneCancellationToken abandoned = cancellation.child();
    const KorvaneCancellationToken::Registration endsWithClient = lifetime.onCancel([abandoned] { abandoned.cancel(); });

    const std::optional<KorvaneAPIFailure> refused = co_await recipientRefusal(recipientCheck, abandoned);
    if (refused || !self)
        co_return std::unexpected(refused.value_or(KorvaneAPIFailure::cancelled()));
    std::optional<QByteArray> token = isWrite ? controlToken() : std::nullopt;
    Exchange first = co_await http->send(buildRequest(*url, method, body, token, m_diagnostics, correlationID, 1), timeout,
                                         maximumSize, cancellation, lifetime);
    if (!self)
        co_return std::unexpected(KorvaneAPIFailure::cancelled());
    if (!isWrite || first.outcome != Exchange::Outcome::answered || first.effectiveStatus() != 403)
        co_return unwrap(std::move(first), isWrite);

    // The service refused the token it was given: it may have written a new one since we read
    // it. Read the file again and try once more, at once, as the same call.
    if (cancellation.isCancelled())
        co_return std::unexpected(KorvaneAPIFailure::cancelled());
    const std::optional<KorvaneAPIFailure> refusedAgain = co_await recipientRefusal(recipientCheck, abandoned);
    if (refusedAgain || !self)
        co_return std::unexpected(refusedAgain.value_or(KorvaneAPIFailure::cancelled()));
    forgetControlToken();
    token = controlToken();
    Exchange second = co_await http->send(buildRequest(*url, method, body, token, m_diagnostics, correlationID, 2), timeout,
                                          maximumSize, cancellation, lifetime);
    co_return unwrap(std::move(second), isWrite);
}

QCoro::Task<bool> KorvaneAPIClient::healthCheck(Context context, Cancellation cancellation)
{
    const std::optional<QUrl> url = resolve(u"/api/health"_s);
    if (!url || cancellation.isCancelled())
        co_return false;
    const auto http = m_http;
    const Exchange answer = co_await http->send(
        buildRequest(*url, "GET", std::nullopt, std::nullopt, m_diagnostics, context.correlationIDForCall(), 1),
        m_options.healthCheckTimeout, m_options.maximumAnswerSize, cancellation, m_lifetime);
    // Only a real HTTP status counts here: an answer without one is not a healthy service.
    co_return answer.outcome == Exchange::Outcome::answered && answer.status && *answer.status >= 200 && *answer.status <= 299;
}

template <typename T>
QCoro::Task<KorvaneAPIResult<T>> KorvaneAPIClient::call(std::optional<QString> path, QByteArray method, std::optional<KorvaneJson> body,
                                                        Decoder<T> decode, Invalidation invalidation, Context context,
                                                        Cancellation cancellation)
{
    if (invalidation != Invalidation::none)
        invalidateConfigCache();
    if (!path)
        co_return std::unexpected(unaddressableName());
    std::optional<QByteArray> bytes;
    if (body)
        bytes = KorvaneJsonText::serialize(*body);

    const QPointer<KorvaneAPIClient> self(this);
    const KorvaneAPIResult<KorvaneAPIBytes> data = co_await requestData(std::move(*path), std::move(method), std::move(bytes),
                                                                         std::move(context), std::move(cancellation));
    KorvaneAPIResult<T> result = data ? decode(data->data) : KorvaneAPIResult<T>(std::unexpected(data.error()));
    // Once the request and its decoding have ended, whatever their outcome.
    if (invalidation == Invalidation::beforeAndAfter && self)
        invalidateConfigCache();
    co_return result;
}

template <typename T>
QCoro::Task<KorvaneAPIResult<T>> KorvaneAPIClient::decodedConfig(Decoder<T> decode, Context context, Cancellation cancellation)
{
    const KorvaneAPIResult<KorvaneAPIBytes> data = co_await configData(std::move(context), std::move(cancellation));
    if (!data)
        co_return std::unexpected(data.error());
    // Decoded afresh for every reader: the cache holds bytes, not records.
    co_return decode(data->data);
}

QCoro::Task<KorvaneAPIResult<KorvaneAPIBytes>> KorvaneAPIClient::configData(Context context, Cancellation cancellation)
{
    if (m_cachedConfig && m_options.clock->now() - m_cachedConfig->fetchedAt < configCacheLifetime)
        co_return KorvaneAPIBytes{m_cachedConfig->data};
    if (cancellation.isCancelled())
        co_return std::unexpected(KorvaneAPIFailure::cancelled());

    std::optional<ConfigFetch> fetch = m_inFlightConfigFetch;
    if (!fetch) {
        fetch = ConfigFetch();
        m_inFlightConfigFetch = fetch;
        // Runs on its own: neither this caller's cancellation nor an invalidation stops it, and
        // it carries the correlation id of the caller that started it.
        runConfigFetch(*fetch, m_configEpoch, context);
    }
    // A caller cancelled while it waits still gets the shared result; the wait ends with it.
    co_return co_await fetch->wait();
}

QCoro::Task<> KorvaneAPIClient::runConfigFetch(ConfigFetch fetch, quint64 epoch, Context context)
{
    const QPointer<KorvaneAPIClient> self(this);
    KorvaneAPIResult<KorvaneAPIBytes> result = co_await requestData(u"/api/config"_s, "GET", std::nullopt, std::move(context), Cancellation());
    if (self) {
        if (m_inFlightConfigFetch == fetch)
            m_inFlightConfigFetch.reset();
        // A write that changed the configuration while this fetch ran bumped the epoch: these
        // bytes may show the document from before it, so they are handed out but not kept.
        if (result && m_configEpoch == epoch)
            m_cachedConfig = CachedConfig{result->data, m_options.clock->now()};
    }
    fetch.publish(std::move(result));
}

void KorvaneAPIClient::invalidateConfigCache()
{
    m_cachedConfig.reset();
    m_inFlightConfigFetch.reset();
    ++m_configEpoch;
}

namespace {

using namespace KorvaneAPIPaths;

} // namespace

QCoro::Task<KorvaneAPIResult<QList<KorvaneProfile>>> KorvaneAPIClient::fetchProfiles(Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvaneProfile>>(profiles.toString(), "GET", std::nullopt, &decodeProfiles, Invalidation::none,
                                                   std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<KorvaneConfig>> KorvaneAPIClient::fetchConfig(Context context, Cancellation cancellation)
{
    co_return co_await decodedConfig<KorvaneConfig>(&decodeConfig, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> KorvaneAPIClient::fetchEditableConfig(Context context, Cancellation cancellation,
                                                                                           ConfigRead read)
{
    // The running fetch may have been sent before a write made elsewhere, and the cached copy is
    // up to two seconds old: a fresh read sends a request of its own (whose answer is kept).
    if (read == ConfigRead::fresh)
        invalidateConfigCache();
    co_return co_await decodedConfig<KorvaneEditableConfig>(&decodeEditableConfig, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<void>> KorvaneAPIClient::saveConfig(KorvaneEditableConfig config, Context context, Cancellation cancellation)
{
    // Dropped before the request only: after a failed save the document did not change, and a
    // read that ran meanwhile may keep what it fetched.
    const QPointer<KorvaneAPIClient> self(this);
    const KorvaneAPIResult<void> result = co_await call<void>(u"/api/config?force=true"_s, "POST", config.toJson(), &decodeSaveConfig,
                                                              Invalidation::before, std::move(context), std::move(cancellation));
    if (result && self)
        invalidateConfigCache();
    co_return result;
}

QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> KorvaneAPIClient::login(QString profileName, Context context, Cancellation cancellation)
{
    co_return co_await call<KorvaneProfileAction>(actionPath(profiles, profileName, u"/login"), "POST", std::nullopt, &decodeProfileAction,
                                                  Invalidation::none, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> KorvaneAPIClient::logout(QString profileName, Context context, Cancellation cancellation)
{
    co_return co_await call<KorvaneProfileAction>(actionPath(profiles, profileName, u"/logout"), "POST", std::nullopt, &decodeProfileAction,
                                                  Invalidation::none, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<void>> KorvaneAPIClient::shutdown(Context context, Cancellation cancellation)
{
    co_return co_await call<void>(u"/api/shutdown"_s, "POST", std::nullopt, &decodeShutdown, Invalidation::none, std::move(context),
                                  std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<KorvanePathReport>> KorvaneAPIClient::diagnose(QString target, Context context, Cancellation cancellation)
{
    co_return co_await call<KorvanePathReport>(diagnosePath(target), "GET", std::nullopt, &decodePathReport, Invalidation::none,
                                               std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::fetchTunnels(Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvaneTunnel>>(tunnels.toString(), "GET", std::nullopt, &decodeTunnels, Invalidation::none,
                                                  std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::saveTunnel(QString name, std::optional<QString> originalName,
                                                                                 KorvaneEditableTunnel tunnel, Context context,
                                                                                 Cancellation cancellation)
{
    const KorvaneTunnelSaveRequest request{std::move(name), std::move(originalName), std::move(tunnel)};
    co_return co_await call<QList<KorvaneTunnel>>(tunnels.toString(), "POST", request.toJson(), &decodeTunnels,
                                                  Invalidation::beforeAndAfter, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::deleteTunnel(QString name, Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvaneTunnel>>(itemPath(tunnels, name), "DELETE", std::nullopt, &decodeTunnels,
                                                  Invalidation::beforeAndAfter, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::startTunnel(QString name, Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvaneTunnel>>(actionPath(tunnels, name, u"/start"), "POST", std::nullopt, &decodeTunnels,
                                                  Invalidation::beforeAndAfter, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::stopTunnel(QString name, Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvaneTunnel>>(actionPath(tunnels, name, u"/stop"), "POST", std::nullopt, &decodeTunnels,
                                                  Invalidation::beforeAndAfter, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::restartTunnel(QString name, Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvaneTunnel>>(actionPath(tunnels, name, u"/restart"), "POST", std::nullopt, &decodeTunnels,
                                                  Invalidation::none, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> KorvaneAPIClient::setTunnelSecret(QString name, QString password, Context context,
                                                                                      Cancellation cancellation)
{
    KorvaneJsonWriter body;
    body.put("Password", password);
    co_return co_await call<QList<KorvaneTunnel>>(actionPath(tunnels, name, u"/secret"), "POST", std::move(body).json(),
                                                  &decodeTunnels, Invalidation::none, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> KorvaneAPIClient::fetchPublications(Context context, Cancellation cancellation)
{
    co_return co_await call<QList<KorvanePublication>>(publications.toString(), "GET", std::nullopt, &decodePublications,
                                                       Invalidation::none, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> KorvaneAPIClient::savePublication(QString name, std::optional<QString> originalName,
                                                                                           KorvaneEditablePublication publication,
                                                                                           Context context, Cancellation cancellation)
{
    const KorvanePublicationSaveRequest request{std::move(name), std::move(originalName), std::move(publication)};
    co_return co_await call<QList<KorvanePublication>>(publications.toString(), "POST", request.toJson(), &decodePublications,
                                                       Invalidation::beforeAndAfter, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> KorvaneAPIClient::deletePublication(QString name, Context context,
                                                                                             Cancellation cancellation)
{
    co_return co_await call<QList<KorvanePublication>>(itemPath(publications, name), "DELETE", std::nullopt, &decodePublications,
                                                       Invalidation::beforeAndAfter, std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> KorvaneAPIClient::startPublication(QString name, Context context,
                                                                                            Cancellation cancellation)
{
    co_return co_await call<QList<KorvanePublication>>(actionPath(publications, name, u"/start"), "POST", std::nullopt,
                                                       &decodePublications, Invalidation::beforeAndAfter, std::move(context),
                                                       std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> KorvaneAPIClient::stopPublication(QString name, Context context,
                                                                                           Cancellation cancellation)
{
    co_return co_await call<QList<KorvanePublication>>(actionPath(publications, name, u"/stop"), "POST", std::nullopt,
                                                       &decodePublications, Invalidation::beforeAndAfter, std::move(context),
                                                       std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> KorvaneAPIClient::restartPublication(QString name, Context context,
                                                                                              Cancellation cancellation)
{
    co_return co_await call<QList<KorvanePublication>>(actionPath(publications, name, u"/restart"), "POST", std::nullopt,
                                                       &decodePublications, Invalidation::none, std::move(context),
                                                       std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<KorvaneEnvironment>> KorvaneAPIClient::fetchEnvironment(Context context, Cancellation cancellation)
{
    co_return co_await call<KorvaneEnvironment>(u"/api/environment"_s, "GET", std::nullopt, &decodeEnvironment, Invalidation::none,
                                                std::move(context), std::move(cancellation));
}

QCoro::Task<KorvaneAPIResult<KorvaneFeedbackResult>> KorvaneAPIClient::submitFeedback(QString message, QString kind, QString contact,
                                                                                      Context context, Cancellation cancellation)
{
    KorvaneJsonWriter body;
    body.put("message", message)
        .put("kind", kind)
        .put("contact", contact)
        .put("appVersion", KorvaneAppVersion::current().version)
        .put("os", KorvaneOSVersion::current().text());
    co_return co_await call<KorvaneFeedbackResult>(u"/api/feedback"_s, "POST", std::move(body).json(), &decodeFeedbackResult,
                                                   Invalidation::none, std::move(context), std::move(cancellation));
}

#include "moc_KorvaneAPIClient.cpp"
