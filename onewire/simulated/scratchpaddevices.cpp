#include "families.h"

#include "crc.h"

// Memory behind a 32-byte scratchpad: the master writes the scratchpad, reads
// it back with the target address and E/S, then copies it into the memory with
// the authorisation pattern TA1, TA2, E/S.
//
// DS1992 (08), DS1993 (06), DS1995 (0A), DS1996 (0C): NV RAM. Write Scratchpad
// 0Fh, Read Scratchpad AAh, Copy Scratchpad 55h, Read Memory F0h. Bytes written
// past the scratchpad's end set OF; zeros follow a copy until the reset.
//
// DS1973 (23, DS2433): 512 bytes of EEPROM behind the same scratchpad and the
// same four commands. The copy programs the EEPROM (5 ms, the line held
// high), is refused after a partial byte (PF), and AAh follows it; Read
// Memory leaves TA1, TA2 as they were.
//
// The DS1963L and DS2423 build on this class (counterdevices.cpp).

namespace onewire::sim {

Dialogue ScratchpadDevice::function(uint8_t command)
{
    m_writing = false;
    if (command == 0x0F)
        return writeScratchpad();
    if (command == 0xAA)
        return readScratchpad();
    if (command == 0xF0)
        return readMemory();
    if (command == m_cfg.copyCommand)
        return copyScratchpad();
    return otherFunction(command);
}

Dialogue ScratchpadDevice::otherFunction(uint8_t command)
{
    return Device::function(command);
}

void ScratchpadDevice::partialByte()
{
    if (m_writing && !(m_image.es & 0x40)) {
        m_image.es |= 0x20;
        markVolatile();
    }
}

uint16_t ScratchpadDevice::targetAddress(uint8_t ta1, uint8_t ta2) const
{
    const uint16_t given = static_cast<uint16_t>(ta1 | (ta2 << 8));
    return m_cfg.maskedTargetAddress ? static_cast<uint16_t>(given & m_cfg.addressMask) : given;
}

Dialogue ScratchpadDevice::writeScratchpad()
{
    const uint8_t ta1 = co_await receive();
    const uint8_t ta2 = co_await receive();
    m_image.ta = targetAddress(ta1, ta2);
    m_image.es &= 0x1F;
    markVolatile();
    uint16_t crc = crc16Update(crc16Update(crc16Update(0, 0x0F), ta1), ta2);
    int offset = ta1 & 0x1F;
    bool full = false;
    m_writing = true;
    for (;;) {
        const uint8_t b = co_await receive();
        if (full) {
            if (m_cfg.overflowFlag) {
                m_image.es |= 0x40;
                markVolatile();
            }
            continue;
        }
        m_image.scratchpad[offset] = static_cast<char>(b);
        m_image.es = static_cast<uint8_t>((m_image.es & 0xE0) | offset);
        markVolatile();
        crc = crc16Update(crc, b);
        if (offset < 31) {
            ++offset;
            continue;
        }
        full = true;
        if (m_cfg.crc) {
            m_writing = false;
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            co_return;
        }
    }
}

Dialogue ScratchpadDevice::readScratchpad()
{
    const uint8_t ta1 = static_cast<uint8_t>(m_image.ta);
    const uint8_t ta2 = static_cast<uint8_t>(m_image.ta >> 8);
    const uint8_t es = m_image.es;
    co_await send(ta1);
    co_await send(ta2);
    co_await send(es);
    // No CRC follows, not even on the parts with counters: their CRC
    // covers Read Memory + Counter and a write to the scratchpad's end.
    // Reading on gives ones.
    for (int i = ta1 & 0x1F; i < 32; ++i)
        co_await send(pad(i));
}

Dialogue ScratchpadDevice::copyScratchpad()
{
    const uint8_t a1 = co_await receive();
    const uint8_t a2 = co_await receive();
    const uint8_t a3 = co_await receive();
    const int start = m_image.ta & 0x1F;
    const int end = m_image.es & 0x1F;
    const int base = m_image.ta & m_cfg.addressMask & ~0x1F;
    // The authorisation pattern must repeat TA1, TA2 and E/S exactly.
    if (a1 != (m_image.ta & 0xFF) || a2 != (m_image.ta >> 8) || a3 != m_image.es)
        co_return;
    if (m_cfg.partialBlocksCopy && (m_image.es & 0x20))
        co_return;
    if (end < start || base + end >= memorySize())
        co_return;
    m_image.es |= 0x80;
    markVolatile();
    auto commit = [this, base, start, end] {
        for (int k = start; k <= end; ++k)
            m_image.memory[base + k] = m_image.scratchpad.at(k);
        copied(base / 32);
        markStored();
    };
    if (m_cfg.programMs > 0)
        startProgramming(m_cfg.programMs, commit);
    else
        commit();
    for (;;)
        co_await send(m_cfg.copyAnswer);
}

Dialogue ScratchpadDevice::readMemory()
{
    const uint8_t ta1 = co_await receive();
    const uint8_t ta2 = co_await receive();
    // The target address registers take the address as given; the
    // memory sees only the bits it has.
    const uint16_t given = static_cast<uint16_t>(ta1 | (ta2 << 8));
    if (m_cfg.readSetsAddress) {
        m_image.ta = targetAddress(ta1, ta2);
        markVolatile();
    }
    int address = given & m_cfg.addressMask;
    while (address < memorySize())
        co_await send(mem(address++));
}

std::unique_ptr<Device> makeNvRamDevice(DeviceImage image)
{
    ScratchpadDevice::Config c;
    c.overflowFlag = true;
    c.copyAnswer = 0x00;
    return std::make_unique<ScratchpadDevice>(std::move(image), c);
}

std::unique_ptr<Device> makeDs1973Device(DeviceImage image)
{
    ScratchpadDevice::Config c;
    c.readSetsAddress = false;
    c.partialBlocksCopy = true;
    c.copyAnswer = 0xAA;
    c.programMs = 5;
    return std::make_unique<ScratchpadDevice>(std::move(image), c);
}

} // namespace onewire::sim
