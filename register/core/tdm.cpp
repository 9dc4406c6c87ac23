#include "tdm.h"

TDM::TDM(QObject *parent)
    : QObject(parent),
      trTankowania(DB),
      trZapis(DB),
      trBaza(DB),
      trRaport(DB),
      dstTankowania(DB, trTankowania),
      dsTankowania(&dstTankowania),
      dstBaza(DB, trBaza),
      IBQuery(DB, trTankowania)
{
    // Reading never holds anything back on a server shared by several
    // workstations; writing happens in short transactions of its own.
    const QStringList readOnly{QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                               QStringLiteral("nowait"), QStringLiteral("read")};
    trTankowania.params() = readOnly;
    trBaza.params() = readOnly;
    // One moment of the table for everything a report reads.
    trRaport.params() = QStringList{QStringLiteral("concurrency"), QStringLiteral("nowait"), QStringLiteral("read")};
    trZapis.params() = QStringList{QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                   QStringLiteral("wait"),
                                   QStringLiteral("lock_timeout=%1").arg(kLockTimeoutSeconds), QStringLiteral("write")};
    dstTankowania.setUpdateTransaction(trZapis);

    dstTankowania.setSelectSql({QStringLiteral("select * from tankowania"), QStringLiteral("where id > 0"),
                                QStringLiteral("order by datagodz")});
    dstTankowania.setInsertSql(QStringLiteral(
        "insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, PRZEBIEG, NRREJ, OPERATOR, OZNURZ, NRURZ, "
        "RODZ_ZAPISU, ev_time) values (:STLICZYDLA, :DATAGODZ, :NRUZYTK, :PRZEBIEG, :NRREJ, :OPERATOR, :OZNURZ, "
        ":NRURZ, :RODZ_ZAPISU, 'now')"));
    // A stored row keeps its kind for good: RODZ_ZAPISU is not set here.
    dstTankowania.setModifySql(QStringLiteral(
        "update tankowania set STLICZYDLA = :STLICZYDLA, DATAGODZ = :DATAGODZ, NRUZYTK = :NRUZYTK, "
        "PRZEBIEG = :PRZEBIEG, NRREJ = :NRREJ, OPERATOR = :OPERATOR, OZNURZ = :OZNURZ, NRURZ = :NRURZ, "
        "ev_time = 'now' where ID = :OLD_ID"));
    dstTankowania.setDeleteSql(QStringLiteral("delete from tankowania where id=:id"));
    // ev_time is not a field of the list.
    QStringList fields;
    for (int c = 0; c < tankowania::ColumnCount; ++c)
        fields << QString(tankowania::fieldName(c));
    dstTankowania.setFieldNames(fields);
    const struct
    {
        const char *field;
        const char *label;
    } labels[] = {
        {"STLICZYDLA", "Wsk. liczydła"},      {"DATAGODZ", "Data i godz."},
        {"NRUZYTK", "Nr użytk."},             {"PRZEBIEG", "Przebieg"},
        {"NRREJ", "Nr rej. pojazdu"},         {"OPERATOR", "Operator / Kierowca"},
        {"OZNURZ", "Ozn. dystr."},            {"NRURZ", "Nr dystr."},
    };
    for (const auto &l : labels)
        dstTankowania.setDisplayLabel(QString::fromLatin1(l.field), QString::fromUtf8(l.label));
    dstTankowania.setDisplayFormat(QStringLiteral("STLICZYDLA"), QStringLiteral("0.00"));
    dstTankowania.setDisplayFormat(QStringLiteral("DATAGODZ"), QStringLiteral("yyyy-MM-dd HH:mm"));

    dstBaza.setSelectSql({QStringLiteral("select * from baza")});
}

TDM::~TDM()
{
    // Close the lists before the connection goes.
    dstTankowania.close();
    dstBaza.close();
    IBQuery.close();
    DB.disconnect();
}

int TDM::ZapiszZmiany(const fb::Dataset::RefusedInsertFilter &passOver)
{
    trZapis.ensureActive();
    const int passed = dstTankowania.applyUpdates(passOver);
    trZapis.commit();
    ++m_commits;
    try {
        // The list reads anew: ending its transaction closes it and IBQuery.
        if (trTankowania.isActive())
            trTankowania.commit();
        dstTankowania.open();
    } catch (...) {
        emit zapisano();
        throw;
    }
    emit zapisano();
    return passed;
}

void TDM::WycofajZmiany(std::optional<qint64> id)
{
    dstTankowania.cancelUpdates();
    for (fb::Transaction *tr : {&trZapis, &trTankowania}) {
        if (!tr->isActive())
            continue;
        try {
            tr->rollback();
        } catch (const fb::Error &) {
            // The transaction is gone either way; the list opens anew below.
        }
    }
    dstTankowania.open();
    if (id)
        dstTankowania.locate(QStringLiteral("ID"), QVariant(qlonglong(*id)));
}

void TDM::restoreConnection()
{
    const bool listOpen = dstTankowania.isOpen();
    if (DB.reconnectIfLost() && listOpen)
        dstTankowania.open();
}
