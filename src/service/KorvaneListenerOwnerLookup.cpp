#include "KorvaneListenerOwnerLookup.h"

#include "KorvaneBackground.h"
#include "KorvaneSocketTable.h"

#include <algorithm>

namespace {

class SystemListenerOwnerLookup final : public KorvaneListenerOwnerLookup {
public:
    QCoro::Task<std::optional<QList<KorvaneListenerOwner>>> listenerOwners(QString listenAddress) override
    {
        auto look = [listenAddress] () -> std::optional<QList<KorvaneListenerOwner>> {
            const auto sockets = KorvaneSocketTable().listenersFor(listenAddress);
            if (!sockets)
                return std::nullopt;
            QList<KorvaneListenerOwner> owners;
            for (const KorvaneListeningSocket& socket : *sockets) {
                if (std::any_of(owners.cbegin(), owners.cend(),
                                [&socket](const KorvaneListenerOwner& owner) { return owner.uid == socket.uid; }))
                    continue;
                owners.append({socket.uid, KorvaneSocketTable::userName(socket.uid).value_or(QString())});
            }
            return owners;
        };
        co_return co_await KorvaneBackground::run(std::move(look));
    }
};

} // namespace

std::shared_ptr<KorvaneListenerOwnerLookup> KorvaneListenerOwnerLookup::system()
{
    static const auto lookup = std::make_shared<SystemListenerOwnerLookup>();
    return lookup;
}
