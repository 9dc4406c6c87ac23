#pragma once

#include "onewire_export.h"
#include "rom.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace onewire::sim {

// Faults of one simulated network, for tests to inject. They live in the file
// "faults.ini" of the network's folder, which the driver reads at every
// session and bus reset and in which it counts down what it has used:
//
//   [network]
//   fail-session-starts=3        the next 3 session starts fail...
//   session-start-result=0       ...with this result (0: port busy)
//   setup-results=0 1 1 0        TMSetup gives these, one per call, then 1
//   reset-delay-ms=200           each bus reset takes this long...
//   reset-delay-count=5          ...for the next 5 resets (-1 or absent: all)
//
//   [0C-0000012345AB-7F]         one device, by its key file stem
//   no-presence=1                the device takes no part on the bus: no
//                                presence pulse, no answer (a lost contact)
//   flip-every=7                 a flaky contact: every 7th bit the device
//                                sends during a memory command is inverted...
//   flip-limit=3                 ...for 3 more flips, then the contact is
//                                sound again (-1 or absent: for ever)
//   flip-count=0                 bits sent so far (kept by the driver)
//   program-ms=60000             EEPROM programming takes this long instead
//                                of the datasheet's tPROG
//   vanish-after-bytes=40        the key is taken away after 40 more bytes (1 or more)
//                                of memory function commands (command byte,
//                                bytes received and sent; counted down by the
//                                driver); it then has no-presence=1 until
//                                the test puts it back
//
// A missing file means no faults; values that cannot be read are left out.
struct NetworkFaults
{
    int failSessionStarts = 0;
    int32_t sessionStartResult = 0;
    QList<int16_t> setupResults;
    int resetDelayMs = 0;
    int resetDelayCount = -1;
};

struct DeviceFaults
{
    bool noPresence = false;
    int flipEvery = 0;
    int flipLimit = -1;
    qint64 flipCount = 0;
    int programMs = -1; // -1: the datasheet's time
    int vanishAfterBytes = -1; // -1: never
};

class ONEWIRE_EXPORT FaultFile
{
public:
    static QString path(const QString &networkFolder);
    static FaultFile load(const QString &networkFolder);
    // False when it could not be written.
    bool save(const QString &networkFolder) const;
    // Removes the file: no faults.
    static bool clear(const QString &networkFolder);

    DeviceFaults device(const RomId &rom) const { return devices.value(rom.stem().toUpper()); }
    void setDevice(const RomId &rom, const DeviceFaults &faults) { devices.insert(rom.stem().toUpper(), faults); }

    NetworkFaults network;
    QMap<QString, DeviceFaults> devices; // by upper-case key file stem
};

} // namespace onewire::sim
