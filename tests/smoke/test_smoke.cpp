#include <QtTest>

#include "mainwindow.h"

// The register's main window can be built and shown without a display.
class SmokeTest : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowComesUp()
    {
        TfrmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Kolmira"));
    }
};

QTEST_MAIN(SmokeTest)
#include "test_smoke.moc"
