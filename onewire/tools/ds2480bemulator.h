#pragma once

// A DS2480B serial 1-Wire line driver emulated on a pseudo-terminal, in front
// of a simulated network: the driver's serial link talks to the terminal's
// device as to an adapter on a serial port. For tests and benchmarks; not
// part of the driver.

#include "rom.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace onewire::sim {

class Ds2480bEmulator
{
public:
    // Fast: every byte is answered at once, for the ordinary tests. Wire:
    // the chip keeps the line's time (each character 10 bits at the baud
    // rate, each 1-Wire time slot, reset and pulse its time from the
    // DS2480B datasheet) and its one-byte receive buffer: a byte that comes
    // while the chip is busy on the bus and the buffer is full is lost.
    enum class Timing { Fast, Wire };

    // The network's folder as a simulated port has it (key files, faults.ini).
    explicit Ds2480bEmulator(const QString &networkFolder);
    ~Ds2480bEmulator();
    Ds2480bEmulator(const Ds2480bEmulator &) = delete;
    Ds2480bEmulator &operator=(const Ds2480bEmulator &) = delete;

    // Before start().
    void setTiming(Timing timing) { m_timing = timing; }

    // Opens the pseudo-terminal and starts answering on a thread of its own.
    bool start(QString *error = nullptr);
    // The terminal's device ("/dev/pts/N") that a port leads to.
    QString devicePath() const;

    // Runs on the emulator's thread once what the host sent so far is
    // answered: the bus idle and powered (programming under way completes,
    // the devices' state is written), the devices on the bus.
    void settle();
    QList<RomId> devicesOnBus();

    // Faults of the adapter, for tests.
    void setAnswerDelayMs(int ms) { m_delayMs = ms; }  // each answer comes this late
    void setMute(bool mute) { m_mute = mute; }          // no answers at all
    void setGarbage(bool garbage) { m_garbage = garbage; } // answers with their bits inverted
    void setShorted(bool shorted) { m_shorted = shorted; } // resets find the bus shorted
    void setProgramVoltage(bool on) { m_programVoltage = on; } // 12 V for EPROM available
    // Closes the terminal, as when the adapter is unplugged.
    void closeTerminal();
    // The line as the host set the terminal up.
    struct LineSettings
    {
        bool hangUpOnClose = true; // HUPCL: DTR and RTS dropped at the last close
        bool raw = false;          // no echo, no canonical input, no flow control
        unsigned baud = 0;
        bool eightNoParityOneStop = false;
    };
    LineSettings lineSettings() const;
    // The bytes received so far.
    long long bytesReceived() const { return m_received; }
    // Bytes the chip lost (wire timing): sent faster than it turned them
    // into bus activity.
    long long bytesLost() const { return m_lost; }
    // Reset pulses the chip gave on the bus.
    long long busResets() const { return m_resets; }
    // For each EEPROM copy a device began (programming that needs the line
    // on the strong pull-up), the time from the end of its last time slot
    // to the start of the strong pull-up, in microseconds: of the wire's
    // time with wire timing; fast, the real time between the two bytes that
    // made them (0 when one byte did both). -1: the bus was used again
    // before any pull-up. Between the two the line is on the weak pull-up
    // only, time the copy goes without the power it needs.
    QList<long> copyPullupGapsUs();

private:
    struct Impl;
    void run();
    void runTimed();
    void serveRequests();
    void call(const std::function<void()> &work);

    std::unique_ptr<Impl> d;
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_garbage{false};
    std::atomic<bool> m_shorted{false};
    std::atomic<bool> m_programVoltage{true};
    std::atomic<long long> m_received{0};
    std::atomic<long long> m_lost{0};
    std::atomic<long long> m_resets{0};
    Timing m_timing = Timing::Fast;
};

} // namespace onewire::sim
