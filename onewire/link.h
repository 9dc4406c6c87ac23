#pragma once

#include "onewire_export.h"

namespace onewire {

// The 1-Wire link beneath the driver operations: what an adapter does on the
// bus. Every driver operation is built from these. Results below 0 mean that
// the link itself failed.
class ONEWIRE_EXPORT Link
{
public:
    virtual ~Link();

    // Reset pulse and presence detect: 1 some device answered with a presence
    // pulse, 0 none did.
    virtual int reset() = 0;
    // One time slot: the master writes bit (1 is also the read slot) and gets
    // the level the bus had, the wired AND of the master and every device.
    virtual int touchBit(int bit) = 0;
    // Eight time slots, least significant bit first; the byte the bus had.
    virtual int touchByte(int byte);
    // Holds the line high through the strong pull-up for ms milliseconds, as
    // EEPROM programming needs; 1 done.
    virtual int strongPullup(int ms) = 0;
    // The EPROM program pulse (12 V on the line for 480 us); 1 given, 0 the
    // adapter cannot give one.
    virtual int programPulse() = 0;
};

} // namespace onewire
