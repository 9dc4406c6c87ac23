/*
 * Runs a simulated bus over a folder of key files. Impl keeps one Entry per *.key file and
 * reparses a file only when its stat stamp changes. refresh rebuilds, at each reset, the list of
 * active devices, leaving out damaged files and devices with no-presence. Each bus operation
 * drives the active devices, and saveDevices then writes back what they stored; at settle it also
 * writes what they hold only while powered. faults.ini is reloaded when its stamp changes and
 * written only when dirty.
 */
#include "simnetwork.h"

#include "device.h"
#include "faults.h"

#include <QDir>
#include <QLoggingCategory>

#include <map>
#include <thread>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcSimNetwork, "kolmira.onewire.network")

namespace onewire::sim {

namespace {

// What tells a file changed since it was read.
struct Stamp
{
    // The default stamp stands for a file stat cannot see, so a file that appears compares unequal
    // to it.
    qint64 seconds = -1;
    qint64 nanoseconds = 0;
    qint64 size = -1;
    quint64 inode = 0;
    // All four fields must match. A rewrite with the same modification time still counts as a
    // change if its size or inode differs.
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return Stamp{static_cast<qint64>(st.st_mtim.tv_sec), static_cast<qint64>(st.st_mtim.tv_nsec),
                 static_cast<qint64>(st.st_size), static_cast<quint64>(st.st_ino)};
}

} // namespace

struct SimulatedNetwork::Impl
{
    // Kept even for a damaged file, so an unchanged damaged file is not reparsed at every reset.
    struct Entry
    {
        Stamp stamp;
        std::unique_ptr<Device> device; // null when the file is damaged
        DeviceImage saved;              // what the file holds
    };

    QString folder;
    std::map<QString, Entry> entries; // by file name
    // These point at devices owned by entries. refresh may erase or replace those devices, so it
    // rebuilds this list.
    std::vector<Device *> active;     // the devices on the bus since the last reset
    // Runs parallel to active: activeNames[i] is the file of active[i].
    std::vector<QString> activeNames;

    FaultFile faults;
    Stamp faultStamp;
    // Set when a counter is used or a device's faults change; saveFaults writes only then.
    bool faultsDirty = false;

    QString pathOf(const QString &name) const { return QDir(folder).filePath(name); }

    void loadFaults()
    {
        const Stamp s = stampOf(FaultFile::path(folder));
        // When the file has changed, its content replaces the counts in memory, unsaved ones
        // included, so a test's edit wins.
        if (s == faultStamp)
            return;
        faults = FaultFile::load(folder);
        faultStamp = s;
        faultsDirty = false;
    }

    void saveFaults()
    {
        if (!faultsDirty)
            return;
        if (!faults.save(folder))
            qCWarning(lcSimNetwork) << "cannot write" << FaultFile::path(folder);
        // Restamping after the write keeps loadFaults from rereading what was just written.
        faultStamp = stampOf(FaultFile::path(folder));
        faultsDirty = false;
    }

    void refresh()
    {
        loadFaults();
        const QStringList names = QDir(folder).entryList({QStringLiteral("*.key")}, QDir::Files, QDir::Name);
        // Entries whose file is gone are erased, and their devices with them.
        for (auto it = entries.begin(); it != entries.end();) {
            if (!names.contains(it->first))
                it = entries.erase(it);
            else
                ++it;
        }
        active.clear();
        activeNames.clear();
        for (const QString &name : names) {
            const QString path = pathOf(name);
            const Stamp s = stampOf(path);
            Entry &e = entries[name];
            // A new name starts with the default stamp, which differs from any file stat can see,
            // so it is loaded.
            if (!(e.stamp == s)) {
                e.stamp = s;
                QString why;
                std::optional<DeviceImage> image = DeviceImage::load(path, &why);
                if (image) {
                    e.saved = *image;
                    e.device = Device::create(std::move(*image));
                } else {
                    e.device.reset();
                    qCWarning(lcSimNetwork) << "no device for" << path << ":" << why;
                }
            }
            if (!e.device)
                continue;
            // Reassigned at every refresh, so edits to the fault file take effect at the next
            // reset.
            e.device->setFaults(faults.device(e.device->rom()));
            if (e.device->faults().noPresence)
                continue;
            active.push_back(e.device.get());
            activeNames.push_back(name);
        }
    }

