#pragma once

// A simulated 1-Wire port for the tests: a private driver configuration with
// port type 1, port 1 leading to a network folder, and helpers that lay,
// read and remove emulated key files there.
//
// The driver's own tests (built with KOLMIRA_ONEWIRE_EMULATOR) run over
// either link: port 1 leads to the folder itself (the direct link), or, with
// KOLMIRA_ONEWIRE_TEST_LINK=serial in the environment, to a DS2480B adapter
// emulated on a pseudo-terminal in front of the same folder (the serial
// link).

#include "simulated/deviceimage.h"
#include "driverconfig.h"
#include "simulated/faults.h"
#include "rom.h"
#include "tmex.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#ifdef KOLMIRA_ONEWIRE_EMULATOR
#include "ds2480bemulator.h"
#include "simulated/simnetwork.h"
#endif

class SimPort
{
public:
    static constexpr int16_t kType = 1;
    static constexpr int16_t kPort = 1;

    enum class Link { Direct, Serial };

    static Link linkFromEnvironment()
    {
        return qgetenv("KOLMIRA_ONEWIRE_TEST_LINK") == "serial" ? Link::Serial : Link::Direct;
    }

    // wireTiming: the emulated adapter keeps the wire's time (serial link only).
    explicit SimPort(Link link = linkFromEnvironment(), bool wireTiming = false)
    {
        network = dir.filePath(QStringLiteral("net"));
        QDir().mkpath(network);
        config = dir.filePath(QStringLiteral("onewire.conf"));
        QString port = network;
#ifdef KOLMIRA_ONEWIRE_EMULATOR
        if (link == Link::Serial) {
            emulator = std::make_unique<onewire::sim::Ds2480bEmulator>(network);
            if (wireTiming)
                emulator->setTiming(onewire::sim::Ds2480bEmulator::Timing::Wire);
            QString why;
            if (!emulator->start(&why))
                qFatal("no emulated DS2480B: %s", qPrintable(why));
            port = emulator->devicePath();
        }
#else
        if (link == Link::Serial)
            qFatal("this test is built without the DS2480B emulator");
        Q_UNUSED(wireTiming);
#endif
        portsettings::DriverConfig c;
        c.setDriverValue(QStringLiteral("DefaultPortNum"), QStringLiteral("1"));
        c.setPortType(kType, QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network"));
        c.setNetworkFolder(kType, kPort, port);
        c.save(config);
        qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());
    }

    bool serial() const
    {
#ifdef KOLMIRA_ONEWIRE_EMULATOR
        return emulator != nullptr;
#else
        return false;
#endif
    }

    // The bus idle and powered for a while, as after a session on the direct
    // link: programming under way completes and the devices' state is in
    // their files.
    void settle() const
    {
#ifdef KOLMIRA_ONEWIRE_EMULATOR
        if (emulator)
            emulator->settle();
#endif
    }

    onewire::RomId lay(uint8_t family, uint64_t serial,
                       const std::function<void(onewire::DeviceImage &)> &edit = {}) const
    {
        const onewire::RomId rom = onewire::RomId::make(family, serial);
        std::optional<onewire::DeviceImage> image = onewire::DeviceImage::blank(rom);
        if (!image)
            qFatal("family %02x is not emulated", family);
        if (edit)
            edit(*image);
        if (!image->save(path(rom)))
            qFatal("cannot write a key file");
        return rom;
    }

    // The adapter's identity chip: family 81h, byte 6 zero, byte 5 below 10h.
    onewire::RomId layAdapterChip() const { return lay(0x81, 0x0000'0A12'3456ull); }

    onewire::DeviceImage image(const onewire::RomId &rom) const
    {
        settle();
        QString why;
        std::optional<onewire::DeviceImage> image = onewire::DeviceImage::load(path(rom), &why);
        if (!image)
            qFatal("cannot read %s: %s", qPrintable(path(rom)), qPrintable(why));
        return *image;
    }

    QString path(const onewire::RomId &rom) const { return QDir(network).filePath(rom.stem() + QStringLiteral(".key")); }
    void remove(const onewire::RomId &rom) const { QFile::remove(path(rom)); }

    QTemporaryDir dir;
    QString network;
    QString config;
#ifdef KOLMIRA_ONEWIRE_EMULATOR
    std::unique_ptr<onewire::sim::Ds2480bEmulator> emulator;
#endif
};

// Skips a test of what only the simulated network's own adapter does.
#define SKIP_ON_SERIAL(port) \
    do { \
        if ((port).serial()) \
            QSKIP("the simulated network's own adapter only"); \
    } while (false)

// A driver session on the test port, ended when it goes out of scope.
struct Session
{
    explicit Session(int16_t port = SimPort::kPort, int16_t type = SimPort::kType)
        : handle(TMExtendedStartSession(port, type, nullptr))
    {
    }
    ~Session()
    {
        if (handle > 0)
            TMEndSession(handle);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int32_t handle;
};

// The copier's state buffer: one zero-filled block that outlives sessions.
struct StateBuffer
{
    QByteArray bytes = QByteArray(5124, '\0');
    void *data() { return bytes.data(); }
};

inline void selectRom(int32_t h, StateBuffer &state, const onewire::RomId &rom)
{
    int16_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = rom.bytes[i];
    QCOMPARE(TMRom(h, state.data(), words), int16_t(1));
}

inline QByteArray exchange(int32_t h, const QByteArray &bytes)
{
    QByteArray out = bytes;
    const int16_t n = TMBlockStream(h, reinterpret_cast<uint8_t *>(out.data()), static_cast<int16_t>(out.size()));
    if (n != out.size())
        return {};
    return out;
}

inline QByteArray ones(int n) { return QByteArray(n, '\xFF'); }
