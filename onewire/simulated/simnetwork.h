#pragma once

#include "link.h"
#include "onewire_export.h"
#include "rom.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace onewire::sim {

// The simulated 1-Wire network behind a port: the devices whose key files lie
// in its folder (see DeviceImage) answer on the bus bit by bit, the wired AND
// of their outputs being what the master reads. At every reset pulse the
// folder is looked at again, so a file laid there puts a key on the bus and a
// file removed takes it away; what a device programs is written back to its
// file. The faults of the folder's "faults.ini" (see FaultFile) apply.
//
// The driver keeps one network per folder for the life of the process; tests
// may drive one directly through the Link interface.
class ONEWIRE_EXPORT SimulatedNetwork : public Link
{
public:
    explicit SimulatedNetwork(const QString &folder);
    ~SimulatedNetwork() override;

    QString folder() const;
    // The file a session locks (flock) to hold the port: "<folder>/.session.lock".
    static QString lockFilePath(const QString &folder);

    int reset() override;
    int touchBit(int bit) override;
    int strongPullup(int ms) override;
    int programPulse() override;

    // The end of a session: programming under way completes (the devices stay
    // powered), changed devices and fault counters are written.
    void settle();
    // Whether a device has EEPROM programming under way (started by its
    // last time slot, waiting for the strong pull-up's time).
    bool programming() const;
    // The strong pull-up held the line up for that long (strongPullup, which
    // also lets the time pass, gives it; an adapter that keeps the wire's
    // time of its own gives it as that time passes): programming that has
    // had its time takes effect and is written to its key file at once.
    void pullupHeld(std::chrono::microseconds held);
    // The least strong pull-up time that programming under way still needs;
    // none when no device is programming.
    std::optional<std::chrono::microseconds> programmingLeft() const;

    // The devices that answered at the last reset, in file-name order.
    QList<RomId> devicesOnBus() const;

    // Network faults for the driver: a session start that is to fail gives
    // true and its result; TMSetup's next scripted result. Both count down
    // in the fault file.
    bool takeSessionStartFailure(int32_t *result);
    bool takeSetupResult(int16_t *result);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace onewire::sim
