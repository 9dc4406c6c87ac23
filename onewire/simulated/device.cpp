#include "device.h"

#include "crc.h"

namespace onewire::sim {

namespace {

bool romBit(const RomId &rom, int bit)
{
    return (rom.bytes[bit / 8] >> (bit % 8)) & 1;
}

} // namespace

// ---------------------------------------------------------------- the engine

Device::Device(DeviceImage image) : m_image(std::move(image)) {}

Device::~Device() = default;

void Device::Receive::await_suspend(std::coroutine_handle<>) const noexcept
{
    d->m_want = Want::Receive;
    d->m_in = 0;
    d->m_bit = 0;
}

void Device::Send::await_suspend(std::coroutine_handle<>) const noexcept
{
    d->m_want = Want::Send;
    d->m_out = byte;
    d->m_bit = 0;
}

void Device::Pulse::await_suspend(std::coroutine_handle<>) const noexcept
{
    d->m_want = Want::Pulse;
    d->m_pulsed = false;
}

Dialogue Device::function(uint8_t)
{
    co_return;
}

void Device::markStored()
{
    m_storedChanged = true;
}

void Device::markVolatile()
{
    m_volatileChanged = true;
}

void Device::startProgramming(int ms, std::function<void()> commit)
{
    m_programCommit = std::move(commit);
    if (m_faults.programMs >= 0)
        ms = m_faults.programMs;
    m_programDone = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void Device::finishProgramming(bool powered)
{
    if (!m_programCommit)
        return;
    std::function<void()> commit = std::move(m_programCommit);
    m_programCommit = nullptr;
    if (powered || std::chrono::steady_clock::now() >= m_programDone) {
        commit();
    } else {
        // The line went low before the programming time was over: the cells
        // keep what they held, and the device waits for the next reset.
        m_dialogue.reset();
        m_want = Want::Nothing;
    }
}

bool Device::receivingPartly() const
{
    return m_rom == Rom::Function && m_want == Want::Receive && m_bit > 0 && m_dialogue.running();
}

void Device::busReset()
{
    finishProgramming(false);
    if (receivingPartly())
        partialByte();
    m_dialogue.reset();
    m_want = Want::Nothing;
    m_rom = Rom::Command;
    m_in = 0;
    m_bit = 0;
    m_phase = 0;
    m_shift = 0;
}

void Device::settle()
{
    finishProgramming(true);
}

void Device::byteDone()
{
    if (m_faults.vanishAfterBytes < 0)
        return;
    m_faultsChanged = true;
    if (m_faults.vanishAfterBytes > 0 && --m_faults.vanishAfterBytes > 0)
        return;
    // Taken away: the cells lose the power that programming needs, and the
    // device answers nothing until it is put back.
    m_faults.vanishAfterBytes = -1;
    m_faults.noPresence = true;
    finishProgramming(false);
    m_dialogue.reset();
    m_want = Want::Nothing;
}

int Device::drive(int masterBit)
{
    (void)masterBit;
    if (vanished())
        return 1;
    if (m_programCommit)
        finishProgramming(false);
    switch (m_rom) {
    case Rom::Read:
        return romBit(rom(), m_bit);
    case Rom::Search:
        if (m_phase == 0)
            return romBit(rom(), m_bit);
        if (m_phase == 1)
            return !romBit(rom(), m_bit);
        return 1;
    case Rom::Function:
        if (m_want == Want::Send) {
            int bit = (m_out >> m_bit) & 1;
            if (m_faults.flipEvery > 0 && m_faults.flipLimit != 0) {
                ++m_faults.flipCount;
                m_faultsChanged = true;
                if (m_faults.flipCount % m_faults.flipEvery == 0) {
                    bit ^= 1;
                    if (m_faults.flipLimit > 0)
                        --m_faults.flipLimit;
                }
            }
            return bit;
        }
        return 1;
    default:
        return 1;
    }
}

void Device::sample(int bus)
{
    if (vanished())
        return;
    bus &= 1;
    switch (m_rom) {
    case Rom::Idle:
        return;
    case Rom::Command:
        m_shift |= static_cast<uint8_t>(bus << m_bit);
        if (++m_bit < 8)
            return;
        m_bit = 0;
        switch (m_shift) {
        case 0x0F: // the DS1990A's other code of Read ROM
            m_rom = rom().family() == 0x01 ? Rom::Read : Rom::Idle;
            break;
        case 0x33:
            m_rom = Rom::Read;
            break;
        case 0x55:
            m_rom = Rom::Match;
            break;
        case 0xF0:
            m_rom = Rom::Search;
            m_phase = 0;
            break;
        case 0xCC:
            m_rom = Rom::Function;
            break;
        default:
            m_rom = Rom::Idle;
            break;
        }
        m_shift = 0;
        if (m_rom == Rom::Function)
            m_want = Want::Receive; // the memory function command; m_in is 0 since the reset
        return;
    case Rom::Read:
        if (++m_bit == 64) {
            m_bit = 0;
            m_rom = Rom::Function;
            m_want = Want::Receive;
        }
        return;
    case Rom::Match:
        if (bus != romBit(rom(), m_bit)) {
            m_rom = Rom::Idle;
            return;
        }
        if (++m_bit == 64) {
            m_bit = 0;
            m_rom = Rom::Function;
            m_want = Want::Receive;
        }
        return;
    case Rom::Search:
        if (m_phase < 2) {
            ++m_phase;
            return;
        }
        m_phase = 0;
        if (bus != romBit(rom(), m_bit)) {
            m_rom = Rom::Idle;
            return;
        }
        if (++m_bit == 64) {
            m_bit = 0;
            m_rom = Rom::Function;
            m_want = Want::Receive;
        }
        return;
    case Rom::Function:
        break;
    }

    switch (m_want) {
    case Want::Receive:
        m_in |= static_cast<uint8_t>(bus << m_bit);
        if (++m_bit < 8)
            return;
        m_bit = 0;
        if (!m_dialogue.running()) {
            beginFunction(m_in);
        } else {
            m_dialogue.resume();
            afterResume();
        }
        byteDone();
        return;
    case Want::Send:
        if (++m_bit < 8)
            return;
        m_bit = 0;
        m_dialogue.resume();
        afterResume();
        byteDone();
        return;
    case Want::Pulse:
        // A time slot where the program pulse was due: nothing is programmed.
        m_pulsed = false;
        m_dialogue.resume();
        afterResume();
        return;
    case Want::Nothing:
        return;
    }
}

void Device::programPulse()
{
    if (vanished() || m_rom != Rom::Function || m_want != Want::Pulse)
        return;
    m_pulsed = true;
    m_dialogue.resume();
    afterResume();
}

void Device::beginFunction(uint8_t command)
{
    m_want = Want::Nothing;
    m_dialogue = function(command);
    m_dialogue.resume();
    afterResume();
}

void Device::afterResume()
{
    if (!m_dialogue.running())
        m_want = Want::Nothing;
}

// ------------------------------------------------ RAM and EEPROM with scratchpad

namespace {

// DS1992/DS1993/DS1995/DS1996 (NV RAM), DS1963L/DS2423 (RAM with counters),
// DS1973 (EEPROM): a 32-byte scratchpad with target address TA1, TA2 and the
// ending offset/data status E/S (bit 7 AA authorisation accepted, bit 6 OF
// overflow on the DS199x, bit 5 PF partial byte, bits 0-4 the ending offset).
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
        int counterPages = 0;      // Read Memory + Counter: 0 none, 4 pages 12-15 count writes, 2 pages 12-13
        uint8_t tamperByte = 0x00; // the four bytes after a page's counter (DS1963L: tamper-detect bits 55h)
        uint16_t addressMask = 0xFFFF; // address bits the memory has (DS1963L: T8:T0)
        bool readSetsAddress = true;   // Read Memory loads TA1, TA2 with the address given
    };

    ScratchpadDevice(DeviceImage image, Config config) : Device(std::move(image)), m_cfg(config) {}

protected:
    Dialogue function(uint8_t command) override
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
        if (command == 0xA5 && m_cfg.counterPages > 0)
            return readMemoryCounter();
        return Device::function(command);
    }

