#include "okreslisty.h"

#include "mainlist.h"
#include "tdm.h"

OkresListy::OkresListy(QObject *parent)
    : QObject(parent)
{
}

void OkresListy::start(const std::optional<QDateTime> &first, const std::optional<QDateTime> &last,
                       const QDateTime &now)
{
    m_filtrWMocy = false;
    ustaw(startFilter(okresTabeli(first, last, now)));
}

void OkresListy::sledz(TDM &dm)
{
    if (m_dm == &dm)
        return;
    disconnect(m_zapisano);
    m_dm = &dm;
    m_zapisano = connect(&dm, &TDM::zapisano, this, [this] {
        if (m_dm)
            odswiez(*m_dm);
    });
}

void OkresListy::filtruj(TDM &dm, const filtr::WyborFiltra &wybor)
{
    m_filtrWMocy = true;
    ustaw(filtr::teksty(wybor));
    filtr::zastosuj(dm, wybor);
}

bool OkresListy::odswiez(TDM &dm, const QDateTime &now)
{
    if (m_filtrWMocy)
        return false;
    QString okres;
    try {
        okres = okresTabeli(mainlist::firstFuelling(dm), mainlist::lastFuelling(dm), now);
    } catch (...) {
        // Told after every commit: nothing may reach the commit step.
        return false;
    }
    return ustawOkres(okres);
}

const Filtry &OkresListy::okresMigawki(TDM &dm, fb::Transaction &tr, const QDateTime &now)
{
    if (!m_filtrWMocy) {
        const mainlist::FuellingSpan span = mainlist::fuellingSpan(dm, tr);
        ustawOkres(okresTabeli(span.first, span.last, now));
    }
    return m_filtry;
}

bool OkresListy::ustawOkres(const QString &okres)
{
    if (okres == m_filtry.FiltrOkres)
        return false;
    Filtry f = m_filtry;
    f.FiltrOkres = okres;
    ustaw(f);
    return true;
}

void OkresListy::ustaw(const Filtry &filtry)
{
    m_filtry = filtry;
    emit zmienione(m_filtry);
}
