#pragma once

// Emulated 1-Wire devices: the ROM layer answered bit by bit and each family's
// memory function commands, written as coroutines that wait for the bytes the
// master sends and hand out the bytes the device sends, the way the
// datasheets' flow charts read. The families, by kind, are in families.h.

#include "deviceimage.h"
#include "faults.h"

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace onewire::sim {

class Device;

// One memory function command in progress.
class Dialogue
{
public:
    struct promise_type
    {
        Dialogue get_return_object() { return Dialogue(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };

    Dialogue() = default;
    explicit Dialogue(std::coroutine_handle<promise_type> h) : m_handle(h) {}
    Dialogue(Dialogue &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Dialogue &operator=(Dialogue &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    ~Dialogue() { reset(); }

    void reset()
    {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }
    bool running() const { return m_handle && !m_handle.done(); }
    void resume()
    {
        if (running())
            m_handle.resume();
    }

private:
    std::coroutine_handle<promise_type> m_handle;
};

class Device
{
public:
    explicit Device(DeviceImage image);
    virtual ~Device();

    const RomId &rom() const { return m_image.rom; }
    const DeviceImage &image() const { return m_image; }

    // The bus: a reset pulse; this device's output in a time slot (1 released,
    // 0 pulled low) given the master's bit; the level the slot ended with; the
    // EPROM program pulse; time passing with the bus idle and powered.
    void busReset();
    int drive(int masterBit);
    void sample(int bus);
    void programPulse();
    void settle();
    // The strong pull-up held the line up for that long: programming under
    // way takes effect once it has had its time so.
    void pulledUp(std::chrono::microseconds held);
    // EEPROM programming under way, waiting for its time on the powered line.
    bool programming() const { return bool(m_programCommit); }
    // The strong pull-up time the programming under way still needs.
    std::chrono::microseconds programmingLeft() const;

    // What of the image changed since it was written: what it stores
    // (memory, status, counters, registers: written at once) and what it
    // holds only while powered (target address, E/S, scratchpads: written at
    // the end of the session, so that another process's session finds it).
    bool storedChanged() const { return m_storedChanged; }
    bool volatileChanged() const { return m_volatileChanged; }
    void clearChanged() { m_storedChanged = m_volatileChanged = false; }

    // Flaky contact; the count of bits sent moves on as the device sends.
    void setFaults(const DeviceFaults &faults) { m_faults = faults; }
    const DeviceFaults &faults() const { return m_faults; }
    bool faultsChanged() const { return m_faultsChanged; }
    void clearFaultsChanged() { m_faultsChanged = false; }

    static std::unique_ptr<Device> create(DeviceImage image);

protected:
    // The dialogue of a memory function command; an unknown command ends at
    // once and the device then sends ones until the next reset.
    virtual Dialogue function(uint8_t command);
    // A reset arrived while a byte from the master was only partly received.
    virtual void partialByte() {}

    struct Receive
    {
        Device *d;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept;
        uint8_t await_resume() const noexcept { return d->m_in; }
    };
    struct Send
    {
        Device *d;
        uint8_t byte;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept;
        void await_resume() const noexcept {}
    };
    struct Pulse
    {
        Device *d;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept;
        bool await_resume() const noexcept { return d->m_pulsed; }
    };
    Receive receive() { return Receive{this}; }
    Send send(uint8_t byte) { return Send{this, byte}; }
    // True when the master gave the program pulse, false when it went on
    // with a time slot instead.
    Pulse pulse() { return Pulse{this}; }

    void markStored();
    void markVolatile();
    // EEPROM programming that needs the line held high for ms milliseconds:
    // the commit takes effect as soon as the strong pull-up has held the line
    // up that long, or when that time has passed before the next reset or
    // time slot (or at the end of the session), and is lost otherwise.
    void startProgramming(int ms, std::function<void()> commit);
    // Whether a receive is in progress with some bits of its byte in.
    bool receivingPartly() const;

    DeviceImage m_image;

private:
    enum class Rom { Idle, Command, Read, Match, Search, Function };
    enum class Want { Nothing, Receive, Send, Pulse };

    void beginFunction(uint8_t command);
    void finishProgramming(bool powered);
    // A byte of a memory function command went over the bus: counts down
    // the vanish fault, which takes the device off the bus at 0.
    void byteDone();
    // A bit of the ROM phase (read, match or search) went over the bus.
    void romBitDone();
    bool vanished() const { return m_faults.noPresence; }
    void afterResume();

    Rom m_rom = Rom::Idle;
    int m_bit = 0;      // bit index within the ROM phase or the byte
    int m_phase = 0;    // search: 0 bit, 1 complement, 2 direction
    uint8_t m_shift = 0;

    Dialogue m_dialogue;
    Want m_want = Want::Nothing;
    uint8_t m_in = 0;
    uint8_t m_out = 0;
    bool m_pulsed = false;

    bool m_storedChanged = false;
    bool m_volatileChanged = false;

    std::function<void()> m_programCommit;
    std::chrono::steady_clock::time_point m_programDone;
    std::chrono::microseconds m_programNeeds{0}; // on the strong pull-up
    std::chrono::microseconds m_programHeld{0};

    DeviceFaults m_faults;
    bool m_faultsChanged = false;
};

} // namespace onewire::sim