    void partialByte() override
    {
        if (m_writing && !(m_image.es & 0x40)) {
            m_image.es |= 0x20;
            markVolatile();
        }
    }

private:
    int memorySize() const { return m_image.memory.size(); }
    uint8_t mem(int at) const { return static_cast<uint8_t>(m_image.memory.at(at)); }
    uint8_t pad(int at) const { return static_cast<uint8_t>(m_image.scratchpad.at(at)); }

    Dialogue writeScratchpad()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        m_image.ta = static_cast<uint16_t>(ta1 | (ta2 << 8));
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

    Dialogue readScratchpad()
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

    Dialogue copyScratchpad()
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
            const int page = base / 32;
            if (m_cfg.counterPages > 0 && page >= 12 && page < 12 + m_cfg.counterPages)
                ++m_image.counters[page - 12];
            markStored();
        };
        if (m_cfg.programMs > 0)
            startProgramming(m_cfg.programMs, commit);
        else
            commit();
        for (;;)
            co_await send(m_cfg.copyAnswer);
    }

    Dialogue readMemory()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        // The target address registers take the address as given; the
        // memory sees only the bits it has.
        const uint16_t given = static_cast<uint16_t>(ta1 | (ta2 << 8));
        if (m_cfg.readSetsAddress) {
            m_image.ta = given;
            markVolatile();
        }
        int address = given & m_cfg.addressMask;
        while (address < memorySize())
            co_await send(mem(address++));
    }

    uint32_t counter(int page) const
    {
        if (page >= 12 && page < 16)
            return m_image.counters[page - 12];
        return 0xFFFFFFFFu;
    }

    Dialogue readMemoryCounter()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = (ta1 | (ta2 << 8)) & m_cfg.addressMask;
        uint16_t crc = crc16Update(crc16Update(crc16Update(0, 0xA5), ta1), ta2);
        while (address < memorySize()) {
            const int page = address / 32;
            for (; address < (page + 1) * 32; ++address) {
                crc = crc16Update(crc, mem(address));
                co_await send(mem(address));
            }
            const uint32_t count = counter(page);
            for (int i = 0; i < 8; ++i) {
                const uint8_t b = i < 4 ? static_cast<uint8_t>(count >> (8 * i)) : m_cfg.tamperByte;
                crc = crc16Update(crc, b);
                co_await send(b);
            }
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
        }
    }

    Config m_cfg;
    bool m_writing = false;
};

