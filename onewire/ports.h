#pragma once

#include "link.h"
#include "onewire_export.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace onewire {

// An adapter opened for a session, or why none was.
struct PortOpening
{
    // 1 opened; 0 the port is held by another session; below 0 a TMEX error
    // code (tmex.h).
    int32_t result = 0;
    std::unique_ptr<Adapter> adapter;
};

// Opens the adapter behind a port of the driver's configuration, holding the
// port for this session alone (across processes too). The port's path leads
// to a folder: the simulated network kept there (sim::SimulatedNetwork); to
// anything else: a serial device with a DS2480B adapter on it (Ds2480bLink).
ONEWIRE_EXPORT PortOpening openPort(const QString &path);

} // namespace onewire
