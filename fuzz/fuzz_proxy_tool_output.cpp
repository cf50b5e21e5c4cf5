// What the system proxy tools print (the service order, the active interfaces, one service's
// automatic-proxy setting, the list of all services). The first byte of the input chooses the
// parser; for the active-service choice the rest holds both outputs, split at the first NUL.

#include "KorvaneFuzz.h"
#include "KorvanePACController.h"
#include "KorvaneText.h"

namespace {

void checkNames(const QStringList& names)
{
    for (const QString& name : names)
        KORVANE_FUZZ_CHECK(name == KorvaneText::trimmed(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest = KorvaneFuzz::bytes(data + 1, size - 1);
    const QString output = QString::fromUtf8(rest);

    switch (static_cast<std::uint8_t>(data[0] - '0') % 5) {
    case 0:
        for (const KorvaneNetworkService& service : KorvanePACController::orderedNetworkServices(output)) {
            KORVANE_FUZZ_CHECK(service.name == KorvaneText::trimmed(service.name));
            if (service.device)
                KORVANE_FUZZ_CHECK(!service.device->isEmpty());
        }
        break;
    case 1: {
        const QStringList devices = KorvanePACController::activeDevices(output);
        checkNames(devices);
        KORVANE_FUZZ_CHECK(!devices.contains(QString()));
        KORVANE_FUZZ_CHECK(devices.size() == QSet<QString>(devices.cbegin(), devices.cend()).size());
        break;
    }
    case 2: {
        const qsizetype split = rest.indexOf('\0');
        const QString order = QString::fromUtf8(split < 0 ? rest : rest.first(split));
        const QString nwi = split < 0 ? QString() : QString::fromUtf8(rest.sliced(split + 1));
        const QStringList names = KorvanePACController::activeServiceNames(order, nwi);
        // Only services the order listed can be chosen.
        QStringList listed;
        for (const KorvaneNetworkService& service : KorvanePACController::orderedNetworkServices(order))
            listed.append(service.name);
        for (const QString& name : names)
            KORVANE_FUZZ_CHECK(listed.contains(name));
        break;
    }
    case 3: {
        const KorvaneAutoProxySettings settings = KorvanePACController::autoProxySettings(output);
        KORVANE_FUZZ_CHECK(settings.url == KorvaneText::trimmed(settings.url));
        break;
    }
    case 4:
        checkNames(KorvanePACController::networkServiceNames(output));
        break;
    }
    return 0;
}
