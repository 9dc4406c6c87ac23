#include "device.h"

#include "families.h"

#include <algorithm>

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
    m_programNeeds = std::chrono::milliseconds(ms);
    m_programHeld = std::chrono::microseconds(0);
}

void Device::pulledUp(std::chrono::microseconds held)
{
    if (!m_programCommit || held <= std::chrono::microseconds(0))
        return;
    m_programHeld += held;
    if (m_programHeld >= m_programNeeds)
        finishProgramming(true);
}

std::chrono::microseconds Device::programmingLeft() const
{
    if (!m_programCommit)
        return std::chrono::microseconds(0);
    return std::max(m_programNeeds - m_programHeld, std::chrono::microseconds(0));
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

void Device::romBitDone()
{
    // After the 64th bit of the ROM the device waits for a memory function command.
    if (++m_bit == 64) {
        m_bit = 0;
        m_rom = Rom::Function;
        m_want = Want::Receive;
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
        romBitDone();
        return;
    case Rom::Match:
        if (bus != romBit(rom(), m_bit)) {
            m_rom = Rom::Idle;
            return;
        }
        romBitDone();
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
        romBitDone();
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

// ------------------------------------------------------------- the families

std::unique_ptr<Device> Device::create(DeviceImage image)
{
    switch (image.rom.family()) {
    case 0x08: // DS1992
    case 0x06: // DS1993
    case 0x0A: // DS1995
    case 0x0C: // DS1996
        return makeNvRamDevice(std::move(image));
    case 0x1A:
        return makeDs1963LDevice(std::move(image));
    case 0x1D:
        return makeDs2423Device(std::move(image));
    case 0x23:
        return makeDs1973Device(std::move(image));
    case 0x09: // DS1982
    case 0x0B: // DS1985
    case 0x0F: // DS1986
        return makeEpromDevice(std::move(image));
    case 0x14:
        return makeDs1971Device(std::move(image));
    default: // DS1990A (01), the adapter's identity chip (81)
        return makeRomOnlyDevice(std::move(image));
    }
}

} // namespace onewire::sim
