#include "okreslisty.h"

#include "mainlist.h"
#include "tdm.h"

namespace {

// The oldest and newest fuelling of the whole table.
struct Skrajne
{
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;
};

Skrajne czytajSkrajne(TDM &dm)
{
    Skrajne s;
    s.first = mainlist::firstFuelling(dm);
    s.last = mainlist::lastFuelling(dm);
    return s;
}

} // namespace

OkresListy::OkresListy(QObject *parent)
    : QObject(parent)
{
}

void OkresListy::start(const std::optional<QDateTime> &first, const std::optional<QDateTime> &last,
                       const QDateTime &now)
{
    m_filtrWMocy = false;
    zmien(startFilter(okresTabeli(first, last, now)));
}

void OkresListy::ustaw(const Filtry &filtry)
{
    zmien(filtry);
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
    zmien(filtr::teksty(wybor));
    filtr::zastosuj(dm, wybor);
}

bool OkresListy::odswiez(TDM &dm, const QDateTime &now)
{
    if (m_filtrWMocy)
        return false;
    Skrajne s;
    try {
        s = czytajSkrajne(dm);
    } catch (...) {
        // Told after every commit: nothing may reach the commit step.
        return false;
    }
    const QString okres = okresTabeli(s.first, s.last, now);
    if (okres == m_filtry.FiltrOkres)
        return false;
    Filtry f = m_filtry;
    f.FiltrOkres = okres;
    zmien(f);
    return true;
}

void OkresListy::zmien(const Filtry &filtry)
{
    m_filtry = filtry;
    emit zmienione(m_filtry);
}
