#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The register's check of the 1-Wire port at start.

// Probes one port of the adapter (port type 1) through the driver: a session,
// the adapter's set-up, the first device and then every next device to the
// end of the search. 0 or 1 means that the port works: a search that walks
// every device ends with 0. A port that is busy gives -123, any other failure
// the driver's result. Only the low 16 bits of the port number reach the
// driver.
int32_t SprawdzPortKlucza(int32_t port);

// Whether a probe's result means a working port: the result read as an
// unsigned 32-bit number is below 2 (0 or 1).
constexpr bool portWorks(int32_t result)
{
    return static_cast<uint32_t>(result) < 2u;
}

// What the port check shows to the user.
class KeyPortUi
{
public:
    virtual ~KeyPortUi() = default;
    // The warning box with the text and help context.
    virtual void PokazOstrzezenie(const QString &text, int helpContext) = 0;
};

using PortProbe = std::function<int32_t(int32_t port)>;

// The warning when no port works, naming the port kept in the settings.
QString keyPortWarning(int32_t storedPort);

// The port check at start: the port kept as PortNum of the port settings (-1
// when none is kept) is probed; when it does not work, ports 1 to 20 are
// probed in turn and the first that works is written as PortNum. When none
// works the user is warned (help context 0) and nothing is written. Returns
// the working port, or nothing.
std::optional<int32_t> checkKeyPort(KeyPortUi &ui, const PortProbe &probe = SprawdzPortKlucza);
