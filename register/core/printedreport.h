#pragma once

#include "filtry.h"
#include "decimal2.h"

#include <QPageLayout>
#include <QString>

#include <utility>
#include <vector>

class QPagedPaintDevice;
class ReportRows;

// The printed report of the fuellings list, painted on any paged device (a
// printer, a preview's printer, a PDF writer): an A4 portrait page with
// margins of 10 mm (wider where the printer cannot print so near the edge:
// then the report is drawn smaller in proportion, to the printable area),
// laid out in millimetres, font Verdana. Bands, top down:
//   title          first page only: "ZESTAWIENIE TANKOWAŃ", the period and
//                  the three filter texts
//   column titles  top of every page, on grey, framed
//   detail         one per row, the eight columns, a text that does not fit
//                  its cell cut; the reading, the date and the mileage never
//                  cut: in a smaller font, or growing leftwards
//   summary        once after the last row: "Podsumowanie" and the sum of
//                  the readings as "##0.00", never cut either
// A column title that does not fit its box takes a smaller font; the title
// band's texts are cut where the next one begins.
// A band that does not fit on the page goes to the next one.
namespace printedreport {

// Page geometry and band heights in millimetres.
inline constexpr double kPageWidth = 210.0;
inline constexpr double kPageHeight = 297.0;
inline constexpr double kMargin = 10.0;
inline constexpr double kBandWidth = kPageWidth - 2 * kMargin;
inline constexpr double kBodyHeight = kPageHeight - 2 * kMargin;
inline constexpr double kTitleBand = 24.1;
inline constexpr double kColumnHeaderBand = 10.6;
inline constexpr double kDetailBand = 5.6;
inline constexpr double kSummaryBand = 7.1;

// The title band's labels: each caption directly followed by its text.
struct TitleLabels
{
    QString okres;        // "obejmuje okres od - do:" + period
    QString dystrybutor;  // "Dystrybutor:" + dispenser
    QString pojazd;       // "Pojazd:" + vehicle
    QString operator_;    // "Kierowca / Operator:" + operator
};
TitleLabels titleLabels(const Filtry &filtry);

struct Result
{
    int pages = 0;
    qint64 rows = 0;
    Decimal2 sum;  // the summary's sum
};

// Each column's room across the band, its left and right edges in
// millimetres, left to right: where its title and its cells are drawn.
std::vector<std::pair<double, double>> columnSpans();

// The page layout the report asks of a device whose layout is given: A4
// portrait, each margin 10 mm or the device's minimum where that is wider.
QPageLayout reportLayout(const QPageLayout &device);

// Paints the report of every row onto the device, setting its page layout.
// Throws fb::Error (reading) or std::runtime_error (no painter on the device).
Result print(QPagedPaintDevice &device, ReportRows &rows, const Filtry &filtry);

} // namespace printedreport
