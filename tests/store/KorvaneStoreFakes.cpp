#include "KorvaneStoreFakes.h"

namespace KorvaneStoreFakes {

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

} // namespace KorvaneStoreFakes
