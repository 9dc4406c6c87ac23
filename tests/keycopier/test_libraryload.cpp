// The copier's library-wide state starts afresh at each load of the library:
// no saved port, no port check step, the terminate mark clear.

#include <QApplication>
#include <QLibrary>
#include <QtTest>

using ProbeState = void (*)(int *, int *, int *, int *);
using ProbeRun = void (*)();

class LibraryLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void stateStartsAfreshAtEachLoad()
    {
        for (int load = 0; load < 2; ++load) {
            QLibrary library(QStringLiteral(KOLMIRA_LOAD_PROBE));
            QVERIFY2(library.load(), qPrintable(library.errorString()));
            auto state = reinterpret_cast<ProbeState>(library.resolve("probeState"));
            auto run = reinterpret_cast<ProbeRun>(library.resolve("probeRun"));
            QVERIFY(state && run);
            int portNum = 0, portType = 0, checkState = 0, terminated = 0;
            state(&portNum, &portType, &checkState, &terminated);
            QCOMPARE(portNum, -1);
            QCOMPARE(portType, -1);
            QCOMPARE(checkState, 0);
            QCOMPARE(terminated, 0);
            run();
            state(&portNum, &portType, &checkState, &terminated);
            QCOMPARE(portNum, 4);
            QCOMPARE(terminated, 1);
            QVERIFY(library.unload());
        }
    }
};

QTEST_MAIN(LibraryLoadTest)
#include "test_libraryload.moc"
