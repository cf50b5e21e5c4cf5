#pragma once

#include "KorvaneAPIFailure.h"
#include "KorvaneCancellationToken.h"
#include "KorvaneConfig.h"
#include "KorvaneDiagnosticOperationContext.h"
#include "KorvaneEditableConfig.h"
#include "KorvaneEnvironment.h"
#include "KorvaneFeedbackResult.h"
#include "KorvanePathReport.h"
#include "KorvaneProfile.h"
#include "KorvanePublication.h"
#include "KorvaneTunnel.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class KorvaneSecretRecipientCheck;

// Every call the application makes to the local service, so that the store can hold the real
// client or a fake. Each operation takes the caller's operation context (its correlation id) and
// its cancellation token; cancelling the token abandons the call, which then fails as cancelled.
//
// All operations but healthCheck fail with a KorvaneAPIFailure: cancelled, the service
// unreachable, the service's refusal with its reason, an answer it could not understand, an
// answer that is not the record expected, or a request that could not be built. Results are
// returned, never thrown. Every tunnel and publication operation answers with the service's
// whole list after the change.
class KorvaneAPIClientProtocol {
public:
    using Context = KorvaneDiagnosticOperationContext;
    using Cancellation = KorvaneCancellationToken;

    virtual ~KorvaneAPIClientProtocol() = default;

    // What every request that carries the control token or a tunnel password (every write) asks
    // before it is sent: refused, it fails unsent with the check's failure. None: sent unchecked.
    virtual void setSecretRecipientCheck(std::shared_ptr<KorvaneSecretRecipientCheck> check) = 0;
    // What listens may be another service process than the one the control token was read for
    // (the store has just taken a service for running again: started, restarted or found): the
    // next write reads the token file again, and so carries the token that service wrote.
    virtual void forgetControlToken() = 0;

    // True only for a 2xx answer to GET "/api/health"; never fails.
    virtual QCoro::Task<bool> healthCheck(Context context, Cancellation cancellation) = 0;

    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneProfile>>> fetchProfiles(Context context, Cancellation cancellation) = 0;
    // The configuration document, read as router status and as the editable document. Both come
    // from the same short-lived cache, so reading both at once costs one request.
    virtual QCoro::Task<KorvaneAPIResult<KorvaneConfig>> fetchConfig(Context context, Cancellation cancellation) = 0;
    // How a read of the editable document may be answered: from that cache (a read for display),
    // or only by a request sent now (the read a write starts from, which must not miss a write
    // made elsewhere since the cached copy was fetched).
    enum class ConfigRead { cached, fresh };
    virtual QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> fetchEditableConfig(Context context, Cancellation cancellation,
                                                                                     ConfigRead read = ConfigRead::cached) = 0;
    virtual QCoro::Task<KorvaneAPIResult<void>> saveConfig(KorvaneEditableConfig config, Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> login(QString profileName, Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> logout(QString profileName, Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<void>> shutdown(Context context, Cancellation cancellation) = 0;
    // The route report for a host name or URL; the target is sent as it is given.
    virtual QCoro::Task<KorvaneAPIResult<KorvanePathReport>> diagnose(QString target, Context context, Cancellation cancellation) = 0;

    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> fetchTunnels(Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> saveTunnel(QString name, std::optional<QString> originalName,
                                                                           KorvaneEditableTunnel tunnel, Context context,
                                                                           Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> deleteTunnel(QString name, Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> startTunnel(QString name, Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> stopTunnel(QString name, Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> restartTunnel(QString name, Context context, Cancellation cancellation) = 0;
    // Hands the service a tunnel's SSH password; answers with the list once the service has it.
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> setTunnelSecret(QString name, QString password, Context context,
                                                                                Cancellation cancellation) = 0;

    virtual QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> fetchPublications(Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> savePublication(QString name, std::optional<QString> originalName,
                                                                                     KorvaneEditablePublication publication,
                                                                                     Context context, Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> deletePublication(QString name, Context context,
                                                                                       Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> startPublication(QString name, Context context,
                                                                                      Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> stopPublication(QString name, Context context,
                                                                                     Cancellation cancellation) = 0;
    virtual QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> restartPublication(QString name, Context context,
                                                                                        Cancellation cancellation) = 0;

    virtual QCoro::Task<KorvaneAPIResult<KorvaneEnvironment>> fetchEnvironment(Context context, Cancellation cancellation) = 0;
    // Sends the user's feedback with this build's version and the system's name and version.
    virtual QCoro::Task<KorvaneAPIResult<KorvaneFeedbackResult>> submitFeedback(QString message, QString kind, QString contact,
                                                                                Context context, Cancellation cancellation) = 0;
};