// ------------------------------------------------------------- add-only EPROM

// DS1982 (DS2502, CRC-8), DS1985 (DS2505) and DS1986 (DS2506) (CRC-16, sent
// inverted): data memory and status memory whose bits programming can only
// clear, a byte at a time, each byte echoed with its CRC before the program
// pulse and read back after it.
class EpromDevice : public Device
{
public:
    EpromDevice(DeviceImage image) : Device(std::move(image))
    {
        m_crc16 = rom().family() != 0x09;
        m_redirect = m_crc16 ? 0x100 : 1;
        m_redirectProtect = m_crc16 ? 0x20 : -1;
    }

protected:
    Dialogue function(uint8_t command) override
    {
        switch (command) {
        case 0xF0:
            return readSpace(command, false);
        case 0xAA:
            return readSpace(command, true);
        case 0x0F:
            return write(command, false);
        case 0x55:
            return write(command, true);
        case 0xC3:
            if (!m_crc16)
                return readPagesCrc8();
            break;
        case 0xA5:
            if (m_crc16)
                return extendedRead();
            break;
        }
        return Device::function(command);
    }

private:
    int pages() const { return m_image.memory.size() / 32; }
    uint8_t byteAt(bool status, int address) const
    {
        const QByteArray &space = status ? m_image.status : m_image.memory;
        return address < space.size() ? static_cast<uint8_t>(space.at(address)) : 0xFF;
    }
    bool bitProgrammed(int statusBase, int index) const
    {
        return !((byteAt(true, statusBase + index / 8) >> (index % 8)) & 1);
    }

    void program(bool status, int address, uint8_t value)
    {
        QByteArray &space = status ? m_image.status : m_image.memory;
        if (address >= space.size())
            return;
        if (!status && bitProgrammed(0, address / 32))
            return; // the page is write-protected
        if (status && m_redirectProtect >= 0 && address >= m_redirect && address < m_redirect + pages()
            && bitProgrammed(m_redirectProtect, address - m_redirect))
            return; // the redirection byte is write-protected
        space[address] = static_cast<char>(static_cast<uint8_t>(space.at(address)) & value);
        markStored();
    }

