#include "families.h"

// The ROM only: DS1990A (01) and the adapter's identity chip (81, DS1420), and
// any family not emulated. They answer Read ROM 33h (the DS1990A also its
// older code 0Fh, in Device's ROM layer), Match ROM 55h, Search ROM F0h and
// Skip ROM CCh, and have no memory function commands: after the ROM command
// they send ones until the next reset.

namespace onewire::sim {

std::unique_ptr<Device> makeRomOnlyDevice(DeviceImage image)
{
    return std::make_unique<Device>(std::move(image));
}

} // namespace onewire::sim
