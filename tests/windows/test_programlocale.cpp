// The program's conventions on a machine with no locale chosen: the test runs
// under LC_ALL=C (see CMakeLists.txt), as a fresh machine's session would.
// The register then writes and reads dates and numbers the Polish way; a
// locale the user chose is kept.
#include <QtTest>

#include <QCalendarWidget>
#include <QDateEdit>

#include "pickers.h"
#include "programlocale.h"
#include "ustawfiltr.h"

class ProgramLocaleTest : public QObject
{
    Q_OBJECT
private slots:
    void chosenLocaleKept_data()
    {
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<QLocale>("expected");
        const QLocale polish(QLocale::Polish, QLocale::Poland);
        QTest::newRow("C") << QLocale::c() << polish;
        QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << polish;
        QTest::newRow("en_US") << QLocale(QStringLiteral("en_US")) << QLocale(QStringLiteral("en_US"));
        QTest::newRow("de_DE") << QLocale(QStringLiteral("de_DE")) << QLocale(QStringLiteral("de_DE"));
        QTest::newRow("pl_PL") << polish << polish;
    }
    void chosenLocaleKept()
    {
        QFETCH(QLocale, system);
        QFETCH(QLocale, expected);
        QCOMPARE(programLocale(system), expected);
    }

    // Under C: Polish dates, month names and decimal separator, in the
    // windows made after the start.
    void polishUnderC()
    {
        QCOMPARE(QLocale::system().language(), QLocale::C);
        useProgramLocale();
        QCOMPARE(QLocale().language(), QLocale::Polish);
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        QCOMPARE(QLocale().monthName(6, QLocale::LongFormat), QStringLiteral("czerwca"));
        QCOMPARE(shortDateFormat(), QStringLiteral("d.MM.yyyy"));

        TfrmUstawFiltr dialog;
        dialog.dtpOD->setDate(QDate(2007, 6, 14));
        QCOMPARE(dialog.dtpOD->text(), QStringLiteral("14.06.2007"));
        dialog.dtpDO->setDate(QDate(2007, 6, 4));
        QCOMPARE(dialog.dtpDO->text(), QStringLiteral("4.06.2007"));
        QCOMPARE(dialog.dtpOD->calendarWidget()->locale().language(), QLocale::Polish);
    }
};

QTEST_MAIN(ProgramLocaleTest)
#include "test_programlocale.moc"
