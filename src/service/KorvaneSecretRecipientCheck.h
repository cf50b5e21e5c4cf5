#pragma once

#include "KorvaneAPIFailure.h"
#include "KorvaneCancellationToken.h"

#include <QCoro/QCoroTask>

#include <optional>

// Whether what listens on the service's address now may be sent the control token or a tunnel
// password. The control API client asks before it sends any request that carries either (every
// write), and sends it only when the answer is nothing; otherwise the request fails, unsent, with
// the failure given. The store answers from who holds the listening socket (its verdict is kept
// per socket, so asking costs a read of the socket tables and of one process's descriptors).
class KorvaneSecretRecipientCheck {
public:
    virtual ~KorvaneSecretRecipientCheck() = default;

    // Nothing when the listener is the service as it is now; else why the request is not sent
    // (a cancelled call, nothing listening, or a listener that is not the service).
    virtual QCoro::Task<std::optional<KorvaneAPIFailure>> refusal(KorvaneCancellationToken cancellation) = 0;
};