    // DS2502 Read Data/Generate 8-bit CRC: page by page, each with its CRC.
    Dialogue readPagesCrc8()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        co_await send(crc8Update(crc8Update(crc8Update(0, 0xC3), ta1), ta2));
        while (address < m_image.memory.size()) {
            uint8_t crc = 0;
            const int end = (address / 32 + 1) * 32;
            for (; address < end; ++address) {
                crc = crc8Update(crc, byteAt(false, address));
                co_await send(byteAt(false, address));
            }
            co_await send(crc);
        }
    }

    // DS2505/DS2506 Extended Read Memory: each page's redirection byte with
    // its CRC-16 first, then the page's data and its CRC-16.
    Dialogue extendedRead()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        uint16_t crc = crc16Update(crc16Update(crc16Update(0, 0xA5), ta1), ta2);
        while (address < m_image.memory.size()) {
            const int page = address / 32;
            const uint8_t redirection = byteAt(true, m_redirect + page);
            crc = crc16Update(crc, redirection);
            co_await send(redirection);
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
            for (; address < (page + 1) * 32; ++address) {
                crc = crc16Update(crc, byteAt(false, address));
                co_await send(byteAt(false, address));
            }
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
        }
    }

    // Read Memory (F0h) and Read Status (AAh): from the address to the end.
    // DS2502: a CRC-8 of command and address first, a CRC-8 of the data at
    // the end. DS2505/DS2506: a CRC-16 of command, address and data at the
    // end of memory, and for status memory at the end of each 8-byte page.
    Dialogue readSpace(uint8_t command, bool status)
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        const int size = status ? m_image.status.size() : m_image.memory.size();
        if (!m_crc16) {
            const uint8_t head = crc8Update(crc8Update(crc8Update(0, command), ta1), ta2);
            co_await send(head);
            uint8_t crc = 0;
            while (address < size) {
                const uint8_t b = byteAt(status, address++);
                crc = crc8Update(crc, b);
                co_await send(b);
            }
            co_await send(crc);
            co_return;
        }
        uint16_t crc = crc16Update(crc16Update(crc16Update(0, command), ta1), ta2);
        while (address < size) {
            const int end = status ? (address | 7) + 1 : size;
            for (; address < end; ++address) {
                const uint8_t b = byteAt(status, address);
                crc = crc16Update(crc, b);
                co_await send(b);
            }
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
        }
    }

    // Write Memory (0Fh) and Write Status (55h).
    Dialogue write(uint8_t command, bool status)
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        const int size = status ? m_image.status.size() : m_image.memory.size();
        uint8_t data = co_await receive();
        // The first echo covers command, address and data; later ones the
        // incremented address loaded into the generator and the new data.
        uint8_t c8 = crc8Update(crc8Update(crc8Update(crc8Update(0, command), ta1), ta2), data);
        uint16_t c16 = crc16Update(crc16Update(crc16Update(crc16Update(0, command), ta1), ta2), data);
        for (;;) {
            if (m_crc16) {
                co_await send(static_cast<uint8_t>(~c16));
                co_await send(static_cast<uint8_t>(~c16 >> 8));
            } else {
                co_await send(c8);
            }
            const bool pulsed = co_await pulse();
            if (!pulsed)
                co_return;
            program(status, address, data);
            co_await send(byteAt(status, address));
            if (++address >= size)
                co_return;
            data = co_await receive();
            c8 = crc8Update(static_cast<uint8_t>(address), data);
            c16 = crc16Update(static_cast<uint16_t>(address), data);
        }
    }

    bool m_crc16 = false;
    int m_redirect = 1;
    int m_redirectProtect = -1;
};

// ------------------------------------------- EEPROM with application register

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

std::unique_ptr<Device> Device::create(DeviceImage image)
{
    ScratchpadDevice::Config c;
    switch (image.rom.family()) {
    case 0x08:
    case 0x06:
    case 0x0A:
    case 0x0C:
        c.overflowFlag = true;
        c.copyAnswer = 0x00;
        return std::make_unique<ScratchpadDevice>(std::move(image), c);
    case 0x1A: // DS1963L: write-cycle counters on pages 12-15
        c.crc = true;
        c.partialBlocksCopy = true;
        c.copyAnswer = 0xAA;
        c.counterPages = 4;
        c.tamperByte = 0x55;
        c.addressMask = 0x01FF;
        return std::make_unique<ScratchpadDevice>(std::move(image), c);
    case 0x1D: // DS2423: copy is 5Ah; pages 12-13 count writes, 14-15 external inputs
        c.copyCommand = 0x5A;
        c.crc = true;
        c.partialBlocksCopy = true;
        c.copyAnswer = 0xAA;
        c.counterPages = 2;
        return std::make_unique<ScratchpadDevice>(std::move(image), c);
    case 0x23: // DS1973 (DS2433)
        c.readSetsAddress = false;
        c.partialBlocksCopy = true;
        c.copyAnswer = 0xAA;
        c.programMs = 5;
        return std::make_unique<ScratchpadDevice>(std::move(image), c);
    case 0x09:
    case 0x0B:
    case 0x0F:
        return std::make_unique<EpromDevice>(std::move(image));
    case 0x14:
        return std::make_unique<AppRegisterDevice>(std::move(image));
    default:
        return std::make_unique<Device>(std::move(image));
    }
}

} // namespace onewire::sim
