/*
 * Awaits a router restart or a refresh, as the store chooses.
 */
#include "KorvaneStatusAction.h"

#include "KorvaneStore.h"

namespace KorvaneStatusAction {

QCoro::Task<> run(QPointer<KorvaneStore> store)
{
    if (!store)
        co_return;
    if (store->statusActionRestartsService())
        co_await store->restartRouterForPendingChangesAsync();
    else
        co_await store->refresh();
}

void start(KorvaneStore* store)
{
    // The task can be dropped: QCoro coroutines start eagerly and outlive their Task object.
    run(QPointer<KorvaneStore>(store));
}

} // namespace KorvaneStatusAction
