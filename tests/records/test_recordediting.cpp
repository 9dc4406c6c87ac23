// Adding, editing, correcting to zero and deleting rows of the fuellings
// list against the embedded engine, below the windows: what reaches the
// table, which row is current after, and what each failure shows and undoes.
#include <QtTest>

#include "recordediting.h"
#include "recordsfixture.h"

using namespace recordediting;

namespace {

// The error boxes a command showed.
struct Boxes
{
    QStringList shown;
    ErrorBox box()
    {
        return [this](const QString &text) { shown << text; };
    }
};

QString one(Records &r, const QString &sql)
{
    return r.db.scalar(sql).toString();
}

} // namespace

class RecordEditingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    // 12.50 gives a "K" row of -12.50 with every other value of the row; that
    // row corrected gives a "K" row of 12.50. The corrected row stays current.
    void correctionAndItsCorrection()
    {
        Records r(QStringLiteral("delete from tankowania where rodz_zapisu = 'K'; commit;"));
        const qint64 id = r.select(QStringLiteral("12.50"), QStringLiteral("I"));
        Boxes boxes;
        QVERIFY(korygujDoZera(r.dm, boxes.box()));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(r.currentId(), id);
        QCOMPARE(r.tableCount(), 7);
        const QString row = QStringLiteral(
            "select stliczydla || '|' || datagodz || '|' || nruzytk || '|' || przebieg || '|' || nrrej || '|' || "
            "operator || '|' || oznurz || '|' || nrurz from tankowania where rodz_zapisu = 'K' and stliczydla = %1");
        QCOMPARE(one(r, row.arg(QStringLiteral("-12.50"))),
                 QStringLiteral("-12.50|2007-06-15 07:12:00.0000|01|120690|WA 12345  |Kowalski  |ON|0000123"));

        const qint64 correctionId = r.select(QStringLiteral("-12.50"), QStringLiteral("K"));
        QVERIFY(korygujDoZera(r.dm, boxes.box()));
        QCOMPARE(r.currentId(), correctionId);
        QCOMPARE(one(r, row.arg(QStringLiteral("12.50"))),
                 QStringLiteral("12.50|2007-06-15 07:12:00.0000|01|120690|WA 12345  |Kowalski  |ON|0000123"));
        QCOMPARE(r.tableCount(QStringLiteral("rodz_zapisu = 'K'")), 2);
    }

    // Empty texts are copied as empty texts and an empty mileage as 0.
    void correctionOfEmptyValues()
    {
        Records r;
        r.select(QStringLiteral("8.25"), QStringLiteral("*"));
        Boxes boxes;
        QVERIFY(korygujDoZera(r.dm, boxes.box()));
        QCOMPARE(one(r, QStringLiteral("select przebieg || '|' || nrrej || '|' || operator || '|' || rodz_zapisu "
                                       "from tankowania where stliczydla = -8.25")),
                 QStringLiteral("0|          |          |K"));
    }

    // A correction that repeats an earlier one (the unique key covers its
    // columns): the message, nothing added, the corrected row current.
    void repeatedCorrection()
    {
        Records r;
        const qint64 id = r.select(QStringLiteral("12.50"), QStringLiteral("I"));
        Boxes boxes;
        QVERIFY(!korygujDoZera(r.dm, boxes.box()));
        QCOMPARE(boxes.shown, QStringList{kBladKorekty});
        QCOMPARE(r.tableCount(), 7);
        QCOMPARE(r.list().recordCount(), 7);
        QVERIFY(!r.list().updatesPending());
        QCOMPARE(r.currentId(), id);
    }

    // Mode Popraw: the day and the hour and minute of the pickers, seconds 0;
    // the modify statement runs with nothing changed (ev_time moves); the
    // edited row is current after; its kind stays.
    void editSavedUnchanged()
    {
        Records r(QStringLiteral("update tankowania set datagodz = '2007-06-16 12:34:56', "
                                 "ev_time = '2000-01-01' where stliczydla = 20.00; commit;"));
        const qint64 id = r.select(QStringLiteral("20.00"), QStringLiteral("*"));
        const QDateTime stored = rozpocznij(r.dm, Popraw, QDateTime::currentDateTime());
        QCOMPARE(stored, QDateTime(QDate(2007, 6, 16), QTime(12, 34, 56)));
        Boxes boxes;
        QVERIFY(zapisz(r.dm, Popraw, id, stored.date(), stored.time(), boxes.box()));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(r.stored(id), QDateTime(QDate(2007, 6, 16), QTime(12, 34)));
        QVERIFY(r.stored(id, "ev_time") > QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        QCOMPARE(r.currentId(), id);
        QCOMPARE(r.list().asString(QStringLiteral("RODZ_ZAPISU")), QStringLiteral("*"));
    }

    // Mode Dodaj: the new row is stored with kind "*"; the first row is current.
    void addSaved()
    {
        Records r;
        r.select(QStringLiteral("33.75"), QStringLiteral("I"));
        rozpocznij(r.dm, Dodaj, QDateTime::currentDateTime());
        fb::Dataset &ds = r.list();
        ds.setValue(QStringLiteral("STLICZYDLA"), QStringLiteral("7,5"));
        ds.setValue(QStringLiteral("NRUZYTK"), QStringLiteral("09"));
        ds.setValue(QStringLiteral("OZNURZ"), QStringLiteral("ON"));
        ds.setValue(QStringLiteral("NRURZ"), QStringLiteral("0000123"));
        ds.setValue(QStringLiteral("NRREJ"), QStringLiteral("WX 1234567890"));
        Boxes boxes;
        QVERIFY(zapisz(r.dm, Dodaj, 0, QDate(2007, 6, 13), QTime(8, 15, 30), boxes.box()));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(one(r, QStringLiteral("select stliczydla || '|' || datagodz || '|' || nrrej || '|' || rodz_zapisu "
                                       "|| '|' || coalesce(przebieg, 'NULL') from tankowania where nruzytk = '09'")),
                 QStringLiteral("7.50|2007-06-13 08:15:00.0000|WX 1234567|*|NULL"));
        QCOMPARE(ds.currentRow(), 0);
        QCOMPARE(ds.asString(QStringLiteral("NRUZYTK")), QStringLiteral("09"));
    }

    // A failed save shows its text and leaves nothing of the attempt in the
    // table or the list; an edit returns to its row.
    void failedSave_data()
    {
        QTest::addColumn<int>("tryb");
        QTest::addColumn<QString>("nruzytk");
        QTest::addColumn<QString>("message");
        QTest::newRow("add, a repeat") << int(Dodaj) << QStringLiteral("04") << kDanePowtarzajaSie;
        QTest::newRow("add, user missing") << int(Dodaj) << QString() << kUzupelnijDane;
        QTest::newRow("edit, a repeat") << int(Popraw) << QStringLiteral("04") << kDanePowtarzajaSie;
    }
    void failedSave()
    {
        QFETCH(int, tryb);
        QFETCH(QString, nruzytk);
        QFETCH(QString, message);
        // Made equal to the other "*" row (8.25 on 2007-06-17 18:02 by user 04 on PB95 0000456).
        Records r;
        const qint64 id = r.select(QStringLiteral("20.00"), QStringLiteral("*"));
        rozpocznij(r.dm, tryb, QDateTime::currentDateTime());
        fb::Dataset &ds = r.list();
        ds.setValue(QStringLiteral("STLICZYDLA"), QStringLiteral("8.25"));
        ds.setValue(QStringLiteral("NRUZYTK"), nruzytk.isNull() ? QVariant() : QVariant(nruzytk));
        ds.setValue(QStringLiteral("OZNURZ"), QStringLiteral("PB95"));
        ds.setValue(QStringLiteral("NRURZ"), QStringLiteral("0000456"));
        Boxes boxes;
        QVERIFY(!zapisz(r.dm, tryb, id, QDate(2007, 6, 17), QTime(18, 2), boxes.box()));
        QCOMPARE(boxes.shown, QStringList{message});
        QCOMPARE(r.tableCount(), 7);
        QCOMPARE(r.tableCount(QStringLiteral("stliczydla = 20.00")), 1);
        QCOMPARE(r.list().recordCount(), 7);
        QVERIFY(!r.list().updatesPending());
        QCOMPARE(r.list().state(), fb::Dataset::State::Browse);
        if (tryb == Popraw)
            QCOMPARE(r.currentId(), id);
        else
            QCOMPARE(r.list().currentRow(), 0);
    }

    void saveErrorTexts()
    {
        QCOMPARE(komunikatBleduZapisu(fb::Error(QStringLiteral("x"), 335544665, true)), kDanePowtarzajaSie);
        QCOMPARE(komunikatBleduZapisu(fb::Error(QStringLiteral("x"), 335544347, true)), kUzupelnijDane);
        // A failure of the data layer that is not the server's, and any other.
        QCOMPARE(komunikatBleduZapisu(fb::Error(QStringLiteral("x"))), kBladZapisu);
        QCOMPARE(komunikatBleduZapisu(std::runtime_error("x")), kBladZapisu);
    }

    // Cancelling drops the new row or the edit; the list is not reopened.
    void cancel()
    {
        Records r;
        r.select(QStringLiteral("20.00"), QStringLiteral("*"));
        rozpocznij(r.dm, Popraw, QDateTime::currentDateTime());
        r.list().setValue(QStringLiteral("NRREJ"), QStringLiteral("ZZ"));
        anuluj(r.dm);
        QCOMPARE(r.list().asString(QStringLiteral("NRREJ")).trimmed(), QStringLiteral("KR 4X771"));
        rozpocznij(r.dm, Dodaj, QDateTime::currentDateTime());
        QCOMPARE(r.list().rowCount(), 8);
        anuluj(r.dm);
        QCOMPARE(r.list().rowCount(), 7);
        QVERIFY(!r.list().updatesPending());
        QCOMPARE(r.tableCount(), 7);
    }

    void deletion()
    {
        Records r;
        const qint64 id = r.select(QStringLiteral("20.00"), QStringLiteral("*"));
        Boxes boxes;
        QVERIFY(usun(r.dm, boxes.box()));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(r.tableCount(QStringLiteral("id = %1").arg(id)), 0);
        QCOMPARE(r.list().recordCount(), 6);
        QCOMPARE(r.list().currentRow(), 0);
    }

    // The commit of a deletion fails (another connection holds the row): the
    // row is back in the list, current, as it is still in the table.
    void deletionWhoseCommitFails()
    {
        Records r;
        const qint64 id = r.select(QStringLiteral("20.00"), QStringLiteral("*"));
        RowLock lock(r.db, id);

        Boxes boxes;
        QVERIFY(!usun(r.dm, boxes.box()));
        QCOMPARE(boxes.shown, QStringList{kBladZapisu});
        QCOMPARE(r.list().recordCount(), 7);
        QVERIFY(!r.list().updatesPending());
        QCOMPARE(r.currentId(), id);
        lock.release();
        QCOMPARE(r.tableCount(QStringLiteral("id = %1").arg(id)), 1);
        // Nothing of the attempt waits in the list's transaction either.
        r.dm.ZapiszZmiany();
        QCOMPARE(r.tableCount(QStringLiteral("id = %1").arg(id)), 1);
    }

    void kinds()
    {
        QVERIFY(mozeEdytowac(QStringLiteral("*")));
        QVERIFY(!mozeEdytowac(QStringLiteral("K")));
        QVERIFY(!mozeEdytowac(QStringLiteral("I")));
        QVERIFY(!mozeEdytowac(QStringLiteral("X")));
        QVERIFY(!mozeUsunac(QStringLiteral("I")));
        QVERIFY(mozeUsunac(QStringLiteral("K")));
        QVERIFY(mozeUsunac(QStringLiteral("*")));
        QVERIFY(mozeUsunac(QStringLiteral("X")));
    }

    // Text Windows-1250 cannot hold is refused naming the field and the
    // character (a whole one, also beyond the 16-bit range).
    void textRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("character");
        QTest::newRow("Polish letters") << QStringLiteral("Żółć ąęśń") << QString();
        QTest::newRow("code page's own signs") << QStringLiteral("„€”–§") << QString();
        QTest::newRow("Cyrillic") << QStringLiteral("WA Жук") << QStringLiteral("„Ж” (U+0416)");
        QTest::newRow("emoji") << QStringLiteral("Jan 🚚") << QStringLiteral("„🚚” (U+1F69A)");
        QTest::newRow("Greek after Polish") << QStringLiteral("łΩ") << QStringLiteral("„Ω” (U+03A9)");
    }
    void textRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, character);
        const std::optional<QString> refusal = odmowaTekstu(QStringLiteral("Nr. rejestracyjny"), text);
        QCOMPARE(refusal.has_value(), !character.isEmpty());
        if (refusal) {
            QVERIFY(refusal->contains(QStringLiteral("„Nr. rejestracyjny”")));
            QVERIFY2(refusal->contains(character), qPrintable(*refusal));
        }
    }
};

QTEST_MAIN(RecordEditingTest)
#include "test_recordediting.moc"
