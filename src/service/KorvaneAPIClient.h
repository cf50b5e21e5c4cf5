#pragma once

#include "KorvaneAPIClientProtocol.h"
#include "KorvaneBroadcast.h"
#include "KorvaneDiagnosticSession.h"
#include "KorvaneMonotonicClock.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class KorvaneHttpClient;
class KorvaneSecretRecipientCheck;
struct stat;

// The raw body of a 2xx answer. (The bytes are wrapped because GCC 12 cannot co_await a
// QCoro::Task of std::expected<QByteArray, ...>: QByteArray converts from nullptr, and QCoro's
// handle checks then send std::expected's comparison into endless recursion.)
struct KorvaneAPIBytes {
    QByteArray data;
};

struct KorvaneAPIClientOptions {
    // How long one exchange may take before the service counts as unreachable.
    std::chrono::milliseconds requestTimeout{12000};
    std::chrono::milliseconds healthCheckTimeout{2000};
    // Answers larger than this are abandoned instead of being held in memory.
    qint64 maximumAnswerSize = 64 * 1024 * 1024;
    // The clock the configuration cache ages on.
    std::shared_ptr<KorvaneMonotonicClock> clock = KorvaneMonotonicClock::system();
    // The local port connections are made from; 0 lets the system choose (see KorvaneHttpClient).
    quint16 localPort = 0;
};

// The control API client: one object per process, on the main thread, that every call to the
// local service goes through.
//
// Each request carries the session id, the call's correlation id and its attempt number; writes
// (anything but GET and HEAD) also carry the control token, read from
// $XDG_DATA_HOME/Korvane/control.token by the first write and kept. It is read again by the next
// write when the file is no longer the one it was read from (another file renamed into its place,
// or the file written since: told by its device, inode, size and modification time, without
// reading it), after forgetControlToken(), and after the service refused a write with 403, which
// is then sent once more. Each start of the service writes a new token, so the first write to a
// new service carries that one instead of being refused. Before each time a write is sent, the
// secret recipient check (when one is set) is asked: a write it refuses fails unsent, so neither
// the token nor a tunnel password reaches a listener that is not the service. Requests go
// straight to the service: no proxy, no redirects, and a time-out of our own that reports the
// service as unreachable (unlike a cancellation, which reports the caller's choice), except for
// a write that had gone out: the service may have carried that out, and the call fails as
// `noAnswer`. So does a write whose connection broke after the request went out (the service
// closed it, or died, before it answered), and one answered with bytes that are not HTTP; one
// that never went out (the connection was refused, or met itself) is an unreachable service.
//
// The configuration document is cached for 2 s and fetched once for all concurrent readers;
// writes that change it drop the cache.
class KorvaneAPIClient final : public QObject, public KorvaneAPIClientProtocol {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds configCacheLifetime{2000};

    KorvaneAPIClient(const QUrl& baseURL, const KorvaneDiagnosticSession& diagnostics,
                     KorvaneAPIClientOptions options = {}, QObject* parent = nullptr);
    ~KorvaneAPIClient() override;

    const QUrl& baseURL() const { return m_baseURL; }
    const KorvaneDiagnosticSession& diagnostics() const { return m_diagnostics; }

    void setSecretRecipientCheck(std::shared_ptr<KorvaneSecretRecipientCheck> check) override;
    void forgetControlToken() override;

