#pragma once

#include <QString>

#include <exception>

// The text of the error box of a command that failed: first a Polish sentence
// saying what failed (`coNieUdane`, e.g. "Nie można usunąć zapisu."), with the
// reason in Polish when the database server cannot be reached or the
// connection to it was lost; then, after a blank line, the error's own text
// (a server's message as the server gave it, or the data layer's own).
QString bladPolecenia(const QString &coNieUdane, const std::exception &e);

// The sentences of the commands that use it.
namespace bledypolecen {
inline const QString kStart = QStringLiteral("Nie można przygotować okna programu.");
inline const QString kDaneFiltra = QStringLiteral("Nie można odczytać danych okna filtrowania.");
inline const QString kFiltrowanie = QStringLiteral("Nie można odfiltrować listy tankowań.");
inline const QString kSortowanie = QStringLiteral("Nie można posortować listy tankowań.");
inline const QString kOdczytListy = QStringLiteral("Nie można odczytać kolejnych tankowań listy.");
inline const QString kOtwarcieListy = QStringLiteral("Nie można ponownie otworzyć listy tankowań.");
inline const QString kDodanie = QStringLiteral("Nie można dodać zapisu.");
inline const QString kPoprawienie = QStringLiteral("Nie można poprawić zapisu.");
inline const QString kKorekta = QStringLiteral("Nie można skorygować zapisu do zera.");
inline const QString kUsuniecie = QStringLiteral("Nie można usunąć zapisu.");
inline const QString kWydrukRaportu = QStringLiteral("Nie można przygotować wydruku raportu.");
inline const QString kRaportHtml = QStringLiteral("Nie można utworzyć raportu HTML.");
} // namespace bledypolecen
