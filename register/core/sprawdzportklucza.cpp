#include "sprawdzportklucza.h"

#include "portsettings.h"
#include "tmex.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

constexpr int32_t kPortBusy = -123;
constexpr int16_t kPortType = 1;
constexpr std::size_t kStateBufferSize = 15360;
constexpr int32_t kFirstScannedPort = 1;
constexpr int32_t kLastScannedPort = 20;

} // namespace

int32_t SprawdzPortKlucza(int32_t port)
{
    // The driver keeps its search position here; what the buffer holds
    // before the search does not matter.
    const auto state = std::make_unique_for_overwrite<unsigned char[]>(kStateBufferSize);
    const int32_t handle = TMExtendedStartSession(static_cast<int16_t>(port), kPortType, nullptr);
    if (handle <= 0)
        return handle == 0 ? kPortBusy : handle;

    int32_t result = TMSetup(handle);
    if (result == 1) {
        result = TMFirst(handle, state.get());
        if (result == 1) {
            int16_t rom[8] = {};
            result = TMRom(handle, state.get(), rom);
            if (result == 1) {
                // Every further device to the end of the search; the ROM
                // numbers read are not used.
                for (;;) {
                    result = TMNext(handle, state.get());
                    if (result != 1)
                        break;
                    std::fill(std::begin(rom), std::end(rom), int16_t(0));
                    TMRom(handle, state.get(), rom);
                }
            }
        }
    }
    TMEndSession(handle);
    return result;
}

QString keyPortWarning(int32_t storedPort)
{
    return QStringLiteral("Błąd komunikacji z kluczem przez port COM") + QString::number(storedPort)
        + QLatin1Char('.');
}

std::optional<int32_t> checkKeyPort(KeyPortUi &ui, const PortProbe &probe)
{
    const int32_t stored = portsettings::ReadRegDWord(QStringLiteral("PortNum"), -1);
    if (portWorks(probe(stored)))
        return stored;
    for (int32_t port = kFirstScannedPort; port <= kLastScannedPort; ++port) {
        if (portWorks(probe(port))) {
            portsettings::WriteRegDWord(QStringLiteral("PortNum"), port);
            return port;
        }
    }
    ui.PokazOstrzezenie(keyPortWarning(stored), 0);
    return std::nullopt;
}