    QCoro::Task<bool> healthCheck(Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneProfile>>> fetchProfiles(Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneConfig>> fetchConfig(Context context, Cancellation cancellation) override;
    // A fresh read drops the cached copy and the fetch running, and fetches anew; readers that
    // come while it runs share it.
    QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> fetchEditableConfig(Context context, Cancellation cancellation,
                                                                             ConfigRead read = ConfigRead::cached) override;
    QCoro::Task<KorvaneAPIResult<void>> saveConfig(KorvaneEditableConfig config, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> login(QString profileName, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> logout(QString profileName, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<void>> shutdown(Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvanePathReport>> diagnose(QString target, Context context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> fetchTunnels(Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> saveTunnel(QString name, std::optional<QString> originalName,
                                                                   KorvaneEditableTunnel tunnel, Context context,
                                                                   Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> deleteTunnel(QString name, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> startTunnel(QString name, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> stopTunnel(QString name, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> restartTunnel(QString name, Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> setTunnelSecret(QString name, QString password, Context context,
                                                                        Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> fetchPublications(Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> savePublication(QString name, std::optional<QString> originalName,
                                                                             KorvaneEditablePublication publication,
                                                                             Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> deletePublication(QString name, Context context,
                                                                               Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> startPublication(QString name, Context context,
                                                                              Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> stopPublication(QString name, Context context,
                                                                             Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> restartPublication(QString name, Context context,
                                                                                Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<KorvaneEnvironment>> fetchEnvironment(Context context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneFeedbackResult>> submitFeedback(QString message, QString kind, QString contact,
                                                                        Context context, Cancellation cancellation) override;

    // The pipeline under every operation: sends one request (and its single 403 retry for a
    // write) and returns the 2xx answer body unchanged, possibly empty. `path` starts with "/"
    // and is already encoded.
    QCoro::Task<KorvaneAPIResult<KorvaneAPIBytes>> requestData(QString path, QByteArray method, std::optional<QByteArray> body,
                                                           Context context, Cancellation cancellation);

    // The configuration document's bytes, through the cache and the shared fetch.
    QCoro::Task<KorvaneAPIResult<KorvaneAPIBytes>> configData(Context context, Cancellation cancellation);

    // Drops the cached document and forgets the running fetch (which is not cancelled: whoever
    // waits for it still gets its result, but it no longer fills the cache).
    void invalidateConfigCache();

private:
    struct CachedConfig {
        QByteArray data;
        KorvaneMonotonicClock::Instant fetchedAt;
    };
    using ConfigFetch = KorvaneBroadcast<KorvaneAPIResult<KorvaneAPIBytes>>;

    template <typename T>
    using Decoder = KorvaneAPIResult<T> (*)(const QByteArray&);

    // Whether an operation drops the configuration cache after its request as well as before.
    enum class Invalidation { none, before, beforeAndAfter };

    // One operation: optionally drops the cache, sends the request and decodes its answer. A
    // missing path (a name that addresses no item) fails before anything is sent.
    template <typename T>
    QCoro::Task<KorvaneAPIResult<T>> call(std::optional<QString> path, QByteArray method, std::optional<KorvaneJson> body,
                                          Decoder<T> decode, Invalidation invalidation, Context context, Cancellation cancellation);
    template <typename T>
    QCoro::Task<KorvaneAPIResult<T>> decodedConfig(Decoder<T> decode, Context context, Cancellation cancellation);

    QCoro::Task<> runConfigFetch(ConfigFetch fetch, quint64 epoch, Context context);

    // The token file as the cached token was read from it: another file in its place, or the
    // file written since, differs in one of these.
    struct ControlTokenFile {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const ControlTokenFile&) const = default;
    };
    static ControlTokenFile controlTokenFileOf(const struct ::stat& info);

    std::optional<QUrl> resolve(const QString& path) const;
    std::optional<QByteArray> controlToken();
    // Whether the token file is no longer the one the cached token was read from: another file in
    // its place, or the file written since. Nothing there (or nothing that can be looked at) is no
    // sign of a new token.
    bool controlTokenFileChanged();
    const std::optional<QString>& controlTokenPath();

    QUrl m_baseURL;
    KorvaneDiagnosticSession m_diagnostics;
    KorvaneAPIClientOptions m_options;
    // Shared with the requests in flight, which may outlive the client by a turn.
    std::shared_ptr<KorvaneHttpClient> m_http;
    // Cancelled when the client goes away; every request in flight also listens to it.
    KorvaneCancellationToken m_lifetime;

    std::shared_ptr<KorvaneSecretRecipientCheck> m_recipientCheck;

    std::optional<QString> m_cachedControlToken;
    std::optional<ControlTokenFile> m_cachedControlTokenFile;
    std::optional<std::optional<QString>> m_controlTokenPath;

    std::optional<CachedConfig> m_cachedConfig;
    std::optional<ConfigFetch> m_inFlightConfigFetch;
    quint64 m_configEpoch = 0;
};
