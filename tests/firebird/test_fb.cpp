// The Firebird layer against the embedded engine: connection and its errors,
// values through bound parameters, transactions and the queries on them.
#include "fb.h"
#include "fbfixture.h"
#include "fbstatement.h"
#include "../support/closedport.h"

#include <QtTest>

class TestFb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectErrors_data();
    void connectErrors();
    void valuesRoundTrip();
    void textsAreBoundNotSpliced();
    void uniqueViolationCarriesServerCode();
    void queryPatternAndTransactionEnd();
    void commitAndRollback();
    void nowaitLockConflictFailsAtOnce();
    void badValueIsNotAServerError();
    void textOutsideTheCodePageIsRefused_data();
    void textOutsideTheCodePageIsRefused();

private:
    std::unique_ptr<TestDatabase> m_db;
};

void TestFb::initTestCase()
{
    QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestFb::connectErrors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("server");
    QTest::addColumn<qint64>("code");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/folder/x.fdb") << TestDatabase::params() << true
                                  << qint64(335544344);
    static const ClosedPort closed;
    QTest::newRow("nothing listening") << QStringLiteral("127.0.0.1/%1:/nonexistent/x.fdb").arg(closed.port())
                                       << TestDatabase::params() << true
                                       << qint64(335544721);
    QTest::newRow("unknown parameter") << QString() << QStringList{QStringLiteral("colour=blue")} << false
                                       << qint64(0);
}

void TestFb::connectErrors()
{
    QFETCH(QString, name);
    QFETCH(QStringList, params);
    QFETCH(bool, server);
    QFETCH(qint64, code);
    fb::Database db;
    db.setDatabaseName(name.isEmpty() ? m_db->path() : name);
    db.params() = params;
    try {
        db.connect();
        QFAIL("connected");
    } catch (const fb::Error &e) {
        QCOMPARE(e.isServerError(), server);
        QCOMPARE(e.code(), code);
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(!db.isConnected());
}

void TestFb::valuesRoundTrip()
{
    fb::Database db;
    m_db->connect(db);
    QVERIFY(db.isConnected());
    fb::Transaction tr(db);
    tr.params() << QStringLiteral("nowait");

    const QDateTime when(QDate(2007, 6, 14), QTime(14, 47));
    fb::Statement ins(db, tr);
    ins.prepare(QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, "
                               "oznurz, nrurz, rodz_zapisu, ev_time) values (:st, :dg, :nu, :pr, :nr, :op, :oz, :nz, "
                               ":rz, 'now')"));
    QCOMPARE(ins.paramCount(), 9);
    ins.setParam(QStringLiteral("st"), QVariant::fromValue(Decimal2::fromHundredths(-1250)));
    ins.setParam(QStringLiteral("dg"), when);
    ins.setParam(QStringLiteral("nu"), QStringLiteral("7"));
    ins.setParam(QStringLiteral("pr"), QVariant());
    ins.setParam(QStringLiteral("nr"), QStringLiteral("ŻÓŁĆ ąęśń"));
    ins.setParam(QStringLiteral("op"), QString());
    ins.setParam(QStringLiteral("oz"), QStringLiteral("ON"));
    ins.setParam(QStringLiteral("nz"), QStringLiteral("0000123"));
    ins.setParam(QStringLiteral("rz"), QStringLiteral("I"));
    ins.execute();
    QCOMPARE(ins.rowsAffected(), 1);

    fb::Query q(db, tr);
    q.sql() << QStringLiteral("select id, stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, ev_time,")
            << QStringLiteral("sum(stliczydla) over () from tankowania");
    q.open();
    QVERIFY(!q.eof());
    QVERIFY(q.value(0).toInt() > 0);  // numbered by the trigger
    QCOMPARE(q.value(1).value<Decimal2>(), Decimal2::fromHundredths(-1250));
    QCOMPARE(q.value(2).toDateTime(), when);
    QCOMPARE(q.asString(QStringLiteral("NRUZYTK")), QStringLiteral("7 "));  // char comes back padded
    QVERIFY(!q.value(4).isValid());                                           // NULL
    QCOMPARE(q.value(5).toString(), QStringLiteral("ŻÓŁĆ ąęśń "));
    QCOMPARE(q.value(6).toString(), QStringLiteral("          "));  // empty text is not NULL
    QCOMPARE(q.value(7).toString(), QStringLiteral("ON"));
    QVERIFY(qAbs(q.value(8).toDateTime().secsTo(QDateTime::currentDateTime())) < 120);
    QCOMPARE(q.value(9).value<Decimal2>(), Decimal2::fromHundredths(-1250));
    q.next();
    QVERIFY(q.eof());
    tr.rollback();
    QVERIFY(!q.isOpen());
}

