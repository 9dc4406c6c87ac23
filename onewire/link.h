#pragma once

#include "onewire_export.h"

#include <QString>

#include <array>
#include <cstdint>

namespace onewire {

// The 1-Wire link beneath the driver operations: what an adapter does on the
// bus. Every driver operation is built from these. Results below 0 mean that
// the link itself failed (one of the Link::Failure values).
class ONEWIRE_EXPORT Link
{
public:
    enum Failure {
        Failed = -1,  // the adapter gave no answer, a wrong one, or is gone
        Shorted = -2, // the reset found the bus held low
    };

    virtual ~Link();

    // Reset pulse and presence detect: 1 some device answered with a presence
    // pulse, 0 none did.
    virtual int reset() = 0;
    // One time slot: the master writes bit (1 is also the read slot) and gets
    // the level the bus had, the wired AND of the master and every device.
    virtual int touchBit(int bit) = 0;
    // Eight time slots, least significant bit first; the byte the bus had.
    virtual int touchByte(int byte);
    // touchByte for count bytes in turn, each replaced by the byte read back;
    // 0 done, below 0 the link failed (the bytes are then undefined).
    virtual int touchBlock(uint8_t *bytes, int count);
    // One pass of the ROM search after a reset: the Search ROM command
    // (F0h), then for each of the 64 bits the bit and its complement are read
    // and a direction written: where devices differ, the bit of choose (bit
    // n of byte n / 8); where they agree, their bit; where nobody answers, 1.
    // rom gets the directions taken, discrepancies a 1 for each bit where the
    // two reads were equal (devices differ, or nobody answered). 0 done.
    virtual int searchPass(const std::array<uint8_t, 8> &choose, std::array<uint8_t, 8> &rom,
                           std::array<uint8_t, 8> &discrepancies);
    // Holds the line high through the strong pull-up for ms milliseconds, as
    // EEPROM programming needs; 1 done.
    virtual int strongPullup(int ms) = 0;
    // touchByte whose last time slot is followed at once by the strong
    // pull-up for ms milliseconds, the line never left on the weak pull-up
    // in between, as an EEPROM copy that starts with the byte's last bit
    // needs; the byte the bus had, below 0 the link failed. This one gives
    // the byte, then the pull-up (a link with no gap of its own between them).
    virtual int touchBytePullup(int byte, int ms);
    // The EPROM program pulse (12 V on the line for 480 us); 1 given, 0 the
    // adapter cannot give one.
    virtual int programPulse() = 0;
};

// An adapter as a driver session holds it: the link, and what the adapter
// does beyond time slots.
class ONEWIRE_EXPORT Adapter : public Link
{
public:
    // Detects and configures the adapter (TMSetup): 1 ready, 2 ready but
    // the bus is shorted, 0 the adapter did not answer as it should.
    virtual int setup() = 0;
    // The end of the session: programming under way completes, the adapter
    // is left in its resting state. The port is let go when the adapter is
    // destroyed.
    virtual void endSession() = 0;
    // What the adapter is, for people: "DS2480B on /dev/ttyUSB0".
    virtual QString description() const = 0;
};

} // namespace onewire
