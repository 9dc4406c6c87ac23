#include "printedreport.h"

#include "numberpattern.h"
#include "reportrows.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace printedreport {

namespace {

using tankowania::Column;

struct ColumnPlace
{
    Column column;
    const char *title;
    double titleLeft, titleWidth;
    double cellLeft, cellWidth;
    Qt::Alignment alignment;
};

const ColumnPlace kColumns[] = {
    {tankowania::OZNURZ, "Ozn. dystr.", 0.5, 17.2, 0.5, 17.5, Qt::AlignHCenter},
    {tankowania::NRURZ, "Nr dystr.", 18.3, 16.9, 18.5, 16.7, Qt::AlignHCenter},
    {tankowania::STLICZYDLA, "Wskazanie liczydła", 35.5, 21.7, 35.7, 21.4, Qt::AlignRight},
    {tankowania::DATAGODZ, "Data i godz. tankowania", 57.7, 25.4, 57.9, 25.4, Qt::AlignHCenter},
    {tankowania::NRUZYTK, "Nr użytk.", 83.3, 16.7, 83.6, 16.7, Qt::AlignHCenter},
    {tankowania::PRZEBIEG, "Przebieg", 100.5, 18.5, 100.5, 18.5, Qt::AlignHCenter},
    {tankowania::NRREJ, "Nr rej. pojazdu", 119.3, 18.3, 119.6, 18.3, Qt::AlignHCenter},
    {tankowania::OPERATOR, "Kierowca / Operator", 137.8, 50.8, 138.4, 50.8, Qt::AlignHCenter},
};

// The system's active-border colour of the classic desktop scheme.
const QColor kHeaderFill(180, 180, 180);

QFont verdana(double points, bool bold = false, bool underline = false)
{
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

// The smallest size a number shrinks to before it grows leftwards, and a
// column title before it is let run over its box.
constexpr double kMinNumberPoints = 5.0;
// The size step of a shrinking font.
constexpr double kPointStep = 0.25;
// Room kept between a text and its box's edge, in millimetres, for the
// difference between the metrics and what the device draws.
constexpr double kSlack = 0.2;

// Paints in millimetres from the top-left corner of the page's printable
// area. When that area is narrower than the band (a printer that forces
// wider margins) everything is drawn smaller, in proportion, and the body of
// the page counts in those smaller millimetres, so that no column and no row
// falls outside what the printer prints.
class Canvas
{
public:
    explicit Canvas(QPagedPaintDevice &device)
        : m_device(device),
          m_dotsPerMm(device.logicalDpiX() / 25.4)
    {
        const QRectF printable = device.pageLayout().paintRect(QPageLayout::Millimeter);
        if (!m_painter.begin(&device))
            throw std::runtime_error("Nie można narysować wydruku raportu na wybranym urządzeniu.");
        const double scale = printable.width() < kBandWidth ? printable.width() / kBandWidth : 1.0;
        m_painter.scale(scale, scale);
        m_bodyHeight = printable.height() / scale;
    }

    // The height of a page's printable area in the band's millimetres.
    double bodyHeight() const { return m_bodyHeight; }

    QRectF rect(double left, double top, double width, double height) const
    {
        return QRectF(left * m_dotsPerMm, top * m_dotsPerMm, width * m_dotsPerMm, height * m_dotsPerMm);
    }

    double textWidth(const QString &text, const QFont &font)
    {
        return metrics(font).horizontalAdvance(text) / m_dotsPerMm;
    }

    // A label that sizes itself to its text, cut at the right so that it
    // ends within width.
    void label(double left, double top, double width, const QString &text, const QFont &font)
    {
        cell(rect(left, top, width, kLineHeight), Qt::AlignLeft, text, font);
    }

    // Text in a box of fixed size: cut at the right when it does not fit.
    void cell(const QRectF &box, Qt::Alignment alignment, const QString &text, const QFont &font)
    {
        m_painter.setFont(font);
        const QFontMetricsF &m = metrics(font);
        const double room = box.width() - kSlack * m_dotsPerMm;
        QString shown = text;
        while (!shown.isEmpty() && m.horizontalAdvance(shown) > room)
            shown.chop(1);
        m_painter.drawText(box, alignment | Qt::AlignTop, shown);
    }

    // A number (or a date) in a box, never cut: in the box's font when it fits; else
    // right-aligned in the room up to leftLimit; else in a smaller font down
    // to kMinNumberPoints; else, at that size, growing leftwards as far as it
    // needs.
    void number(const QRectF &box, Qt::Alignment alignment, const QString &text, QFont font, double leftLimit)
    {
        const double slack = kSlack * m_dotsPerMm;
        auto width = [&] { return metrics(font).horizontalAdvance(text); };
        QRectF place = box;
        if (width() > box.width() - slack) {
            alignment = Qt::AlignRight;
            place.setLeft(std::min(box.left(), leftLimit * m_dotsPerMm));
            while (width() > place.width() - slack && font.pointSizeF() - kPointStep >= kMinNumberPoints)
                font.setPointSizeF(font.pointSizeF() - kPointStep);
            place.setLeft(std::min(place.left(), place.right() - width() - slack));
        }
        m_painter.setFont(font);
        m_painter.drawText(place, alignment | Qt::AlignTop | Qt::TextDontClip, text);
    }

    // Text wrapped at word ends, centred in its box; in a smaller font when
    // a word or the lines do not fit.
    void wrapped(const QRectF &box, const QString &text, QFont font)
    {
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const QRectF room = box.adjusted(kSlack * m_dotsPerMm / 2, 0, -kSlack * m_dotsPerMm / 2, 0);
        for (;;) {
            const QRectF needed = metrics(font).boundingRect(room, flags, text);
            if ((needed.width() <= room.width() && needed.height() <= room.height())
                || font.pointSizeF() - kPointStep < kMinNumberPoints)
                break;
            font.setPointSizeF(font.pointSizeF() - kPointStep);
        }
        m_painter.setFont(font);
        m_painter.drawText(room, flags, text);
    }

    void frame(double top, double height, const QColor *fill)
    {
        const QRectF r = rect(0, top, kBandWidth, height);
        if (fill)
            m_painter.fillRect(r, *fill);
        m_painter.setPen(QPen(Qt::black, 0.2 * m_dotsPerMm));
        m_painter.drawRect(r);
    }

    void sides(double top, double height)
    {
        m_painter.setPen(QPen(Qt::black, 0.2 * m_dotsPerMm));
        const QRectF r = rect(0, top, kBandWidth, height);
        m_painter.drawLine(r.topLeft(), r.bottomLeft());
        m_painter.drawLine(r.topRight(), r.bottomRight());
    }

    void newPage()
    {
        if (!m_device.newPage())
            throw std::runtime_error("Nie można rozpocząć nowej strony wydruku raportu.");
    }

    void end() { m_painter.end(); }

private:
    // The metrics of a font on the device; those of the last font asked for
    // are kept, since a row asks for the same font cell after cell.
    const QFontMetricsF &metrics(const QFont &font)
    {
        if (!m_metrics || m_metricsFont != font) {
            m_metrics.emplace(font, &m_device);
            m_metricsFont = font;
        }
        return *m_metrics;
    }

    // The height of a label's box: room for a line of its font.
    static constexpr double kLineHeight = 6.0;
    QPagedPaintDevice &m_device;
    QPainter m_painter;
    double m_dotsPerMm;
    double m_bodyHeight = kBodyHeight;
    std::optional<QFontMetricsF> m_metrics;
    QFont m_metricsFont;
};

void titleBand(Canvas &c, const TitleLabels &labels)
{
    c.label(2.1, 4.2, kBandWidth - 2.1, QStringLiteral("ZESTAWIENIE TANKOWAŃ"), verdana(12, true, true));
    const QFont f = verdana(8);
    c.label(2.1, 10.6, kBandWidth - 2.1, labels.okres, f);
    c.label(2.1, 16.9, 63.5 - 2.1, labels.dystrybutor, f);
    c.label(63.5, 16.9, 116.4 - 63.5, labels.pojazd, f);
    c.label(116.4, 16.9, kBandWidth - 116.4, labels.operator_, f);
}

void columnHeaderBand(Canvas &c, double top)
{
    c.frame(top, kColumnHeaderBand, &kHeaderFill);
    const QFont f = verdana(9, true);
    for (const ColumnPlace &p : kColumns)
        c.wrapped(c.rect(p.titleLeft, top + 0.8, p.titleWidth, 9.0), QString::fromUtf8(p.title), f);
}

// The values that a cut would make wrong while still looking right: the
// reading, the date and time, the mileage.
bool printedWhole(Column column)
{
    return column == tankowania::STLICZYDLA || column == tankowania::DATAGODZ || column == tankowania::PRZEBIEG;
}

void detailBand(Canvas &c, double top, const ReportRows &rows, const QFont &f)
{
    c.sides(top, kDetailBand);
    for (const ColumnPlace &p : kColumns) {
        const QRectF box = c.rect(p.cellLeft, top + 0.3, p.cellWidth, 4.2);
        if (printedWhole(p.column))
            c.number(box, p.alignment, rows.displayText(p.column), f, p.cellLeft);
        else
            c.cell(box, p.alignment, rows.displayText(p.column), f);
    }
}

void summaryBand(Canvas &c, double top, Decimal2 sum)
{
    c.frame(top, kSummaryBand, nullptr);
    const QString caption = QStringLiteral("Podsumowanie");
    const QFont captionFont = verdana(10, true);
    c.label(0.8, top + 0.3, kBandWidth - 0.8, caption, captionFont);
    // The sum may take the room between the caption and its column.
    c.number(c.rect(35.7, top + 0.8, 21.2, 4.2), Qt::AlignRight, formatNumber(sum, u"##0.00"), verdana(8, true),
             0.8 + c.textWidth(caption, captionFont) + 1.0);
}

} // namespace

std::vector<std::pair<double, double>> columnSpans()
{
    std::vector<std::pair<double, double>> spans;
    for (const ColumnPlace &p : kColumns)
        spans.emplace_back(std::min(p.titleLeft, p.cellLeft),
                           std::max(p.titleLeft + p.titleWidth, p.cellLeft + p.cellWidth));
    return spans;
}

QPageLayout reportLayout(const QPageLayout &device)
{
    // The device's minimum margins are those its printer cannot print on.
    QMarginsF least;
    if (device.isValid()) {
        QPageLayout mm = device;
        mm.setUnits(QPageLayout::Millimeter);
        least = mm.minimumMargins();
    }
    const QMarginsF margins(std::max(kMargin, least.left()), std::max(kMargin, least.top()),
                            std::max(kMargin, least.right()), std::max(kMargin, least.bottom()));
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins, QPageLayout::Millimeter, least);
}

