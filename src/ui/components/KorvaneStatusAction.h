#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>

class KorvaneStore;

// The status action shared by the service-error banner and the popover header's status button:
// when the store says the action restarts the service, the router restart; otherwise a refresh.
// Nothing is reported here: progress and outcome show in the store's published state.
namespace KorvaneStatusAction {

// Reads the store's choice when it runs, then awaits the operation. Ends at once without a store.
QCoro::Task<> run(QPointer<KorvaneStore> store);
// Starts run() and returns at once.
void start(KorvaneStore* store);

} // namespace KorvaneStatusAction
