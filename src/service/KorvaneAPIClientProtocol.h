#pragma once

#include "KorvaneAPIFailure.h"
#include "KorvaneCancellationToken.h"
#include "KorvaneDiagnosticOperationContext.h"
#include "KorvaneEnvironment.h"
#include "KorvaneFeedbackResult.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

// Every call the application makes to the local service, so that the store can hold the real
// client or a fake. Each operation takes the caller's operation context (its correlation id) and
// its cancellation token; cancelling the token abandons the call, which then fails as cancelled.
//
// All operations but healthCheck fail with a KorvaneAPIFailure: cancelled, the service
// unreachable, the service's refusal with its reason, an answer it could not understand, or an
// answer that is not the record expected. Results are returned, never thrown.
class KorvaneAPIClientProtocol {
public:
    using Context = KorvaneDiagnosticOperationContext;
    using Cancellation = KorvaneCancellationToken;

    virtual ~KorvaneAPIClientProtocol() = default;

    // True only for a 2xx answer to GET "/api/health"; never fails.
    virtual QCoro::Task<bool> healthCheck(Context context, Cancellation cancellation) = 0;

    virtual QCoro::Task<KorvaneAPIResult<void>> shutdown(Context context, Cancellation cancellation) = 0;

    virtual QCoro::Task<KorvaneAPIResult<KorvaneEnvironment>> fetchEnvironment(Context context, Cancellation cancellation) = 0;
};