    // Writes what the devices stored (memory programmed, counters) at once,
    // what they hold only while powered at the end of a session; into the
    // file as read, only the lines that changed.
    void saveDevices(bool endOfSession)
    {
        for (size_t i = 0; i < active.size(); ++i) {
            Device *dev = active[i];
            // Fault state the device changed is copied into the fault data, to be written by
            // saveFaults.
            if (dev->faultsChanged()) {
                faults.setDevice(dev->rom(), dev->faults());
                dev->clearFaultsChanged();
                faultsDirty = true;
            }
            const bool stored = dev->storedChanged();
            // Mid-session, a device that changed only what it holds while powered is skipped.
            // Anything it stored, such as a programmed copy, is written at once.
            if (!stored && !(endOfSession && dev->volatileChanged()))
                continue;
            const QString path = pathOf(activeNames[i]);
            Entry &entry = entries[activeNames[i]];
            // The file is unchanged since it was last read or written, so entry.saved is what it
            // holds.
            const bool asRead = stampOf(path) == entry.stamp;
            if (!asRead && !stored) {
                // The file was replaced or taken away: so was the key, and
                // with it what it held. The next reset reads the new file.
                dev->clearChanged();
                continue;
            }
            // Only the changed lines are written when the file is as read. If it was replaced, or
            // that write fails, the whole image is written.
            if (!asRead || !dev->image().saveChanges(path, entry.saved)) {
                QString why;
                if (!dev->image().save(path, &why))
                    qCWarning(lcSimNetwork) << "cannot write" << path << ":" << why;
            }
            entry.saved = dev->image();
            dev->clearChanged();
            // Restamped so the write is not taken for a new key at the next reset.
            entry.stamp = stampOf(path);
        }
    }
};

SimulatedNetwork::SimulatedNetwork(const QString &folder) : d(std::make_unique<Impl>())
{
    d->folder = folder;
}

SimulatedNetwork::~SimulatedNetwork() = default;

QString SimulatedNetwork::lockFilePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".session.lock"));
}

QString SimulatedNetwork::folder() const
{
    return d->folder;
}

int SimulatedNetwork::reset()
{
    // Saves first, so refresh does not reload a file over changes not yet written.
    d->saveDevices(false);
    d->refresh();
    NetworkFaults &n = d->faults.network;
    // A count of 0 ends the delays, and a negative count delays every reset without counting down.
    // A count of 2 delays two resets, writing 1 and then 0.
    if (n.resetDelayMs > 0 && n.resetDelayCount != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(n.resetDelayMs));
        if (n.resetDelayCount > 0) {
            --n.resetDelayCount;
            d->faultsDirty = true;
        }
    }
    for (Device *dev : d->active)
        dev->busReset();
    d->saveDevices(false);
    d->saveFaults();
    // 1 when at least one device gave a presence pulse.
    return d->active.empty() ? 0 : 1;
}

int SimulatedNetwork::touchBit(int bit)
{
    // The bus is the wired AND of the master's bit and every device's output. A master sending 1
    // while one device sends 0 reads 0, and then every device samples that level.
    bit &= 1;
    int bus = bit;
    for (Device *dev : d->active)
        bus &= dev->drive(bit);
    for (Device *dev : d->active)
        dev->sample(bus);
    d->saveDevices(false);
    return bus;
}

int SimulatedNetwork::strongPullup(int ms)
{
    if (ms > 0) {
        // Each call waits at most 10 s.
        const std::chrono::milliseconds held(qMin(ms, 10000));
        std::this_thread::sleep_for(held);
        pullupHeld(held);
    }
    return 1;
}

void SimulatedNetwork::pullupHeld(std::chrono::microseconds held)
{
    for (Device *dev : d->active)
        dev->pulledUp(held);
    d->saveDevices(false);
}

std::optional<std::chrono::microseconds> SimulatedNetwork::programmingLeft() const
{
    std::optional<std::chrono::microseconds> least;
    for (const Device *dev : d->active) {
        // Keeps the smallest remaining time among the devices that are programming.
        if (dev->programming() && (!least || dev->programmingLeft() < *least))
            least = dev->programmingLeft();
    }
    return least;
}

int SimulatedNetwork::programPulse()
{
    for (Device *dev : d->active)
        dev->programPulse();
    d->saveDevices(false);
    return 1;
}

void SimulatedNetwork::settle()
{
    for (Device *dev : d->active)
        dev->settle();
    // true: also writes what the devices hold only while powered.
    d->saveDevices(true);
    d->saveFaults();
}

bool SimulatedNetwork::programming() const
{
    for (const Device *dev : d->active)
        if (dev->programming())
            return true;
    return false;
}

QList<RomId> SimulatedNetwork::devicesOnBus() const
{
    QList<RomId> out;
    for (const Device *dev : d->active)
        out << dev->rom();
    return out;
}

bool SimulatedNetwork::takeSessionStartFailure(int32_t *result)
{
    d->loadFaults();
    NetworkFaults &n = d->faults.network;
    if (n.failSessionStarts <= 0)
        return false;
    // The used start is written back at once, so the count survives even if the session never
    // settles.
    --n.failSessionStarts;
    *result = n.sessionStartResult;
    d->faultsDirty = true;
    d->saveFaults();
    return true;
}

bool SimulatedNetwork::takeSetupResult(int16_t *result)
{
    d->loadFaults();
    NetworkFaults &n = d->faults.network;
    if (n.setupResults.isEmpty())
        return false;
    *result = n.setupResults.takeFirst();
    d->faultsDirty = true;
    d->saveFaults();
    return true;
}

} // namespace onewire::sim
