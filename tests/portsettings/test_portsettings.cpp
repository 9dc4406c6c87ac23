// The per-user port settings store and the 1-Wire driver's configuration.

#include "driverconfig.h"
#include "inifile.h"
#include "portsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace portsettings;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class PortSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("KOLMIRA_ONEWIRE_CONFIG", m_dir->filePath(QStringLiteral("onewire.conf")).toLocal8Bit());
    }

    void theKeyIsAFolderUnderTheConfigHome()
    {
        QCOMPARE(settingsFolder(), m_dir->filePath(QStringLiteral("config/Merrowin/Replivo/3.10")));
        qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
        QCOMPARE(settingsFolder(), QDir::homePath() + QStringLiteral("/.config/Merrowin/Replivo/3.10"));
    }

    void noKeyAtAllGivesTheDefaults()
    {
        QCOMPARE(ReadRegDWord(QStringLiteral("PortType"), 5), 5);
        QCOMPARE(ReadRegDWord(QStringLiteral("PortNum"), -1), -1);
        QCOMPARE(ReadRegDWord(QStringLiteral("WindowState"), 0), 0);
        QCOMPARE(ReadRegString(QStringLiteral("DefaultPortNum"), QStringLiteral("-1")), QStringLiteral("-1"));
    }

    void storedValuesAsRead_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected"); // the default is 77
        QTest::newRow("dword") << QByteArray("PortNum=dword:00000003\n") << 3;
        QTest::newRow("minus one") << QByteArray("PortNum=dword:ffffffff\n") << -1;
        QTest::newRow("upper case hex") << QByteArray("PortNum=DWORD:0000000A\n") << 10;
        QTest::newRow("name in other case") << QByteArray("portnum=dword:00000007\n") << 7;
        QTest::newRow("text, even a number") << QByteArray("PortNum=sz:3\n") << 77;
        QTest::newRow("longer than four bytes") << QByteArray("PortNum=dword:000000003\n") << 77;
        QTest::newRow("another type") << QByteArray("PortNum=qword:0000000000000003\n") << 77;
        QTest::newRow("no data") << QByteArray("PortNum=dword:\n") << 77;
        QTest::newRow("not hex") << QByteArray("PortNum=dword:0000000g\n") << 77;
        QTest::newRow("no type") << QByteArray("PortNum=3\n") << 77;
        QTest::newRow("other value only") << QByteArray("PortType=dword:00000001\n") << 77;
        QTest::newRow("garbage") << QByteArray("\x00\xFF\x01 junk\n=\n", 12) << 77;
    }
    void storedValuesAsRead()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        writeFile(settingsFile(), stored);
        QCOMPARE(ReadRegDWord(QStringLiteral("PortNum"), 77), expected);
    }

    void windowStateTwoIsNotMaximized()
    {
        writeFile(settingsFile(), "WindowState=dword:00000002\n");
        // Only 1 means maximized to the copier; 2 reads back as 2.
        QCOMPARE(ReadRegDWord(QStringLiteral("WindowState"), 0), 2);
    }

    void writesCreateTheLevelsAndKeepTheirType()
    {
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("config"))));
        QVERIFY(WriteRegDWord(QStringLiteral("PortNum"), -1));
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("config/Merrowin/Replivo/3.10"))).isDir());
        QVERIFY(readFile(settingsFile()).contains("PortNum=dword:ffffffff"));
        QCOMPARE(ReadRegDWord(QStringLiteral("PortNum"), 5), -1);

        QVERIFY(WriteRegDWord(QStringLiteral("portnum"), 4)); // the same value
        QVERIFY(WriteRegDWord(QStringLiteral("Top"), 120));
        QCOMPARE(ReadRegDWord(QStringLiteral("PortNum"), 5), 4);
        QCOMPARE(ReadRegDWord(QStringLiteral("Top"), 5), 120);
        QCOMPARE(readFile(settingsFile()).count("dword:"), 2);
    }

    void writesKeepOtherValuesAndLines()
    {
        writeFile(settingsFile(), "; kept comment\nLabel=sz:some text\nPortType=dword:00000001\n");
        QVERIFY(WriteRegDWord(QStringLiteral("PortType"), INT32_MIN));
        const QByteArray text = readFile(settingsFile());
        QVERIFY(text.contains("; kept comment"));
        QVERIFY(text.contains("Label=sz:some text"));
        QCOMPARE(ReadRegDWord(QStringLiteral("PortType"), 0), INT32_MIN);
    }

    void storeThatCannotBeWrittenGivesFalse_data()
    {
        QTest::addColumn<QString>("blocker"); // a plain file where a folder must go
        QTest::newRow("config home") << QStringLiteral("config");
        QTest::newRow("Merrowin") << QStringLiteral("config/Merrowin");
        QTest::newRow("3.10") << QStringLiteral("config/Merrowin/Replivo/3.10");
        QTest::newRow("values") << QStringLiteral("config/Merrowin/Replivo/3.10/values/x");
    }
    void storeThatCannotBeWrittenGivesFalse()
    {
        QFETCH(QString, blocker);
        if (blocker.endsWith(QLatin1String("/x"))) {
            // The values file is a folder.
            QVERIFY(QDir().mkpath(m_dir->filePath(blocker)));
        } else {
            writeFile(m_dir->filePath(blocker), "not a folder");
        }
        QVERIFY(!WriteRegDWord(QStringLiteral("PortNum"), 3));
        QCOMPARE(ReadRegDWord(QStringLiteral("PortNum"), 9), 9);
    }

    void configHomeUnderAFileGivesFalse()
    {
        writeFile(m_dir->filePath(QStringLiteral("file")), "x");
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("file/config")).toLocal8Bit());
        QVERIFY(!WriteRegDWord(QStringLiteral("PortNum"), 3));
    }

    void defaultPortNumFromTheDriverConfiguration_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << QByteArray("[Driver]\nDefaultPortNum=2\n") << QStringLiteral("2");
        QTest::newRow("not a number, left to the caller") << QByteArray("[Driver]\nDefaultPortNum=COM2\n") << QStringLiteral("COM2");
        QTest::newRow("missing value") << QByteArray("[Driver]\nOther=1\n") << QStringLiteral("-1");
        QTest::newRow("other section") << QByteArray("[PortType1]\nDefaultPortNum=4\n") << QStringLiteral("-1");
        QTest::newRow("254 bytes fit") << QByteArray("[Driver]\nDefaultPortNum=" + QByteArray(254, '7') + "\n") << QString(254, u'7');
        QTest::newRow("255 bytes do not") << QByteArray("[Driver]\nDefaultPortNum=" + QByteArray(255, '7') + "\n") << QStringLiteral("-1");
    }
    void defaultPortNumFromTheDriverConfiguration()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, expected);
        writeFile(m_dir->filePath(QStringLiteral("onewire.conf")), config);
        QCOMPARE(ReadRegString(QStringLiteral("DefaultPortNum"), QStringLiteral("-1")), expected);
    }

    void driverConfigurationPathAndPorts()
    {
        qunsetenv("KOLMIRA_ONEWIRE_CONFIG");
        QCOMPARE(DriverConfig::path(), QStringLiteral("/etc/kolmira/onewire.conf"));
        const QString path = m_dir->filePath(QStringLiteral("etc/kolmira/onewire.conf"));
        qputenv("KOLMIRA_ONEWIRE_CONFIG", path.toLocal8Bit());
        QCOMPARE(DriverConfig::path(), path);
        QVERIFY(!DriverConfig::load().exists());
        QVERIFY(!DriverConfig::load().isPortTypeInstalled(1));

        DriverConfig c;
        c.setPortType(1, QStringLiteral("COM DS9097U 4.00 05.03.2004 Serial"));
        c.setNetworkFolder(1, 2, QStringLiteral("net2"));
        c.setNetworkFolder(1, 3, QStringLiteral("/abs/net3"));
        QVERIFY(c.save(path));
        const DriverConfig back = DriverConfig::load();
        QVERIFY(back.exists());
        QVERIFY(back.isPortTypeInstalled(1));
        QVERIFY(!back.isPortTypeInstalled(0));
        QCOMPARE(back.portTypeDescription(1), QStringLiteral("COM DS9097U 4.00 05.03.2004 Serial"));
        QCOMPARE(back.networkFolder(1, 2), m_dir->filePath(QStringLiteral("etc/kolmira/net2")));
        QCOMPARE(back.networkFolder(1, 3), QStringLiteral("/abs/net3"));
        QCOMPARE(back.networkFolder(1, 4), QString());
        QCOMPARE(back.networkFolder(0, 2), QString());
    }

    void iniTextKeepsCommentsAndOrder()
    {
        const QByteArray text = "# head\n[A]\nx=1\n; note\ny = 2 \n\n[B]\nz=3\n";
        IniFile ini = IniFile::parse(text);
        QCOMPARE(ini.value(QStringLiteral("a"), QStringLiteral("Y")), QStringLiteral("2"));
        ini.setValue(QStringLiteral("A"), QStringLiteral("w"), QStringLiteral("4"));
        ini.setValue(QStringLiteral("C"), QStringLiteral("v"), QStringLiteral("5"));
        const QByteArray out = ini.serialize();
        QVERIFY(out.startsWith("# head\n[A]\nx=1\n; note\ny=2\nw=4\n"));
        QVERIFY(out.contains("[B]\nz=3\n"));
        QVERIFY(out.endsWith("[C]\nv=5\n"));
        QCOMPARE(IniFile::parse(out).serialize(), out);
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(PortSettingsTest)
#include "test_portsettings.moc"
