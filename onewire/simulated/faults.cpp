/*
 * Reads and writes the fault file of a network folder through the INI parser. load turns the
 * [network] section, and each section whose name RomId::fromStem accepts, into NetworkFaults and
 * DeviceFaults; it clamps numbers into range and keeps the defaults for values that do not
 * convert. save writes every field back under a header comment, and clear deletes the file. A file
 * that does not load gives no faults, so callers need no check.
 */
#include "faults.h"

#include "inifile.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>

namespace onewire::sim {

namespace {

// Gives fallback whenever the value's text does not convert to an int, so a garbled entry acts as
// if it were left out.
int intValue(const portsettings::IniFile &ini, const QString &section, const QString &name, int fallback)
{
    bool ok = false;
    const int v = ini.value(section, name).toInt(&ok);
    return ok ? v : fallback;
}

QString networkSection() { return QStringLiteral("network"); }

} // namespace

QString FaultFile::path(const QString &networkFolder)
{
    return QDir(networkFolder).filePath(QStringLiteral("faults.ini"));
}

FaultFile FaultFile::load(const QString &networkFolder)
{
    FaultFile faults;
    portsettings::IniFile ini;
    // Every field stays at its default, which means no faults.
    if (!ini.load(path(networkFolder)))
        return faults;
    NetworkFaults &n = faults.network;
    // Negative counts become 0, so no session start fails.
    n.failSessionStarts = qMax(0, intValue(ini, networkSection(), QStringLiteral("fail-session-starts"), 0));
    n.sessionStartResult = intValue(ini, networkSection(), QStringLiteral("session-start-result"), 0);
    if (n.sessionStartResult > 0)
        n.sessionStartResult = 0; // a failed start never gives a handle
    // Spaces, tabs and commas may be mixed: "0, 1  1,0" gives 0 1 1 0. Words that are not integers
    // or fall outside int16_t are dropped, and the rest keep their order.
    for (const QString &word : ini.value(networkSection(), QStringLiteral("setup-results"))
                                   .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = word.toInt(&ok);
        if (ok && v >= INT16_MIN && v <= INT16_MAX)
            n.setupResults.append(static_cast<int16_t>(v));
    }
    // Clamped to 0..60000 ms, so a stray value cannot stall one reset for more than a minute.
    n.resetDelayMs = qBound(0, intValue(ini, networkSection(), QStringLiteral("reset-delay-ms"), 0), 60000);
    // Not clamped. SimulatedNetwork::reset stops delaying only at 0, so -1 or any negative value
    // delays every reset.
    n.resetDelayCount = intValue(ini, networkSection(), QStringLiteral("reset-delay-count"), -1);
    // Only sections whose name RomId::fromStem accepts describe a device; the others are skipped.
    for (const QString &section : ini.sections()) {
        const std::optional<RomId> rom = RomId::fromStem(section);
        if (!rom)
            continue;
        DeviceFaults d;
        const QString np = ini.value(section, QStringLiteral("no-presence")).toLower();
        // Only "1", "true" or "yes", in any case, turn it on; any other text leaves the contact
        // sound.
        d.noPresence = np == u"1" || np == u"true" || np == u"yes";
        d.flipEvery = qMax(0, intValue(ini, section, QStringLiteral("flip-every"), 0));
        d.flipLimit = intValue(ini, section, QStringLiteral("flip-limit"), -1);
        bool ok = false;
        // toLongLong gives 0 when it fails, and negatives are raised to 0, so a bad count restarts
        // from zero.
        d.flipCount = qMax<qint64>(0, ini.value(section, QStringLiteral("flip-count")).toLongLong(&ok));
        // -1 keeps the datasheet's time; larger values are capped at one hour.
        d.programMs = qBound(-1, intValue(ini, section, QStringLiteral("program-ms"), -1), 3600000);
        d.vanishAfterBytes = qMax(-1, intValue(ini, section, QStringLiteral("vanish-after-bytes"), -1));
        // Keyed by the stem re-formatted in upper case, so two sections naming one ROM collapse
        // into one, the later in sections() order winning.
        faults.devices.insert(rom->stem().toUpper(), d);
    }
    return faults;
}

bool FaultFile::save(const QString &networkFolder) const
{
    // The file is rebuilt from the fields alone, so comments and unknown keys of the loaded file
    // are not kept.
    portsettings::IniFile ini = portsettings::IniFile::parse(
        "# Faults of this simulated 1-Wire network (see onewire/simulated/faults.h).\n");
    const NetworkFaults &n = network;
    ini.setValue(networkSection(), QStringLiteral("fail-session-starts"), QString::number(n.failSessionStarts));
    ini.setValue(networkSection(), QStringLiteral("session-start-result"), QString::number(n.sessionStartResult));
    QStringList setup;
    for (int16_t r : n.setupResults)
        setup << QString::number(r);
    ini.setValue(networkSection(), QStringLiteral("setup-results"), setup.join(u' '));
    ini.setValue(networkSection(), QStringLiteral("reset-delay-ms"), QString::number(n.resetDelayMs));
    ini.setValue(networkSection(), QStringLiteral("reset-delay-count"), QString::number(n.resetDelayCount));
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        const DeviceFaults &d = it.value();
        ini.setValue(it.key(), QStringLiteral("no-presence"), d.noPresence ? QStringLiteral("1") : QStringLiteral("0"));
        ini.setValue(it.key(), QStringLiteral("flip-every"), QString::number(d.flipEvery));
        ini.setValue(it.key(), QStringLiteral("flip-limit"), QString::number(d.flipLimit));
        ini.setValue(it.key(), QStringLiteral("flip-count"), QString::number(d.flipCount));
        // The -1 defaults are left out; load gives -1 for an absent key anyway.
        if (d.programMs >= 0)
            ini.setValue(it.key(), QStringLiteral("program-ms"), QString::number(d.programMs));
        if (d.vanishAfterBytes >= 0)
            ini.setValue(it.key(), QStringLiteral("vanish-after-bytes"), QString::number(d.vanishAfterBytes));
    }
    return ini.save(path(networkFolder));
}

bool FaultFile::clear(const QString &networkFolder)
{
    const QString p = path(networkFolder);
    // True when there was no file or it was removed.
    return !QFile::exists(p) || QFile::remove(p);
}

} // namespace onewire::sim