void TestFb::textsAreBoundNotSpliced()
{
    fb::Database db;
    m_db->connect(db);
    fb::Transaction tr(db);
    fb::Query q(db, tr);
    const QString tricky = QStringLiteral("x' or '1'='1");
    q.sql() << QStringLiteral("select count(*), cast(:v as varchar(40)) from rdb$database where ':v' = ':v' and 1 = :one")
            << QStringLiteral("and (:none is null) and not (:v is null)");
    q.setParam(QStringLiteral("v"), tricky);
    q.setParam(QStringLiteral("ONE"), 1);
    q.open();
    QCOMPARE(q.value(0).toLongLong(), 1LL);
    QCOMPARE(q.value(1).toString(), tricky);
    tr.commit();
}

void TestFb::uniqueViolationCarriesServerCode()
{
    fb::Database db;
    m_db->connect(db);
    fb::Transaction tr(db);
    fb::Statement ins(db, tr);
    ins.prepare(QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, rodz_zapisu) "
                               "values (1.5, '2020-01-01 10:00', '01', 'A', 'B', 'I')"));
    ins.execute();
    try {
        ins.execute();
        QFAIL("repeat stored");
    } catch (const fb::Error &e) {
        QVERIFY(e.isServerError());
        QCOMPARE(e.code(), qint64(335544665));
    }
    // A missing required value is a server error of another code.
    fb::Statement missing(db, tr);
    missing.prepare(QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, rodz_zapisu) "
                                   "values (?, '2020-01-01 10:00', '01', 'A', 'B', 'I')"));
    missing.setParam(0, QVariant());
    QVERIFY_THROWS_EXCEPTION(fb::Error, missing.execute());
    try {
        missing.execute();
    } catch (const fb::Error &e) {
        QVERIFY(e.isServerError());
        QVERIFY(e.code() != 335544665);
    }
    tr.rollback();
}

void TestFb::queryPatternAndTransactionEnd()
{
    fb::Database db;
    m_db->connect(db);
    fb::Transaction tr(db);
    tr.params() << QStringLiteral("nowait");
    fb::Query q(db, tr);
    q.sql() << QStringLiteral("select rdb$relation_name from rdb$relations where rdb$system_flag = 0 order by 1");
    QVERIFY(!tr.isActive());
    q.open();  // starts the transaction
    QVERIFY(tr.isActive());
    QStringList names;
    while (!q.eof()) {
        names << q.value(0).toString().trimmed();
        q.next();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("BAZA"), QStringLiteral("TANKOWANIA")}));
    q.close();
    q.sql().clear();
    q.sql() << QStringLiteral("select min(datagodz) from tankowania where id < 0");
    q.open();
    QVERIFY(q.isOpen());
    QVERIFY(!q.value(0).isValid());
    tr.commit();
    QVERIFY(!q.isOpen());
    QVERIFY(!tr.isActive());
}

void TestFb::commitAndRollback()
{
    fb::Database db;
    m_db->connect(db);
    fb::Transaction tr(db);
    fb::Query q(db, tr);
    q.sql() << QStringLiteral("insert into baza (id, info1label) values (:id, 'x')");
    q.setParam(QStringLiteral("id"), 10);
    q.execSql();
    tr.rollback();
    q.setParam(QStringLiteral("id"), 11);
    q.execSql();
    tr.commit();
    q.sql().clear();
    q.sql() << QStringLiteral("select list(id) from baza where id in (10, 11)");
    q.open();
    QCOMPARE(q.asString(0), QStringLiteral("11"));
    tr.commit();
    QVERIFY_THROWS_EXCEPTION(fb::Error, tr.commit());
}

