#include "recordediting.h"

#include "cp1250.h"
#include "importdanych.h"
#include "mainlist.h"
#include "tdm.h"
#include "wallclock.h"

namespace {

const QString kId = QStringLiteral("ID");

QVariant idValue(qint64 id)
{
    return QVariant(qlonglong(id));
}

} // namespace

namespace recordediting {

ListyZapisu czytajListy(TDM &dm)
{
    ListyZapisu listy;
    listy.oznUrz = mainlist::distinctValues(dm, QStringLiteral("select distinct OznUrz from tankowania"));
    listy.nrUrz = mainlist::distinctValues(dm, QStringLiteral("select distinct NrUrz from tankowania"));
    listy.nrRej = mainlist::distinctValues(dm, QStringLiteral("select distinct nrRej from tankowania"));
    listy.operatorzy = mainlist::distinctValues(dm, QStringLiteral("select distinct operator from tankowania"));
    dm.IBQuery.close();
    return listy;
}

bool mozeEdytowac(const QString &rodzaj)
{
    return rodzaj == QLatin1String("*");
}

bool mozeUsunac(const QString &rodzaj)
{
    return rodzaj != QLatin1String("I");
}

QDateTime rozpocznij(TDM &dm, int tryb, const QDateTime &now)
{
    fb::Dataset &ds = dm.dstTankowania;
    if (tryb == Dodaj) {
        ds.insert();
        return now;
    }
    const QDateTime stored = ds.asDateTime(QStringLiteral("DATAGODZ"));
    ds.edit();
    return stored;
}

std::optional<QString> odmowaTekstu(const QString &label, const QString &text)
{
    const qsizetype bad = cp1250::firstUnrepresentable(text);
    if (bad < 0)
        return std::nullopt;
    return QStringLiteral("Pole „%1” zawiera znak %2, którego nie ma w stronie kodowej Windows-1250 bazy danych; "
                          "baza danych nie może go zapisać. Usuń ten znak lub zastąp go innym.")
        .arg(label, cp1250::describeCharacter(text, bad));
}

QString komunikatBleduZapisu(const std::exception &e)
{
    const auto *error = dynamic_cast<const fb::Error *>(&e);
    if (!error || !error->isServerError())
        return kBladZapisu;
    return error->code() == kUniqueKeyViolation ? kDanePowtarzajaSie : kUzupelnijDane;
}

bool zapisz(TDM &dm, int tryb, qint64 id, const QDate &dzien, const QTime &godzina, const ErrorBox &errorBox)
{
    fb::Dataset &ds = dm.dstTankowania;
    try {
        ds.setValue(QStringLiteral("DATAGODZ"), wallClockDateTime(dzien, QTime(godzina.hour(), godzina.minute())));
        ds.setValue(QStringLiteral("RODZ_ZAPISU"), QStringLiteral("*"));
        ds.post();
        dm.ZapiszZmiany();
        if (tryb == Popraw)
            ds.locate(kId, idValue(id));
        return true;
    } catch (const std::exception &e) {
        errorBox(komunikatBleduZapisu(e));
    }
    dm.WycofajZmiany(tryb == Popraw ? std::optional<qint64>(id) : std::nullopt);
    return false;
}

void anuluj(TDM &dm)
{
    dm.dstTankowania.cancelUpdates();
}

bool korygujDoZera(TDM &dm, const ErrorBox &errorBox)
{
    fb::Dataset &ds = dm.dstTankowania;
    const qint64 id = ds.value(kId).toLongLong();
    try {
        const Decimal2 reading = ds.asDecimal(QStringLiteral("STLICZYDLA"));
        const QDateTime datagodz = ds.asDateTime(QStringLiteral("DATAGODZ"));
        const int przebieg = ds.asInteger(QStringLiteral("PRZEBIEG"));
        const char *const texts[] = {"NRUZYTK", "NRREJ", "OPERATOR", "NRURZ", "OZNURZ"};
        QStringList values;
        for (const char *field : texts)
            values << ds.asString(QLatin1String(field));

        ds.insert();
        ds.setValue(QStringLiteral("STLICZYDLA"), QVariant::fromValue(Decimal2{} - reading));
        ds.setValue(QStringLiteral("DATAGODZ"), datagodz);
        ds.setValue(QStringLiteral("PRZEBIEG"), przebieg);
        for (int i = 0; i < values.size(); ++i)
            ds.setValue(QLatin1String(texts[i]), values.at(i));
        ds.setValue(QStringLiteral("RODZ_ZAPISU"), QStringLiteral("K"));
        ds.post();
        dm.ZapiszZmiany();
        ds.locate(kId, idValue(id));
        return true;
    } catch (const std::exception &) {
        errorBox(kBladKorekty);
    }
    dm.WycofajZmiany(id);
    return false;
}

bool usun(TDM &dm, const ErrorBox &errorBox)
{
    fb::Dataset &ds = dm.dstTankowania;
    const qint64 id = ds.value(kId).toLongLong();
    ds.deleteRow();
    try {
        dm.ZapiszZmiany();
        return true;
    } catch (const std::exception &) {
    }
    dm.WycofajZmiany(id);
    errorBox(kBladZapisu);
    return false;
}

} // namespace recordediting
