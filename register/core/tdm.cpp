#include "tdm.h"

TDM::TDM(QObject *parent)
    : QObject(parent),
      trTankowania(DB),
      trBaza(DB),
      dstTankowania(DB, trTankowania),
      dsTankowania(&dstTankowania),
      dstBaza(DB, trBaza),
      IBQuery(DB, trTankowania)
{
    trTankowania.params() = QStringList{QStringLiteral("nowait")};
    trBaza.params() = QStringList{QStringLiteral("nowait")};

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

void TDM::ZapiszZmiany()
{
    if (!trTankowania.isActive())
        trTankowania.start();
    dstTankowania.applyUpdates();
    trTankowania.commit();
    dstTankowania.open();
}

void TDM::WycofajZmiany(std::optional<qint64> id)
{
    dstTankowania.cancelUpdates();
    if (trTankowania.isActive()) {
        try {
            trTankowania.rollback();
        } catch (const fb::Error &) {
            // The transaction is gone either way; the list opens anew below.
        }
    }
    dstTankowania.open();
    if (id)
        dstTankowania.locate(QStringLiteral("ID"), QVariant(qlonglong(*id)));
}