void TestFb::nowaitLockConflictFailsAtOnce()
{
    fb::Database a, b;
    m_db->connect(a);
    m_db->connect(b);
    fb::Transaction ta(a), tb(b);
    ta.params() << QStringLiteral("nowait");
    tb.params() << QStringLiteral("nowait");
    fb::Query qa(a, ta), qb(b, tb);
    qa.sql() << QStringLiteral("insert into baza (id) values (20)");
    qa.execSql();
    qb.sql() << QStringLiteral("insert into baza (id) values (20)");
    try {
        qb.execSql();
        QFAIL("no conflict");
    } catch (const fb::Error &e) {
        QVERIFY(e.isServerError());
        QVERIFY(e.code() != 0);
    }
    ta.rollback();
    tb.rollback();
    b.disconnect();
    QVERIFY(!b.isConnected());
    // Disconnecting rolls back what is active.
    qa.execSql();
    a.disconnect();
    QVERIFY(!ta.isActive());
}

void TestFb::badValueIsNotAServerError()
{
    fb::Database db;
    m_db->connect(db);
    fb::Transaction tr(db);
    fb::Statement s(db, tr);
    s.prepare(QStringLiteral("select 1 from rdb$database where 1 = :n"));
    s.setParam(QStringLiteral("n"), QStringLiteral("abc"));
    try {
        s.execute();
        QFAIL("converted");
    } catch (const fb::Error &e) {
        QVERIFY(!e.isServerError());
        QCOMPARE(e.code(), qint64(0));
    }
    QVERIFY_THROWS_EXCEPTION(fb::Error, s.setParam(QStringLiteral("nothere"), 1));
    tr.rollback();
}

void TestFb::textOutsideTheCodePageIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named"); // how the message names the character; empty: stored
    QTest::newRow("Polish letters and the euro sign") << QStringLiteral("ŻÓŁĆ ąę€") << QString();
    QTest::newRow("Spanish letter") << QStringLiteral("Muñoz") << QStringLiteral("„ñ” (U+00F1)");
    QTest::newRow("character past U+FFFF") << QStringLiteral("PO \U0001F697") << QStringLiteral("„\U0001F697” (U+1F697)");
    QTest::newRow("control character Windows-1250 lacks") << QStringLiteral("A\u0085B") << QStringLiteral("(U+0085)");
}

void TestFb::textOutsideTheCodePageIsRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    fb::Database db;
    m_db->connect(db);
    fb::Transaction tr(db);
    fb::Statement ins(db, tr);
    ins.prepare(QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, rodz_zapisu, "
                               "nrrej) values (3.5, '2021-01-01 10:00', '01', 'A', 'B', '*', :NRREJ)"));
    ins.setParam(QStringLiteral("NRREJ"), text);
    if (named.isEmpty()) {
        ins.execute();
        fb::Query q(db, tr);
        q.sql() << QStringLiteral("select trim(nrrej) from tankowania where datagodz = '2021-01-01 10:00'");
        q.open();
        QCOMPARE(q.value(0).toString(), text);
        tr.rollback();
        return;
    }
    try {
        ins.execute();
        QFAIL("stored with a character the code page lacks");
    } catch (const fb::Error &e) {
        QVERIFY(!e.isServerError());
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("NRREJ")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("Windows-1250")), qPrintable(e.message()));
    }
    // Nothing went to the server; the statement's own text is checked too.
    fb::Query q(db, tr);
    q.sql() << QStringLiteral("select count(*) from tankowania where datagodz = '2021-01-01 10:00'");
    q.open();
    QCOMPARE(q.value(0).toLongLong(), 0LL);
    q.close();
    q.sql().clear();
    q.sql() << QStringLiteral("select count(*) from tankowania where nrrej = '%1'").arg(text);
    try {
        q.open();
        QFAIL("a statement with a character the code page lacks was sent");
    } catch (const fb::Error &e) {
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
    }
    tr.rollback();
}

QTEST_GUILESS_MAIN(TestFb)
#include "test_fb.moc"
