// The emulated devices' key files: their format, damaged files, and writes
// that persist across sessions and library loads.

#include "simulated/simnetwork.h"
#include "simport.h"

#include <QtTest>

#include <sys/stat.h>

using onewire::DeviceImage;
using onewire::RomId;

class KeyFileTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTripOfEachFamily_data()
    {
        QTest::addColumn<int>("family");
        for (int f : {0x01, 0x81, 0x08, 0x06, 0x0A, 0x0C, 0x1A, 0x1D, 0x23, 0x14, 0x09, 0x0B, 0x0F})
            QTest::newRow(qPrintable(DeviceImage::partName(static_cast<uint8_t>(f)))) << f;
    }
    void roundTripOfEachFamily()
    {
        QFETCH(int, family);
        std::optional<DeviceImage> image = DeviceImage::blank(RomId::make(static_cast<uint8_t>(family), 0xABCDEF));
        QVERIFY(image);
        for (int i = 0; i < image->memory.size(); ++i)
            image->memory[i] = static_cast<char>(i * 7);
        for (int i = 0; i < image->status.size(); ++i)
            image->status[i] = static_cast<char>(0xF0 | (i & 0x0F));
        image->ta = 0x1234;
        image->es = 0x9F;
        image->counters = {1, 2, 3, 4294967295u};
        image->registerLocked = true;
        const std::optional<DeviceImage> back = DeviceImage::parse(image->serialize());
        QVERIFY(back);
        QCOMPARE(back->serialize(), image->serialize());
        QCOMPARE(back->memory, image->memory);
        QCOMPARE(back->status, image->status);
    }

    void blankStates()
    {
        QCOMPARE(DeviceImage::blank(RomId::make(0x0C, 1))->memory, QByteArray(8192, '\0'));
        QCOMPARE(DeviceImage::blank(RomId::make(0x0B, 1))->memory, QByteArray(2048, '\xFF'));
        QCOMPARE(DeviceImage::blank(RomId::make(0x0B, 1))->status.size(), 0x140);
        QCOMPARE(DeviceImage::blank(RomId::make(0x14, 1))->reg, QByteArray(8, '\xFF'));
        QVERIFY(!DeviceImage::blank(RomId::make(0x2D, 1)));
        RomId bad = RomId::make(0x0C, 1);
        bad.bytes[7] ^= 1;
        QVERIFY(!DeviceImage::blank(bad));
    }

    void minimalFileTakesBlankSections()
    {
        const RomId rom = RomId::make(0x0C, 5);
        const std::optional<DeviceImage> image =
            DeviceImage::parse("KOLMIRA 1-WIRE DEVICE 1\r\n# a comment\r\nrom=" + rom.hex().toLatin1() + "\r\nend\r\n");
        QVERIFY(image);
        QCOMPARE(image->memory, QByteArray(8192, '\0'));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        const RomId rom = RomId::make(0x09, 0x77);
        const QByteArray good = DeviceImage::blank(rom)->serialize();
        const QByteArray romLine = "rom=" + rom.hex().toLatin1();
        RomId badCrc = rom;
        badCrc.bytes[7] ^= 0x40;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no header") << good.mid(good.indexOf('\n') + 1);
        QTest::newRow("cut short") << good.left(good.size() / 2);
        QTest::newRow("no end line") << good.left(good.lastIndexOf("end"));
        QTest::newRow("text after end") << good + "rom=00\n";
        QTest::newRow("ROM CRC wrong") << QByteArray(good).replace(romLine, "rom=" + badCrc.hex().toLatin1());
        QTest::newRow("family not emulated")
            << QByteArray(good).replace(romLine, "rom=" + RomId::make(0x2D, 1).hex().toLatin1());
        QTest::newRow("ROM not hex") << QByteArray(good).replace(romLine, "rom=XYZ");
        QTest::newRow("section too small") << QByteArray(good).replace("section memory 128", "section memory 96");
        QTest::newRow("section unknown") << QByteArray(good).replace("section status 8", "section register 8");
        QTest::newRow("byte not hex") << QByteArray(good).replace("0000: FF FF", "0000: FF QQ");
        QTest::newRow("short line") << QByteArray(good).replace("0020: FF FF", "0020: FF");
        QTest::newRow("offset wrong") << QByteArray(good).replace("0040:", "0060:");
        QTest::newRow("bad es") << QByteArray(good).replace("part=", "es=1FF\npart=");
        QTest::newRow("section before rom") << QByteArray("KOLMIRA 1-WIRE DEVICE 1\nsection memory 128\nend\n");
        QTest::newRow("binary junk") << QByteArray("KOLMIRA 1-WIRE DEVICE 1\n\x00\xFF\xFE\x01=\n", 30);
        QTest::newRow("two ROMs") << QByteArray(good).replace("part=", romLine + "\npart=");
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, text);
        QString why;
        QVERIFY(!DeviceImage::parse(text, &why));
        QVERIFY(!why.isEmpty());
    }

    void damagedFilesPutNoDeviceOnTheBus()
    {
        SimPort port;
        const RomId good = port.lay(0x0C, 1);
        const RomId other = RomId::make(0x0C, 2);
        QFile broken(port.path(other));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(DeviceImage::blank(other)->serialize().left(3000));
        broken.close();
        // A good file under a name that is not its ROM's.
        QVERIFY(QFile::copy(port.path(good), QDir(port.network).filePath(QStringLiteral("0C-000000000003-00.key"))));
        QVERIFY(QFile::copy(port.path(good), QDir(port.network).filePath(QStringLiteral("notes.txt"))));
        onewire::sim::SimulatedNetwork net(port.network);
        QCOMPARE(net.reset(), 1);
        QCOMPARE(net.devicesOnBus(), QList<RomId>{good});
        QString why;
        QVERIFY(!DeviceImage::load(QDir(port.network).filePath(QStringLiteral("0C-000000000003-00.key")), &why));
        QVERIFY(why.contains(QStringLiteral("name")));
    }

    void writesPersistAcrossSessionsAndLoads()
    {
        SimPort port;
        const RomId key = port.lay(0x0C, 0x123);
        StateBuffer state;
        {
            Session s;
            selectRom(s.handle, state, key);
            TMStrongAccess(s.handle, state.data());
            exchange(s.handle, QByteArray::fromHex("0F2000") + QByteArray("persisted"));
            TMStrongAccess(s.handle, state.data());
            exchange(s.handle, QByteArray::fromHex("55200008FF"));
        }
        // A network of its own, as another process or a new load of the
        // library would have, reads what the driver wrote.
        onewire::sim::SimulatedNetwork other(port.network);
        QCOMPARE(other.reset(), 1);
        other.touchByte(0xCC);
        other.touchByte(0xF0);
        other.touchByte(0x20);
        other.touchByte(0x00);
        QByteArray read;
        for (int i = 0; i < 9; ++i)
            read += static_cast<char>(other.touchByte(0xFF));
        QCOMPARE(read, QByteArray("persisted"));
        // And a change made there reaches the driver at its next reset.
        QVERIFY(other.reset());
        for (int b : {0xCC, 0x0F, 0x00, 0x00, int('X')})
            other.touchByte(b);
        QVERIFY(other.reset());
        for (int b : {0xCC, 0x55, 0x00, 0x00, 0x00})
            other.touchByte(b);
        other.settle();
        Session s;
        selectRom(s.handle, state, key);
        uint8_t page[40];
        QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 0, page, 0), int16_t(32));
        QCOMPARE(page[0], uint8_t('X'));
    }

    // What changed is written in place, line by line, the rest of the file
    // left as it is; a file laid out otherwise is not touched.
    void changesAreWrittenInPlace_data()
    {
        QTest::addColumn<int>("family");
        QTest::newRow("DS1996") << 0x0C;
        QTest::newRow("DS1963L") << 0x1A;
        QTest::newRow("DS1971") << 0x14;
    }
    void changesAreWrittenInPlace()
    {
        QFETCH(int, family);
        SimPort port;
        const RomId rom = port.lay(static_cast<uint8_t>(family), 0x321, [](DeviceImage &i) {
            for (int k = 0; k < i.memory.size(); ++k)
                i.memory[k] = static_cast<char>(k * 3);
        });
        const DeviceImage previous = port.image(rom);
        DeviceImage image = previous;
        struct stat before{};
        QCOMPARE(::stat(QFile::encodeName(port.path(rom)).constData(), &before), 0);
        image.ta = 0x01E5;
        image.es = 0xA4;
        image.scratchpad[31] = 0x5A;
        if (!image.regScratchpad.isEmpty())
            image.regScratchpad[7] = 0x11;
        image.memory[image.memory.size() - 1] = 0x42;
        image.counters[1] = 9;
        QVERIFY(image.saveChanges(port.path(rom), previous));
        struct stat after{};
        QCOMPARE(::stat(QFile::encodeName(port.path(rom)).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        const DeviceImage back = port.image(rom);
        QCOMPARE(back.serialize(), image.serialize());
        QCOMPARE(back.memory, image.memory);
        QCOMPARE(back.scratchpad, image.scratchpad);
        QCOMPARE(back.regScratchpad, image.regScratchpad);
        if (family != 0x14) {
            QCOMPARE(back.ta, uint16_t(0x01E5));
            QCOMPARE(back.es, uint8_t(0xA4));
        }

        // Without the lines (a file written by hand), nothing is written.
        QFile minimal(port.path(rom));
        QVERIFY(minimal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        minimal.write("KOLMIRA 1-WIRE DEVICE 1\nrom=" + rom.hex().toLatin1() + "\nend\n");
        minimal.close();
        QVERIFY(!image.saveChanges(port.path(rom), previous));
        QVERIFY(port.image(rom).scratchpad != image.scratchpad);
        // A value that would change its width is not written in place either.
        if (family == 0x1A) {
            QVERIFY(previous.save(port.path(rom)));
            DeviceImage counted = previous;
            counted.counters[0] = 1000;
            QVERIFY(!counted.saveChanges(port.path(rom), previous));
        }
    }

    // Reading pages moves a RAM key's target address: that is written at the
    // end of the session, where another process's network finds it, and not
    // at every reset of the session.
    void volatileStateReachesTheFileAtTheEndOfTheSession()
    {
        SimPort port;
        const RomId key = port.lay(0x0C, 0x322);
        const QByteArray file = [&] {
            QFile f(port.path(key));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        StateBuffer state;
        {
            Session s;
            selectRom(s.handle, state, key);
            uint8_t page[40];
            QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 7, page, 0), int16_t(32));
            QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 9, page, 0), int16_t(32));
            if (!port.serial()) {
                QFile f(port.path(key));
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), file);
            }
        }
        QCOMPARE(port.image(key).ta, uint16_t(9 * 32));
        onewire::sim::SimulatedNetwork other(port.network);
        QCOMPARE(other.reset(), 1);
        for (int b : {0xCC, 0xAA})
            other.touchByte(b);
        QCOMPARE(other.touchByte(0xFF), 9 * 32 & 0xFF);
        QCOMPARE(other.touchByte(0xFF), (9 * 32) >> 8);
    }
};

QTEST_GUILESS_MAIN(KeyFileTest)
#include "test_keyfile.moc"
