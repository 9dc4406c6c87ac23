// onewire-key and scripts/setup-simulated-port.sh, run as a user runs them.

#include "simport.h"

#include <QProcess>
#include <QtTest>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString tool()
{
    return qEnvironmentVariable("KOLMIRA_BUILD_DIR") + QStringLiteral("/bin/onewire-key");
}

Run key(const QStringList &args)
{
    return run(tool(), args);
}

// scripts/setup-simulated-port.sh with the tool of this build.
Run setupScript(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ONEWIRE_KEY_TOOL"), tool());
    return run(QStringLiteral("bash"), QStringList{QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/setup-simulated-port.sh")} + args,
               env);
}

int bcd(char c)
{
    const auto b = static_cast<uint8_t>(c);
    return (b >> 4) * 10 + (b & 0x0F);
}

bool isBcd(char c)
{
    const auto b = static_cast<uint8_t>(c);
    return (b >> 4) < 10 && (b & 0x0F) < 10;
}

} // namespace

class ToolTest : public QObject
{
    Q_OBJECT

private slots:
    void createsABlankKeyOfAFamily_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("code");
        QTest::newRow("part name") << QStringLiteral("DS1996") << 0x0C;
        QTest::newRow("hex code") << QStringLiteral("0b") << 0x0B;
        QTest::newRow("0x code") << QStringLiteral("0x14") << 0x14;
    }
    void createsABlankKeyOfAFamily()
    {
        QFETCH(QString, family);
        QFETCH(int, code);
        SimPort port;
        const Run r = key({QStringLiteral("create"), port.network, family, QStringLiteral("--serial"), QStringLiteral("0000012345AB")});
        QCOMPARE(r.code, 0);
        const RomId rom = RomId::make(static_cast<uint8_t>(code), 0x0000012345ABull);
        QCOMPARE(r.out.trimmed(), port.path(rom));
        QCOMPARE(port.image(rom).memory, DeviceImage::blank(rom)->memory);
        // An existing key is not overwritten unless asked.
        QCOMPARE(key({QStringLiteral("create"), port.network, family, QStringLiteral("--serial"), QStringLiteral("0000012345AB")}).code, 1);
    }

    void refusesWhatItCannotDo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{QStringLiteral("erase")} << 2;
        QTest::newRow("family not emulated") << QStringList{QStringLiteral("create"), QStringLiteral("%N"), QStringLiteral("2D")} << 1;
        QTest::newRow("serial too long") << QStringList{QStringLiteral("create"), QStringLiteral("%N"), QStringLiteral("0C"), QStringLiteral("--serial"), QStringLiteral("1234567890ABC")} << 1;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("print"), QStringLiteral("%K"), QStringLiteral("--colour")} << 2;
        QTest::newRow("no such key") << QStringList{QStringLiteral("print"), QStringLiteral("%N/none.key")} << 1;
        QTest::newRow("too many records") << QStringList{QStringLiteral("fill-dispenser"), QStringLiteral("%K"), QStringLiteral("--records"), QStringLiteral("4")} << 1;
        QTest::newRow("designation too long") << QStringList{QStringLiteral("fill-dispenser"), QStringLiteral("%K"), QStringLiteral("--designation"), QStringLiteral("ABCDEFG")} << 1;
    }
    void refusesWhatItCannotDo()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        SimPort port;
        const RomId small = port.lay(0x08, 1); // DS1992: 4 pages
        for (QString &a : args)
            a.replace(QStringLiteral("%N"), port.network).replace(QStringLiteral("%K"), port.path(small));
        const Run r = key(args);
        QCOMPARE(r.code, code);
        QVERIFY(!r.err.isEmpty());
        QCOMPARE(port.image(small).memory, DeviceImage::blank(small)->memory);
    }

    void fillsADispenserKey()
    {
        SimPort port;
        const RomId rom = port.lay(0x0C, 0x1234567);
        QCOMPARE(key({QStringLiteral("fill-dispenser"), port.path(rom), QStringLiteral("--designation"), QStringLiteral("AB1234"),
                      QStringLiteral("--number"), QStringLiteral("12345"), QStringLiteral("--records"), QStringLiteral("20"),
                      QStringLiteral("--start"), QStringLiteral("2024-12-31T22:00")})
                     .code,
                 0);
        const QByteArray memory = port.image(rom).memory;
        QCOMPARE(memory.mid(2, 6), QByteArray("AB1234"));
        QCOMPARE(int(memory.at(8)), 20);
        QCOMPARE(memory.mid(9, 7), QByteArray("12345\0\0", 7));
        QDateTime previous(QDate(2024, 12, 31), QTime(22, 0));
        for (int r = 1; r <= 20; ++r) {
            const QByteArray page = memory.mid(r * 32, 32);
            for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
                QVERIFY2(isBcd(page.at(i)), qPrintable(QStringLiteral("record %1 byte %2").arg(r).arg(i)));
            const QDateTime when(QDate(2000 + bcd(page.at(5)), bcd(page.at(4)), bcd(page.at(3))),
                                 QTime(bcd(page.at(6)), bcd(page.at(7))));
            QVERIFY(when.isValid());
            QVERIFY(when > previous); // records in time order, across the new year
            previous = when;
            QVERIFY(page.at(12) != '\0');
            QVERIFY(page.at(22) != '\0');
        }
        QCOMPARE(memory.mid(21 * 32, 32), QByteArray(32, '\0'));
    }

    void printAndFillDumpRoundTrip()
    {
        SimPort port;
        const RomId source = port.lay(0x0C, 1);
        QCOMPARE(key({QStringLiteral("fill-dispenser"), port.path(source), QStringLiteral("--records"), QStringLiteral("3")}).code, 0);
        const Run printed = key({QStringLiteral("print"), port.path(source), QStringLiteral("--pages"), QStringLiteral("0-3")});
        QCOMPARE(printed.code, 0);
        const QStringList lines = printed.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5); // the title and four pages
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Page 000=")));
        QCOMPARE(lines.at(1).size(), 105); // the key dump's line length

        // The printed pages, as a dump with CR LF lines, fill another key.
        QFile dump(port.dir.filePath(QStringLiteral("copy.tkf")));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        for (const QString &line : lines.mid(1))
            dump.write(line.toLatin1() + "\r\n");
        dump.close();
        const RomId target = port.lay(0x0B, 2);
        QCOMPARE(key({QStringLiteral("fill-dump"), port.path(target), dump.fileName()}).code, 0);
        QCOMPARE(port.image(target).memory.left(128), port.image(source).memory.left(128));

        // Page ranges the tool cannot print.
        for (const char *range : {"3-1", "-1-2", "0-99999999999"}) {
            const Run refused = key({QStringLiteral("print"), port.path(source), QStringLiteral("--pages"),
                                     QString::fromLatin1(range)});
            QCOMPARE(refused.code, 1);
            QVERIFY2(refused.out.isEmpty(), range);
        }
    }

    void fillDumpWithAnApplicationRegister()
    {
        SimPort port;
        const RomId rom = port.lay(0x14, 3);
        QFile dump(port.dir.filePath(QStringLiteral("ds1971.tkf")));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.write("APPLICATION REGISTER=01 02 03 04 05 06 07 08 \r\nPage 000=AA BB \r\n");
        dump.close();
        QCOMPARE(key({QStringLiteral("fill-dump"), port.path(rom), dump.fileName()}).code, 0);
        const DeviceImage image = port.image(rom);
        QCOMPARE(image.regScratchpad, QByteArray::fromHex("0102030405060708"));
        QCOMPARE(image.memory.left(3), QByteArray::fromHex("AABBFF"));
    }

    void badDumpsLeaveTheKeyAlone_data()
    {
        QTest::addColumn<QByteArray>("dump");
        QTest::newRow("byte not hex") << QByteArray("Page 000=00 GG \r\n");
        QTest::newRow("no such page") << QByteArray("Page 000=00 \r\nPage 004=00 \r\n");
        // Past any int: read as 0 it would land on page 0.
        QTest::newRow("page number past int") << QByteArray("Page 4294967296=AB \r\n");
        QTest::newRow("page number of 20 digits") << QByteArray("Page 18446744073709551616=AB \r\n");
        QTest::newRow("too many bytes") << QByteArray("Page 001=" + QByteArray("00 ").repeated(33) + "\r\n");
        QTest::newRow("label") << QByteArray("Strona 000=00 \r\n");
        QTest::newRow("no register") << QByteArray("APPLICATION REGISTER=00 \r\n");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xFF", 4);
    }
    void badDumpsLeaveTheKeyAlone()
    {
        QFETCH(QByteArray, dump);
        SimPort port;
        const RomId rom = port.lay(0x08, 4);
        const QByteArray before = port.image(rom).serialize();
        QFile file(port.dir.filePath(QStringLiteral("bad.tkf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(dump);
        file.close();
        const Run r = key({QStringLiteral("fill-dump"), port.path(rom), file.fileName()});
        QCOMPARE(r.code, 1);
        QVERIFY(!r.err.isEmpty());
        QCOMPARE(port.image(rom).serialize(), before);
    }

    void setupPortWritesTheDriverConfiguration()
    {
        SimPort sim;
        const QString config = sim.dir.filePath(QStringLiteral("etc/onewire.conf"));
        const QString network = sim.dir.filePath(QStringLiteral("port3"));
        QCOMPARE(key({QStringLiteral("setup-port"), network, QStringLiteral("--config"), config, QStringLiteral("--type"),
                      QStringLiteral("0"), QStringLiteral("--port"), QStringLiteral("3"), QStringLiteral("--description"),
                      QStringLiteral("LPT DS1410E 3.10 01.02.2003 Parallel port")})
                     .code,
                 0);
        qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());
        char buffer[TMEX_BUFFER_SIZE];
        QCOMPARE(TMGetTypeVersion(0, buffer), int16_t(1));
        QCOMPARE(QString::fromUtf8(buffer), QStringLiteral("LPT DS1410E 3.10 01.02.2003 Parallel port"));
        QCOMPARE(portsettings::DriverConfig::load(config).driverValue(QStringLiteral("DefaultPortNum")), QStringLiteral("3"));
        // The adapter's identity chip is on the bus.
        StateBuffer state;
        Session s(3, 0);
        QVERIFY(s.handle > 0);
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
        int16_t rom[8] = {};
        QCOMPARE(TMRom(s.handle, state.data(), rom), int16_t(1));
        QCOMPARE(rom[0], int16_t(0x81));
        QCOMPARE(rom[6], int16_t(0));
        QVERIFY(rom[5] < 0x10);
        QCOMPARE(TMNext(s.handle, state.data()), int16_t(0));
    }

    // A serial device: the port leads to it, no folder is made and no chip laid.
    void setupPortForASerialAdapter()
    {
        SimPort sim;
        const QString config = sim.dir.filePath(QStringLiteral("serial.conf"));
        QCOMPARE(key({QStringLiteral("setup-port"), QStringLiteral("/dev/null"), QStringLiteral("--config"), config,
                      QStringLiteral("--port"), QStringLiteral("2")})
                     .code,
                 0);
        const portsettings::DriverConfig c = portsettings::DriverConfig::load(config);
        QCOMPARE(c.networkFolder(1, 2), QStringLiteral("/dev/null"));
        QCOMPARE(c.portTypeDescription(1), QStringLiteral("COM DS9097U 4.00 05.03.2004 DS2480B serial adapter"));
        qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());
        QCOMPARE(TMExtendedStartSession(2, 1, nullptr), int32_t(TMEX_PORT_UNAVAILABLE)); // no terminal
    }

    void setupScriptLaysASampleDispenserKey()
    {
        SimPort sim;
        const QString config = sim.dir.filePath(QStringLiteral("onewire-run.conf"));
        const QString network = sim.dir.filePath(QStringLiteral("run-net"));
        for (int i = 0; i < 2; ++i) // a second run lays the sample again
            QCOMPARE(setupScript({network, config}).code, 0);
        const QStringList keys = QDir(network).entryList({QStringLiteral("*.key")}, QDir::Files);
        QCOMPARE(keys.size(), 2);
        qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());
        StateBuffer state;
        Session s;
        QVERIFY(s.handle > 0);
        QCOMPARE(TMSetup(s.handle), int16_t(1));
        int found = 0;
        RomId dispenser;
        while (TMNext(s.handle, state.data()) == 1) {
            int16_t words[8] = {};
            TMRom(s.handle, state.data(), words);
            if (words[0] == 0x0C)
                for (int i = 0; i < 8; ++i)
                    dispenser.bytes[i] = static_cast<uint8_t>(words[i]);
            ++found;
        }
        QCOMPARE(found, 2);
        QCOMPARE(dispenser.family(), uint8_t(0x0C));
        selectRom(s.handle, state, dispenser);
        uint8_t page[40];
        QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 0, page, 0), int16_t(32));
        QCOMPARE(int(page[8]), 20);
    }

    // --keep: an existing configuration is not changed, and the sample key is
    // laid only when the folder has no key but the adapter's chip.
    void setupScriptKeepsWhatIsThere()
    {
        SimPort sim;
        const QString config = sim.dir.filePath(QStringLiteral("onewire-keep.conf"));
        const QString network = sim.dir.filePath(QStringLiteral("keep-net"));
        const auto setup = [&] { return setupScript({QStringLiteral("--keep"), network, config}).code; };
        const auto bytes = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const auto keys = [&] { return QDir(network).entryList({QStringLiteral("*.key")}, QDir::Files); };

        QCOMPARE(setup(), 0); // nothing there: configuration, chip and key
        QCOMPARE(keys().size(), 2);
        QVERIFY(portsettings::DriverConfig::load(config).networkFolder(1, 1) == QDir(network).absolutePath());

        // The user's changes stay.
        QFile f(config);
        QVERIFY(f.open(QIODevice::Append));
        f.write("\n[PortType1]\nPort2=/elsewhere\n");
        f.close();
        const QByteArray configBefore = bytes(config);
        QString dispenser;
        for (const QString &k : keys())
            if (!k.startsWith(QLatin1String("81-")))
                dispenser = QDir(network).filePath(k);
        QByteArray changed = bytes(dispenser);
        changed[changed.size() - 1] = char(changed.back() ^ 0x01);
        QFile d(dispenser);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write(changed);
        d.close();
        QCOMPARE(setup(), 0);
        QCOMPARE(bytes(config), configBefore);
        QCOMPARE(bytes(dispenser), changed);

        // No key left but the chip: the sample is laid again, the configuration stays.
        QVERIFY(QFile::remove(dispenser));
        QCOMPARE(setup(), 0);
        QCOMPARE(keys().size(), 2);
        QCOMPARE(bytes(config), configBefore);
    }
};

QTEST_GUILESS_MAIN(ToolTest)
#include "test_tool.moc"
