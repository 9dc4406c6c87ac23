#include "families.h"

// EEPROM with application register: DS1971 (14, DS2430A). Write Scratchpad
// 0Fh, Read Scratchpad AAh, Copy Scratchpad 55h (validation key A5h), Read
// Memory F0h, Write Application Register 99h, Read Status Register 66h
// (validation key 00h), Read Application Register C3h, Copy and Lock
// Application Register 5Ah (validation key A5h). The DS1973 EEPROM has no
// application register: its 512 bytes sit behind the scratchpad device of
// scratchpaddevices.cpp.

namespace onewire::sim {

namespace {

// DS1971 (DS2430A): 32 bytes of EEPROM with a 32-byte scratchpad addressed by
// one byte, and a one-time-programmable 8-byte application register with its
// own scratchpad. Copies need the line held high for tPROG (10 ms).
class AppRegisterDevice : public Device
{
public:
    using Device::Device;
    static constexpr int kProgramMs = 10;

protected:
    Dialogue function(uint8_t command) override
    {
        switch (command) {
        case 0x0F:
            return writeScratchpad();
        case 0xAA:
            return readScratchpad();
        case 0x55:
            return copyScratchpad();
        case 0xF0:
            return readMemory();
        case 0x99:
            return writeRegister();
        case 0x66:
            return readStatus();
        case 0xC3:
            return readRegister();
        case 0x5A:
            return copyAndLock();
        }
        return Device::function(command);
    }

private:
    Dialogue writeScratchpad()
    {
        const uint8_t start = co_await receive();
        int address = start & 0x1F;
        for (;;) {
            const uint8_t b = co_await receive();
            m_image.scratchpad[address] = static_cast<char>(b);
            markVolatile();
            address = (address + 1) & 0x1F;
        }
    }

    Dialogue readScratchpad()
    {
        const uint8_t start = co_await receive();
        int address = start & 0x1F;
        for (;;) {
            co_await send(static_cast<uint8_t>(m_image.scratchpad.at(address)));
            address = (address + 1) & 0x1F;
        }
    }

    Dialogue copyScratchpad()
    {
        const uint8_t key = co_await receive();
        if (key != 0xA5)
            co_return;
        startProgramming(kProgramMs, [this] {
            m_image.memory = m_image.scratchpad;
            markStored();
        });
    }

    Dialogue readMemory()
    {
        // The whole data memory goes to the scratchpad first.
        m_image.scratchpad = m_image.memory;
        markVolatile();
        const uint8_t start = co_await receive();
        int address = start & 0x1F;
        for (;;) {
            co_await send(static_cast<uint8_t>(m_image.scratchpad.at(address)));
            address = (address + 1) & 0x1F;
        }
    }

    Dialogue writeRegister()
    {
        const uint8_t start = co_await receive();
        int address = start & 0x07;
        for (;;) {
            const uint8_t b = co_await receive();
            if (!m_image.registerLocked) {
                m_image.regScratchpad[address] = static_cast<char>(b);
                markVolatile();
            }
            address = (address + 1) & 0x07;
        }
    }

    Dialogue readStatus()
    {
        const uint8_t key = co_await receive();
        if (key != 0x00)
            co_return;
        for (;;) {
            const uint8_t status = m_image.registerLocked ? 0xFC : 0xFF;
            co_await send(status);
        }
    }

    Dialogue readRegister()
    {
        const uint8_t start = co_await receive();
        int address = start & 0x07;
        for (;;) {
            const QByteArray &source = m_image.registerLocked ? m_image.reg : m_image.regScratchpad;
            co_await send(static_cast<uint8_t>(source.at(address)));
            address = (address + 1) & 0x07;
        }
    }

    Dialogue copyAndLock()
    {
        const uint8_t key = co_await receive();
        if (key != 0xA5 || m_image.registerLocked)
            co_return;
        startProgramming(kProgramMs, [this] {
            m_image.reg = m_image.regScratchpad;
            m_image.registerLocked = true;
            markStored();
        });
    }
};

} // namespace

std::unique_ptr<Device> makeDs1971Device(DeviceImage image)
{
    return std::make_unique<AppRegisterDevice>(std::move(image));
}

} // namespace onewire::sim
