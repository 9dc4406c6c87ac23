#include "filtr.h"

#include "mainlist.h"
#include "tdm.h"
#include "wallclock.h"

namespace {

constexpr int kWhereLine = 1;

// The distinct values of a text column in the order the list sorts it by
// (the Polish alphabet). The distinct values are found first, exactly (values
// that the collation alone takes as equal, "Lis" and "LIS", stay apart), and
// only those few are sorted: an order on the table itself would walk the
// column's Polish index through every row.
QString distinctInListOrder(const char *column)
{
    const QString name = QLatin1String(column);
    return QStringLiteral("select %1 from (select distinct %1 from tankowania) ").arg(name)
        + mainlist::orderLine(name);
}

} // namespace

namespace filtr {

DaneFiltra czytajDaneFiltra(TDM &dm, const QDate &today)
{
    DaneFiltra dane;
    const std::optional<QDateTime> first = mainlist::firstFuelling(dm);
    dane.od = first ? first->date() : today;
    const std::optional<QDateTime> last = mainlist::lastFuelling(dm);
    dane.do_ = last ? last->date() : today;
    dane.dystrybutorzy = mainlist::distinctValues(dm, distinctInListOrder("nrUrz"));
    dane.pojazdy = mainlist::distinctValues(dm, distinctInListOrder("nrRej"));
    dane.operatorzy = mainlist::distinctValues(dm, distinctInListOrder("operator"));
    dm.IBQuery.close();
    return dane;
}

QDateTime poczatekOkresu(const QDate &day)
{
    return wallClockDateTime(day, QTime(0, 0));
}

QDateTime koniecOkresu(const QDate &day)
{
    return wallClockDateTime(day, QTime(23, 59));
}

WarunekFiltra warunek(const WyborFiltra &wybor)
{
    WarunekFiltra w;
    QStringList conditions{QStringLiteral("ID > 0")};
    const struct
    {
        const char *column;
        const Wartosc &value;
    } equalities[] = {
        {"NRURZ", wybor.dystrybutor},
        {"NRREJ", wybor.pojazd},
        {"OPERATOR", wybor.operator_},
    };
    for (const auto &e : equalities) {
        if (!e.value)
            continue;
        const QString column = QLatin1String(e.column);
        conditions << column + QStringLiteral(" = :") + column;
        w.parametry.append({column, *e.value});
    }
    conditions << QStringLiteral("DATAGODZ between :DATA_OD and :DATA_DO");
    w.parametry.append({QStringLiteral("DATA_OD"), wybor.od});
    w.parametry.append({QStringLiteral("DATA_DO"), wybor.do_});
    w.where = QStringLiteral("where ") + conditions.join(QStringLiteral(" and "));
    return w;
}

Filtry teksty(const WyborFiltra &wybor)
{
    return Filtry{okresText(wybor.od.date(), wybor.do_.date()), wybor.dystrybutor.value_or(kWszystkie),
                  wybor.pojazd.value_or(kWszystkie), wybor.operator_.value_or(kWszyscy)};
}

void zastosuj(TDM &dm, const WyborFiltra &wybor)
{
    const WarunekFiltra w = warunek(wybor);
    fb::Dataset &list = dm.dstTankowania;
    list.close();
    list.setSelectLine(kWhereLine, w.where);
    list.clearParams();
    for (const auto &[name, value] : w.parametry)
        list.setParam(name, value);
    list.open();
}

} // namespace filtr
