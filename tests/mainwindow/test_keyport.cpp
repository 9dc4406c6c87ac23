// The key port check of the register's start over the simulated 1-Wire
// network: the probe of the kept port, the scan of ports 1 to 20, PortNum and
// the warning.
#include <QtTest>

#include <QMessageBox>

#include "datamoduleservices.h"
#include "keyportfixture.h"
#include "modal.h"
#include "portsettings.h"
#include "sprawdzportklucza.h"
#include "tdm.h"
#include "tmex.h"

#include <memory>
#include <vector>

namespace {

struct RecordedUi : KeyPortUi
{
    void PokazOstrzezenie(const QString &text, int helpContext) override
    {
        warnings << text;
        contexts << helpContext;
    }
    QStringList warnings;
    QList<int> contexts;
};

// The real probe, noting each port it is given.
struct NotingProbe
{
    int32_t operator()(int32_t port)
    {
        ports << port;
        return SprawdzPortKlucza(port);
    }
    QList<int> ports;
};

QList<int> scanFrom1To20()
{
    QList<int> ports;
    for (int p = 1; p <= 20; ++p)
        ports << p;
    return ports;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

constexpr int kNone = INT_MIN; // no PortNum kept

} // namespace

class KeyPortTest : public QObject
{
    Q_OBJECT
private slots:
    void probe_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<int>>("working");
        QTest::addColumn<QList<int>>("busy");         // ports held by another session
        QTest::addColumn<QList<int>>("setupResults"); // scripted TMSetup results of the kept port
        QTest::addColumn<QList<int>>("probed");
        QTest::addColumn<int>("portNum");             // afterwards (kNone: still none)
        QTest::addColumn<QString>("warning");

        const QList<int> none;
        QTest::newRow("kept port works") << 5 << QList<int>{1, 5} << none << none << QList<int>{5} << 5 << QString();
        QTest::newRow("none kept: -1, then from 1")
            << kNone << QList<int>{1, 2} << none << none << QList<int>{-1, 1} << 1 << QString();
        QTest::newRow("first working port is 20")
            << 7 << QList<int>{20} << none << none << (QList<int>{7} + scanFrom1To20()) << 20 << QString();
        QTest::newRow("no port works")
            << 3 << none << none << none << (QList<int>{3} + scanFrom1To20()) << 3
            << QStringLiteral("Błąd komunikacji z kluczem przez port COM3.");
        QTest::newRow("none kept and no port works")
            << kNone << none << none << none << (QList<int>{-1} + scanFrom1To20()) << kNone
            << QStringLiteral("Błąd komunikacji z kluczem przez port COM-1.");
        QTest::newRow("set-up result 0 counts as working")
            << 4 << QList<int>{4, 1} << none << QList<int>{0} << QList<int>{4} << 4 << QString();
        QTest::newRow("set-up result 2 does not")
            << 12 << QList<int>{12, 9} << none << QList<int>{2} << (QList<int>{12} + scanFrom1To20().mid(0, 9)) << 9
            << QString();
        QTest::newRow("kept port busy")
            << 2 << QList<int>{2, 6} << QList<int>{2} << none << QList<int>{2, 1, 2, 3, 4, 5, 6} << 6 << QString();
        // Only the low 16 bits reach the driver: 65537 is port 1.
        QTest::newRow("kept port above 16 bits")
            << 65537 << QList<int>{1} << none << none << QList<int>{65537} << 65537 << QString();
    }
    void probe()
    {
        QFETCH(int, stored);
        QFETCH(QList<int>, working);
        QFETCH(QList<int>, busy);
        QFETCH(QList<int>, setupResults);
        QFETCH(QList<int>, probed);
        QFETCH(int, portNum);
        QFETCH(QString, warning);

        KeyPorts ports;
        for (int p : working)
            ports.addPort(p);
        QVERIFY(ports.save());
        if (stored != kNone)
            QVERIFY(portsettings::WriteRegDWord(QStringLiteral("PortNum"), stored));
        if (!setupResults.isEmpty()) {
            QList<int16_t> results;
            for (int r : setupResults)
                results << int16_t(r);
            ports.scriptSetup(stored, results);
        }
        std::vector<int32_t> sessions;
        for (int p : busy) {
            sessions.push_back(TMExtendedStartSession(int16_t(p), 1, nullptr));
            QVERIFY(sessions.back() > 0);
        }
        const QByteArray before = fileBytes(portsettings::settingsFile());

        RecordedUi ui;
        NotingProbe noting;
        const std::optional<int32_t> found = checkKeyPort(ui, std::ref(noting));
        for (int32_t s : sessions)
            TMEndSession(s);

        QCOMPARE(noting.ports, probed);
        QCOMPARE(portsettings::ReadRegDWord(QStringLiteral("PortNum"), kNone), portNum);
        if (warning.isEmpty()) {
            QVERIFY(ui.warnings.isEmpty());
            QCOMPARE(found, std::optional<int32_t>(portNum));
        } else {
            QCOMPARE(ui.warnings, QStringList{warning});
            QCOMPARE(ui.contexts, QList<int>{0});
            QCOMPARE(found, std::nullopt);
        }
        // PortNum is written only by a scan that found a port.
        const bool scanFound = warning.isEmpty() && probed.size() > 1;
        QCOMPARE(fileBytes(portsettings::settingsFile()) != before, scanFound);
    }

    // The probe's results as the driver gives them.
    void probeResults()
    {
        KeyPorts ports{1};
        ports.addMissingPort(3);
        QVERIFY(ports.save());
        QCOMPARE(SprawdzPortKlucza(1), 0);
        QCOMPARE(SprawdzPortKlucza(2), int(TMEX_NO_PORT_NUMBER));
        QCOMPARE(SprawdzPortKlucza(3), int(TMEX_PORT_UNAVAILABLE));
        const int32_t held = TMExtendedStartSession(1, 1, nullptr);
        QCOMPARE(SprawdzPortKlucza(1), -123);
        TMEndSession(held);
        // An adapter with nothing on its bus: the search finds no device.
        QDir(ports.network(1)).removeRecursively();
        QDir().mkpath(ports.network(1));
        QCOMPARE(SprawdzPortKlucza(1), 0);
        QVERIFY(portWorks(0) && portWorks(1) && !portWorks(2) && !portWorks(-1) && !portWorks(-123));
    }

    // Over the data module the warning is the program's warning box.
    void warningBox()
    {
        KeyPorts ports;
        QVERIFY(portsettings::WriteRegDWord(QStringLiteral("PortNum"), 12));
        TDM dm;
        DataModuleServices services(dm);
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            box->close();
        });
        services.checkKeyPort();
        QVERIFY(answer.seen());
        QCOMPARE(text, QStringLiteral("Błąd komunikacji z kluczem przez port COM12."));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(title, QStringLiteral("Warning"));
        QCOMPARE(portsettings::ReadRegDWord(QStringLiteral("PortNum"), 0), 12);
    }
};

QTEST_MAIN(KeyPortTest)
#include "test_keyport.moc"
