#include "recordediting.h"

#include "cp1250.h"
#include "importdanych.h"
#include "mainlist.h"
#include "tdm.h"
#include "wallclock.h"

#include <QLocale>
#include <QRegularExpression>

#include <limits>

namespace {

const QString kId = QStringLiteral("ID");

QVariant idValue(qint64 id)
{
    return QVariant(qlonglong(id));
}

// The largest reading numeric(9,2) holds: nine digits, two of them decimals.
constexpr Decimal2 kMaxReading = Decimal2::fromHundredths(999999999);

// A number's characters in the order of one: a sign, digits, a decimal
// separator and digits.
bool looksLikeNumber(const QString &text, bool decimals)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+([.,]\\d{0,2})?|[.,]\\d{1,2})$"));
    QString t = text.trimmed();
    if (decimals)
        t.replace(QLocale().decimalPoint(), QStringLiteral("."));
    return (decimals ? decimal : whole).match(t).hasMatch();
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

std::optional<QString> odmowaLiczby(const QString &label, const QString &field, const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QLocale locale;
    if (field == QLatin1String("STLICZYDLA")) {
        const std::optional<Decimal2> reading = Decimal2::parse(text);
        if (reading && -kMaxReading <= *reading && *reading <= kMaxReading)
            return std::nullopt;
        if (!reading && !looksLikeNumber(text, true))
            return QStringLiteral("Pole „%1”: „%2” nie jest liczbą o najwyżej dwóch miejscach po przecinku.")
                .arg(label, text);
        return QStringLiteral("Pole „%1”: %2 nie mieści się w bazie danych, która przyjmuje w tym polu liczby od %3 "
                              "do %4.")
            .arg(label, text.trimmed(), (-kMaxReading).toString(locale), kMaxReading.toString(locale));
    }
    if (field == QLatin1String("PRZEBIEG")) {
        if (!looksLikeNumber(text, false))
            return QStringLiteral("Pole „%1”: „%2” nie jest liczbą całkowitą.").arg(label, text);
        bool ok = false;
        const qlonglong mileage = text.trimmed().toLongLong(&ok);
        if (ok && mileage >= std::numeric_limits<qint32>::min() && mileage <= std::numeric_limits<qint32>::max())
            return std::nullopt;
        return QStringLiteral("Pole „%1”: %2 nie mieści się w bazie danych, która przyjmuje w tym polu liczby "
                              "całkowite od %3 do %4.")
            .arg(label, text.trimmed())
            .arg(std::numeric_limits<qint32>::min())
            .arg(std::numeric_limits<qint32>::max());
    }
    return std::nullopt;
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
