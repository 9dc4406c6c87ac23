#pragma once

#include "ports.h"

#include <QString>

namespace onewire::sim {

// A session on a simulated network's folder: the folder's lock file
// "<folder>/.session.lock" held with flock, the network kept for the life of
// the process (one per folder, so its devices' state carries from session to
// session), and the network's faults for session starts and TMSetup.
PortOpening openSimulatedPort(const QString &canonicalFolder);

} // namespace onewire::sim