TitleLabels titleLabels(const Filtry &f)
{
    return TitleLabels{QStringLiteral("obejmuje okres od - do:") + f.FiltrOkres,
                       QStringLiteral("Dystrybutor:") + f.FiltrDystrybutor, QStringLiteral("Pojazd:") + f.FiltrPojazd,
                       QStringLiteral("Kierowca / Operator:") + f.FiltrOperator};
}

Result print(QPagedPaintDevice &device, ReportRows &rows, const Filtry &filtry)
{
    device.setPageLayout(reportLayout(device.pageLayout()));
    Canvas c(device);
    Result result;
    result.pages = 1;
    titleBand(c, titleLabels(filtry));
    double y = kTitleBand;
    columnHeaderBand(c, y);
    y += kColumnHeaderBand;
    // A band that would run past the page's body starts a new page.
    auto room = [&](double height) {
        if (y + height <= c.bodyHeight() + 1e-9)
            return;
        c.newPage();
        ++result.pages;
        y = 0;
        columnHeaderBand(c, y);
        y += kColumnHeaderBand;
    };
    const QFont detailFont = verdana(8);
    while (rows.next()) {
        room(kDetailBand);
        detailBand(c, y, rows, detailFont);
        y += kDetailBand;
        ++result.rows;
        const QVariant &reading = rows.value(tankowania::STLICZYDLA);
        if (reading.isValid())
            result.sum += reading.value<Decimal2>();
    }
    room(kSummaryBand);
    summaryBand(c, y, result.sum);
    c.end();
    return result;
}

} // namespace printedreport
