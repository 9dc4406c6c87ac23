#pragma once

// The emulated families, made by kind: Device::create picks a family's maker,
// each kind's file holds its makers and classes. Internal to the library:
// nothing here is exported.
//
//   scratchpaddevices.cpp  memory behind a 32-byte scratchpad: DS1992 (08),
//                          DS1993 (06), DS1995 (0A), DS1996 (0C) NV RAM and the
//                          DS1973 (23) EEPROM
//   counterdevices.cpp     scratchpad RAM with write-cycle counters:
//                          DS1963L (1A), DS2423 (1D)
//   epromdevices.cpp       add-only EPROM: DS1982 (09), DS1985 (0B), DS1986 (0F)
//   appregisterdevices.cpp EEPROM with application register: DS1971 (14)
//   readonlydevices.cpp    the ROM only: DS1990A (01), the adapter's identity
//                          chip (81) and any family not emulated

#include "device.h"

#include <cstdint>
#include <memory>

namespace onewire::sim {

std::unique_ptr<Device> makeNvRamDevice(DeviceImage image);
std::unique_ptr<Device> makeDs1973Device(DeviceImage image);
std::unique_ptr<Device> makeDs1963LDevice(DeviceImage image);
std::unique_ptr<Device> makeDs2423Device(DeviceImage image);
std::unique_ptr<Device> makeEpromDevice(DeviceImage image);
std::unique_ptr<Device> makeDs1971Device(DeviceImage image);
std::unique_ptr<Device> makeRomOnlyDevice(DeviceImage image);

// A 32-byte scratchpad with target address TA1, TA2 and the ending
// offset/data status E/S (bit 7 AA authorisation accepted, bit 6 OF overflow
// on the DS199x, bit 5 PF partial byte, bits 0-4 the ending offset), and the
// memory behind it: Write Scratchpad (0Fh), Read Scratchpad (AAh), Copy
// Scratchpad (55h or the part's own code) and Read Memory (F0h). The parts
// with counters build on it (counterdevices.cpp).
class ScratchpadDevice : public Device
{
public:
    struct Config
    {
        uint8_t copyCommand = 0x55;
        bool crc = false;          // CRC-16 after a write to the scratchpad's end (DS1963L, DS2423)
        bool overflowFlag = false; // OF flag (DS199x)
        bool partialBlocksCopy = false;
        uint8_t copyAnswer = 0x00; // sent after a copy until reset: 0s (DS199x) or AAh
        int programMs = 0;         // EEPROM programming time (DS1973)
        uint16_t addressMask = 0xFFFF; // address bits the memory has (DS1963L: T8:T0)
        // The target address registers keep only those bits: the others are
        // set to 0 as they are shifted in (DS1963L).
        bool maskedTargetAddress = false;
        bool readSetsAddress = true;   // Read Memory loads TA1, TA2 with the address given
    };

    ScratchpadDevice(DeviceImage image, Config config) : Device(std::move(image)), m_cfg(config) {}

protected:
    Dialogue function(uint8_t command) override;
    void partialByte() override;

    // A memory function command beyond the scratchpad's four.
    virtual Dialogue otherFunction(uint8_t command);
    // A copy of the scratchpad into the page went into the memory.
    virtual void copied(int page) { (void)page; }

    const Config &config() const { return m_cfg; }
    int memorySize() const { return m_image.memory.size(); }
    uint8_t mem(int at) const { return static_cast<uint8_t>(m_image.memory.at(at)); }

private:
    uint8_t pad(int at) const { return static_cast<uint8_t>(m_image.scratchpad.at(at)); }
    // TA1, TA2 as the target address registers take them.
    uint16_t targetAddress(uint8_t ta1, uint8_t ta2) const;

    Dialogue writeScratchpad();
    Dialogue readScratchpad();
    Dialogue copyScratchpad();
    Dialogue readMemory();

    Config m_cfg;
    bool m_writing = false;
};

} // namespace onewire::sim
