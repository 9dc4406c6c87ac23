// The device-type table, its parsing and the device search over the
// simulated network.

#include "../onewire/simport.h"

#include "copierglobals.h"
#include "devicetypes.h"
#include "tkgencore.h"

#include <QtTest>

using onewire::RomId;

namespace {

// One entry of a table text, its descriptive lines left empty.
QStringList entry(const QString &name, const QString &family, const QString &memory = QStringLiteral("1"),
                  const QString &pages = QStringLiteral("16"), const QString &aux = QStringLiteral("0"),
                  const QStringList &features = {QStringLiteral("FILE"), QStringLiteral("NONE"), QStringLiteral("NONE")})
{
    return QStringList{name, family, memory, pages, aux} + features + QStringList(6, QString());
}

} // namespace

class DeviceTypesTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetCopierGlobals(); }

    void copierTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("memory");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("aux");
        QTest::addColumn<QList<int>>("features");
        struct Row
        {
            const char *name;
            int family, memory, pages, aux;
            QList<int> features;
        };
        const Row rows[] = {
            {"--", 0x00, 0, 0, 0, {0, 0, 0}},         {"DS1608", 0x40, 1, 16, 0, {6, 2, 3}},
            {"DS1920", 0x10, 0, 0, 0, {1, 0, 0}},     {"DS1921", 0x21, 1, 16, 0, {0, 2, 0}},
            {"DS1954", 0x16, 0, 0, 0, {0, 0, 0}},     {"DS1962", 0x18, 4, 4, 0, {2, 0, 3}},
            {"DS1963", 0x1A, 4, 16, 0, {2, 0, 3}},    {"DS1971 ", 0x14, 3, 1, 1, {0, 3, 0}},
            {"DS1973 ", 0x23, 6, 16, 0, {2, 0, 0}},   {"DS1981", 0x11, 2, 2, 1, {2, 7, 3}},
            {"DS1982 ", 0x09, 2, 4, 1, {2, 3, 0}},    {"DS1985", 0x0B, 2, 64, 40, {2, 3, 0}},
            {"DS1986", 0x0F, 2, 256, 64, {2, 3, 0}},  {"DS1990A", 0x01, 0, 0, 0, {0, 0, 0}},
            {"DS1991", 0x02, 5, 3, 0, {5, 0, 0}},     {"DS1992", 0x08, 1, 4, 0, {2, 7, 3}},
            {"DS1993", 0x06, 1, 16, 0, {2, 3, 0}},    {"DS1994", 0x04, 1, 16, 0, {6, 2, 3}},
            {"DS1995", 0x0A, 1, 64, 0, {2, 3, 0}},    {"DS1996", 0x0C, 1, 256, 0, {2, 3, 0}},
            {"DS2405", 0x05, 0, 0, 0, {0, 0, 0}},     {"DS2407 ", 0x12, 2, 4, 0, {4, 2, 3}},
            {"DS2422", 0x1C, 4, 4, 0, {0, 2, 3}},     {"DS2423", 0x1D, 4, 16, 0, {0, 2, 3}},
            {"DS2436", 0x1B, 0, 0, 0, {0, 0, 0}},     {"DS2450", 0x20, 6, 4, 0, {0, 0, 0}},
            {"DS2503", 0x13, 2, 16, 34, {2, 3, 0}},
        };
        for (const Row &r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.family << r.memory << r.pages << r.aux
                                  << r.features;
    }
    void copierTable()
    {
        QFETCH(QString, name);
        QFETCH(int, family);
        QFETCH(int, memory);
        QFETCH(int, pages);
        QFETCH(int, aux);
        QFETCH(QList<int>, features);
        TkGenCore core;
        core.DataMemo = deviceTypeTableText();
        QCOMPARE(core.DataMemo.size(), 27 * kDeviceTypeLines);
        core.ParseTypes();
        QCOMPARE(core.TypeCount, int16_t(27));
        const InfoType &e = core.DeviceTypes[std::size_t(family)];
        QCOMPARE(e.PartName, name);
        QCOMPARE(int(e.Memory), memory);
        QCOMPARE(int(e.Pages), pages);
        QCOMPARE(int(e.AuxValue), aux);
        QCOMPARE((QList<int>{e.Features[0], e.Features[1], e.Features[2]}), features);
    }

    void lookupByLowSevenBits_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("memory");
        QTest::addColumn<int>("pages");
        QTest::newRow("0C") << 0x0C << "DS1996" << 1 << 256;
        QTest::newRow("8C, top bit set") << 0x8C << "DS1996" << 1 << 256;
        QTest::newRow("2D, not in the table") << 0x2D << "" << 0 << 0;
        QTest::newRow("81, the adapter's chip") << 0x81 << "DS1990A" << 0 << 0;
    }
    void lookupByLowSevenBits()
    {
        QFETCH(int, family);
        QFETCH(QString, name);
        QFETCH(int, memory);
        QFETCH(int, pages);
        TkGenCore core;
        core.DataMemo = deviceTypeTableText();
        core.ParseTypes();
        core.RomId[0] = int16_t(family);
        QCOMPARE(core.deviceEntry().PartName, name);
        QCOMPARE(int(core.deviceEntry().Memory), memory);
        QCOMPARE(int(core.deviceEntry().Pages), pages);
    }

    void familyLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("family"); // -1: the entry is skipped
        QTest::newRow("small letters") << "0c" << 0x0C;
        QTest::newRow("more after two digits") << "1D counter" << 0x1D;
        QTest::newRow("80 is entry 128") << "80" << 128;
        QTest::newRow("81 is past 128") << "81" << -1;
        QTest::newRow("letter beyond F") << "G0" << -1;
        QTest::newRow("second not a digit") << "0x" << -1;
        QTest::newRow("one character") << "C" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void familyLine()
    {
        QFETCH(QString, line);
        QFETCH(int, family);
        TkGenCore core;
        core.DataMemo = entry(QStringLiteral("DSX"), line) + entry(QStringLiteral("DS1993"), QStringLiteral("06"));
        core.ParseTypes();
        QCOMPARE(core.TypeCount, int16_t(2));
        int named = 0;
        for (const InfoType &e : core.DeviceTypes)
            named += e.PartName.isEmpty() ? 0 : 1;
        QCOMPARE(named, family < 0 ? 1 : 2);
        if (family >= 0)
            QCOMPARE(core.DeviceTypes[std::size_t(family)].PartName, QStringLiteral("DSX"));
        QCOMPARE(core.DeviceTypes[6].PartName, QStringLiteral("DS1993"));
    }

    void numberLines_data()
    {
        QTest::addColumn<QString>("memory");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("aux");
        QTest::addColumn<int>("memoryValue");
        QTest::addColumn<int>("pagesValue");
        QTest::addColumn<int>("auxValue");
        QTest::newRow("plain") << "2" << "64" << "40" << 2 << 64 << 40;
        QTest::newRow("memory not a number") << "RAM" << "16" << "1" << 0 << 16 << 1;
        QTest::newRow("pages not a number") << "1" << "" << "1" << 1 << 0 << 1;
        QTest::newRow("wider than the field") << "300" << "70000" << "257" << 44 << 4464 << 1;
        QTest::newRow("negative") << "-1" << "-1" << "0" << 255 << -1 << 0;
        QTest::newRow("past 32 bits") << "4294967297" << "16" << "0" << 0 << 16 << 0;
    }
    void numberLines()
    {
        QFETCH(QString, memory);
        QFETCH(QString, pages);
        QFETCH(QString, aux);
        QFETCH(int, memoryValue);
        QFETCH(int, pagesValue);
        QFETCH(int, auxValue);
        TkGenCore core;
        core.DataMemo = entry(QStringLiteral("DS1985"), QStringLiteral("0B"), memory, pages, aux);
        core.ParseTypes();
        const InfoType &e = core.DeviceTypes[0x0B];
        QCOMPARE(e.PartName, QStringLiteral("DS1985"));
        QCOMPARE(int(e.Memory), memoryValue);
        QCOMPARE(int(e.Pages), pagesValue);
        QCOMPARE(int(e.AuxValue), auxValue);
    }

    void featureWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("code");
        const char *words[] = {"TEMPERATURE", "FILE", "DEBUG", "SWITCH", "DS1991", "TIME", "UDP"};
        for (int i = 0; i < 7; ++i)
            QTest::newRow(words[i]) << QString::fromLatin1(words[i]) << i + 1;
        QTest::newRow("NONE") << "NONE" << 0;
        QTest::newRow("small letters") << "file" << 0;
        QTest::newRow("trailing blank") << "FILE " << 0;
        QTest::newRow("CNT") << "CNT" << 0;
    }
    void featureWords()
    {
        QFETCH(QString, word);
        QFETCH(int, code);
        TkGenCore core;
        core.DataMemo = entry(QStringLiteral("DS2423"), QStringLiteral("1D"), QStringLiteral("4"), QStringLiteral("16"),
                              QStringLiteral("0"), {QStringLiteral("NONE"), QStringLiteral("NONE"), word});
        core.ParseTypes();
        QCOMPARE(int(core.DeviceTypes[0x1D].Features[2]), code);
        QCOMPARE(int(core.DeviceTypes[0x1D].Features[0]), 0);
    }

    void tableShape()
    {
        TkGenCore core;
        // Five lines past the last whole entry are not read.
        core.DataMemo = deviceTypeTableText() + QStringList{"DSX", "3F", "1", "16", "0"};
        core.ParseTypes();
        QCOMPARE(core.TypeCount, int16_t(27));
        QVERIFY(core.DeviceTypes[0x3F].PartName.isEmpty());
        // A later entry of the same family replaces the earlier one.
        core.DataMemo = entry(QStringLiteral("first"), QStringLiteral("0C")) + entry(QStringLiteral("second"), QStringLiteral("0C"), QStringLiteral("2"));
        core.ParseTypes();
        QCOMPARE(core.DeviceTypes[0x0C].PartName, QStringLiteral("second"));
        QCOMPARE(int(core.DeviceTypes[0x0C].Memory), 2);
        // Parsing again starts from an empty table.
        core.DataMemo.clear();
        core.ParseTypes();
        QCOMPARE(core.TypeCount, int16_t(0));
        QVERIFY(core.DeviceTypes[0x0C].PartName.isEmpty());
        QCOMPARE(int(core.DeviceTypes[0x0C].Pages), 0);
    }

    void findPartWithoutSession_data()
    {
        QTest::addColumn<int>("portNum");
        QTest::addColumn<int>("portType");
        QTest::newRow("no saved port") << -1 << -1;
        QTest::newRow("port without a network") << 2 << 1;
        QTest::newRow("type not installed") << 1 << 5;
    }
    void findPartWithoutSession()
    {
        QFETCH(int, portNum);
        QFETCH(int, portType);
        SimPort port;
        port.lay(0x0C, 1);
        SavedPortNum = int16_t(portNum);
        SavedPortType = int16_t(portType);
        TkGenCore core;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!core.FindPart());
            QVERIFY(SessionHandle < 1);
        }
        QCOMPARE(core.RomId[0], int16_t(0));
    }

    void findPartPassesOverAdapterChip()
    {
        SimPort port;
        port.layAdapterChip();
        const RomId ds1985 = port.lay(0x0B, 0x42);
        port.lay(0x0F, 0x43);
        SavedPortNum = SimPort::kPort;
        SavedPortType = SimPort::kType;
        TkGenCore core;
        // The search meets the chip first (family 81h: lowest bits first),
        // then each key at a call of its own; then the pass is over (RomId
        // keeps the last device) and the next one starts again with the chip.
        const QList<std::pair<bool, int>> expected{
            {false, 0x81}, {true, 0x0B}, {true, 0x0F}, {false, 0x0F}, {false, 0x81}, {true, 0x0B}};
        for (const auto &[found, family] : expected) {
            QCOMPARE(core.FindPart(), found);
            QCOMPARE(int(core.RomId[0]), family);
        }
        for (int i = 0; i < 8; ++i)
            QCOMPARE(core.RomId[std::size_t(i)], int16_t(ds1985.bytes[std::size_t(i)]));
        // Each step ended its session.
        Session again;
        QVERIFY(again.handle > 0);
    }

    void familyEightyOneThatIsNotTheChip_data()
    {
        QTest::addColumn<quint64>("serial");
        QTest::addColumn<bool>("found");
        QTest::newRow("byte 6 zero, byte 5 below 10h") << quint64(0x000F'0012'3456) << false;
        QTest::newRow("byte 5 at 10h") << quint64(0x0010'0012'3456) << true;
        QTest::newRow("byte 6 not zero") << quint64(0x0100'0012'3456) << true;
    }
    void familyEightyOneThatIsNotTheChip()
    {
        QFETCH(quint64, serial);
        QFETCH(bool, found);
        SimPort port;
        port.lay(0x81, serial);
        SavedPortNum = SimPort::kPort;
        SavedPortType = SimPort::kType;
        TkGenCore core;
        QCOMPARE(core.FindPart(), found);
        QCOMPARE(int(core.RomId[0]), 0x81);
    }
};

QTEST_GUILESS_MAIN(DeviceTypesTest)
#include "test_devicetypes.moc"
