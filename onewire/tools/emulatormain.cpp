// onewire-ds2480b-emulator <network-folder> [--link PATH] [--wire-time] [--no-12v]
//
// A DS2480B serial adapter on a pseudo-terminal in front of a simulated
// 1-Wire network, until it is stopped (SIGINT, SIGTERM). Prints the
// terminal's device; with --link, a symbolic link PATH to it is made too (and
// removed at the end), so that a port of the driver's configuration can name
// a fixed path. --wire-time: the chip keeps the wire's time (characters at
// the baud rate, 1-Wire slots, resets and pulses, its one-byte buffer);
// --no-12v: an adapter without the 12 V programming voltage. At the end it
// prints, for each EEPROM copy a device began, how long after the copy's last
// time slot the strong pull-up came (us; -1 none came).

#include "ds2480bemulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

} // namespace

int main(int argc, char **argv)
{
    QString folder;
    QString link;
    bool wireTime = false;
    bool programVoltage = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--link") && i + 1 < argc)
            link = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--wire-time"))
            wireTime = true;
        else if (arg == QLatin1String("--no-12v"))
            programVoltage = false;
        else if (folder.isEmpty() && !arg.startsWith(u'-'))
            folder = arg;
        else
            folder.clear(), i = argc;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "usage: onewire-ds2480b-emulator <network-folder> [--link PATH] [--wire-time] [--no-12v]\n");
        return 2;
    }
    onewire::sim::Ds2480bEmulator emulator(QFileInfo(folder).absoluteFilePath());
    if (wireTime)
        emulator.setTiming(onewire::sim::Ds2480bEmulator::Timing::Wire);
    emulator.setProgramVoltage(programVoltage);
    QString why;
    if (!emulator.start(&why)) {
        std::fprintf(stderr, "onewire-ds2480b-emulator: %s\n", qPrintable(why));
        return 1;
    }
    if (!link.isEmpty()) {
        QFile::remove(link);
        if (!QFile::link(emulator.devicePath(), link)) {
            std::fprintf(stderr, "onewire-ds2480b-emulator: cannot make the link %s\n", qPrintable(link));
            return 1;
        }
    }
    std::printf("%s\n", qPrintable(emulator.devicePath()));
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        ::pause();
    const QList<long> gaps = emulator.copyPullupGapsUs();
    std::fprintf(stderr, "onewire-ds2480b-emulator: %lld copies began, the strong pull-up after their last slot (us):",
                 static_cast<long long>(gaps.size()));
    for (long gap : gaps)
        std::fprintf(stderr, " %ld", gap);
    std::fprintf(stderr, "\n");
    if (!link.isEmpty())
        QFile::remove(link);
    return 0;
}
