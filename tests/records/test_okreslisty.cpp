// The period of the list against the embedded engine, without widgets: while
// no filter is in force every command that commits a change of the table
// reads the period anew from the table's oldest and newest fuelling (an empty
// table gives today's date); a confirmed filter keeps its own, the filter
// dialog's defaults included.
#include "../import/dumpbuilder.h"
#include "filtr.h"
#include "importdanych.h"
#include "mainlist.h"
#include "okreslisty.h"
#include "recordediting.h"
#include "recordsfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSamplePeriod = QStringLiteral("2007-06-14  --  2007-06-17");
// The filter every "filtered" row confirms first: the last three days.
const QString kFilterPeriod = QStringLiteral("2007-06-15  --  2007-06-17");

struct NoMessages : ImportMessages
{
    QStringList seen;
    void plainMessage(const QString &text) override { seen << text; }
    void errorBox(const QString &text) override { seen << text; }
    void hideWaitingWindow() override {}
};

filtr::WyborFiltra choice(const QDate &od, const QDate &do_, filtr::Wartosc dystrybutor = std::nullopt)
{
    return {dystrybutor, std::nullopt, std::nullopt, filtr::poczatekOkresu(od), filtr::koniecOkresu(do_)};
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// A fuelling of the "ON" dispenser 0000123 on 2026-12-14 08:15.
const QString kLaterRow = QStringLiteral(
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (5.00, '2026-12-14 08:15', '09', 1, 'WX 1', 'Nowak', 'ON', '0000123', 'I');\ncommit;\n");

} // namespace


class OkresListyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    // Every command that commits, as the main window runs it, with and
    // without a filter confirmed first.
    void commandsThatCommit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QString>("period"); // without a filter

        const QString later = QStringLiteral("2007-06-14  --  2026-12-14");
        const struct
        {
            const char *name;
            QString period;
        } rows[] = {
            {"import from a file", later},
            {"add", later},
            // The row of kind "*" of 2007-06-17 moved to 2026-12-14.
            {"edit", later},
            // Another workstation stored a later row: the correction's commit
            // reads the table as it now is.
            {"correct to zero", later},
            // The newest row (kind "*", 2007-06-17) deleted.
            {"delete", QStringLiteral("2007-06-14  --  2007-06-16")},
            // The table's only row deleted: the start's rule for an empty
            // table.
            {"delete the last row", today() + QStringLiteral("  --  ") + today()},
        };
        for (const auto &r : rows) {
            QTest::addRow("%s", r.name) << QString::fromLatin1(r.name) << false << r.period;
            QTest::addRow("%s, filtered", r.name) << QString::fromLatin1(r.name) << true << r.period;
        }
    }
    void commandsThatCommit()
    {
        QFETCH(QString, command);
        QFETCH(bool, filtered);
        QFETCH(QString, period);

        const bool lastRow = command == QLatin1String("delete the last row");
        Records r(lastRow ? QStringLiteral("delete from tankowania where rodz_zapisu <> '*' or stliczydla <> 8.25;\n"
                                           "commit;\n")
                          : QString());
        OkresListy okres;
        okres.start(mainlist::firstFuelling(r.dm), mainlist::lastFuelling(r.dm));
        okres.sledz(r.dm);
        const QString before = lastRow ? QStringLiteral("2007-06-17  --  2007-06-17") : kSamplePeriod;
        QCOMPARE(okres.filtry(), startFilter(before));
        if (filtered) {
            okres.filtruj(r.dm, choice(QDate(2007, 6, 15), QDate(2007, 6, 17)));
            QVERIFY(okres.filtrWMocy());
            QCOMPARE(okres.filtry().FiltrOkres, kFilterPeriod);
        }
        QSignalSpy changed(&okres, &OkresListy::zmienione);
        const Filtry texts = okres.filtry();
        const quint64 commits = r.dm.commits();
        QStringList errors;
        const auto errorBox = [&](const QString &text) { errors << text; };

        QTemporaryDir files;
        if (command == QLatin1String("import from a file")) {
            const QString path = files.filePath(QStringLiteral("later.tkf"));
            QVERIFY(dumpbuilder::writeOneFuelling(path, 2026, 12, 14));
            ImportState state;
            state.PlikKlucza = path;
            NoMessages messages;
            ImportDanych(r.dm, state, messages).ImportujDane();
            QCOMPARE(messages.seen.join(u'|'), QString());
            QCOMPARE(state.IloscDodanych, 1);
        } else if (command == QLatin1String("add") || command == QLatin1String("edit")) {
            const bool add = command == QLatin1String("add");
            const qint64 id = add ? 0 : r.select(QStringLiteral("8.25"), QStringLiteral("*"));
            recordediting::rozpocznij(r.dm, add ? recordediting::Dodaj : recordediting::Popraw,
                                      QDateTime::currentDateTime());
            if (add) {
                r.list().setValue(QStringLiteral("STLICZYDLA"), QVariant::fromValue(*Decimal2::parse(QStringLiteral("7.00"))));
                r.list().setValue(QStringLiteral("NRUZYTK"), QStringLiteral("09"));
                r.list().setValue(QStringLiteral("OZNURZ"), QStringLiteral("ON"));
                r.list().setValue(QStringLiteral("NRURZ"), QStringLiteral("0000123"));
            }
            QVERIFY(recordediting::zapisz(r.dm, add ? recordediting::Dodaj : recordediting::Popraw, id,
                                          QDate(2026, 12, 14), QTime(8, 15), errorBox));
        } else if (command == QLatin1String("correct to zero")) {
            QVERIFY(r.db.runIsql(kLaterRow));
            r.select(QStringLiteral("33.75"), QStringLiteral("I"));
            QVERIFY(recordediting::korygujDoZera(r.dm, errorBox));
        } else {
            r.select(QStringLiteral("8.25"), QStringLiteral("*"));
            QVERIFY(recordediting::usun(r.dm, errorBox));
        }
        QCOMPARE(errors, QStringList());
        QCOMPARE(r.dm.commits(), commits + 1);

        if (filtered) {
            // The filter's own texts, whatever the table now holds.
            QVERIFY(okres.filtrWMocy());
            QCOMPARE(okres.filtry(), texts);
            QCOMPARE(changed.count(), 0);
        } else {
            QVERIFY(!okres.filtrWMocy());
            QCOMPARE(okres.filtry(), startFilter(period));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().first().value<Filtry>(), startFilter(period));
        }
    }

    // A commit that changes neither end leaves the texts and says nothing.
    void commitWithinThePeriodChangesNothing()
    {
        Records r;
        OkresListy okres;
        okres.start(mainlist::firstFuelling(r.dm), mainlist::lastFuelling(r.dm));
        okres.sledz(r.dm);
        QSignalSpy changed(&okres, &OkresListy::zmienione);
        r.select(QStringLiteral("60.00"), QStringLiteral("I"));
        QVERIFY(recordediting::korygujDoZera(r.dm, [](const QString &) {}));
        QCOMPARE(okres.filtry(), startFilter(kSamplePeriod));
        QCOMPARE(changed.count(), 0);
    }

    // Every confirmed choice is a filter, the dialog's defaults (the table's
    // own days) included: a later commit changes neither its period nor its
    // rows, even when it stores a fuelling after the filter's last day.
    void confirmedChoiceKeepsItsPeriod_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<filtr::WyborFiltra>("wybor");
        QTest::addColumn<QString>("period");

        QTest::newRow("the dialog's defaults")
            << false << choice(QDate(2007, 6, 14), QDate(2007, 6, 17)) << kSamplePeriod;
        QTest::newRow("wider than the table") << false << choice(QDate(2000, 1, 1), QDate(2030, 12, 31))
                                              << QStringLiteral("2000-01-01  --  2030-12-31");
        QTest::newRow("one day less") << false << choice(QDate(2007, 6, 14), QDate(2007, 6, 16))
                                      << QStringLiteral("2007-06-14  --  2007-06-16");
        QTest::newRow("one dispenser, the whole range")
            << false << choice(QDate(2007, 6, 14), QDate(2007, 6, 17), QStringLiteral("0000123")) << kSamplePeriod;
        const QDate now = QDate::currentDate();
        QTest::newRow("empty table, today") << true << choice(now, now) << okresText(now, now);
    }
    void confirmedChoiceKeepsItsPeriod()
    {
        QFETCH(bool, empty);
        QFETCH(filtr::WyborFiltra, wybor);
        QFETCH(QString, period);

        Records r(QString(), !empty);
        OkresListy okres;
        okres.start(mainlist::firstFuelling(r.dm), mainlist::lastFuelling(r.dm));
        okres.sledz(r.dm);
        // A narrower filter first: the choice replaces it.
        okres.filtruj(r.dm, choice(QDate(2007, 6, 15), QDate(2007, 6, 15)));
        QVERIFY(okres.filtrWMocy());

        okres.filtruj(r.dm, wybor);
        QVERIFY(okres.filtrWMocy());
        QCOMPARE(okres.filtry(), filtr::teksty(wybor));
        QCOMPARE(okres.filtry().FiltrOkres, period);
        r.list().fetchAll();
        const int listed = r.list().rowCount();

        QVERIFY(r.db.runIsql(kLaterRow));
        r.dm.ZapiszZmiany(); // any commit of this workstation
        QCOMPARE(okres.filtry(), filtr::teksty(wybor));
        r.list().fetchAll();
        const QDateTime later(QDate(2026, 12, 14), QTime(8, 15));
        QCOMPARE(r.list().rowCount(), listed + (wybor.od <= later && later <= wybor.do_ ? 1 : 0));
    }

    // The start's rule itself: the days of the oldest and newest fuelling,
    // today's for an empty table.
    void startPeriod()
    {
        const QDateTime now(QDate(2026, 12, 14), QTime(23, 59));
        QCOMPARE(okresTabeli(QDateTime(QDate(2007, 6, 14), QTime(0, 0)), QDateTime(QDate(2007, 6, 17), QTime(23, 59)),
                             now),
                 kSamplePeriod);
        QCOMPARE(okresTabeli(std::nullopt, std::nullopt, now), QStringLiteral("2026-12-14  --  2026-12-14"));
    }
};

QTEST_GUILESS_MAIN(OkresListyTest)
#include "test_okreslisty.moc"
