#include "printedreport.h"

#include "numberpattern.h"
#include "reportrows.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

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

// Paints in millimetres from the top-left corner of the page's printable area.
class Canvas
{
public:
    explicit Canvas(QPagedPaintDevice &device)
        : m_device(device),
          m_dotsPerMm(device.logicalDpiX() / 25.4)
    {
        if (!m_painter.begin(&device))
            throw std::runtime_error("Nie można narysować wydruku raportu na wybranym urządzeniu.");
    }

    QRectF rect(double left, double top, double width, double height) const
    {
        return QRectF(left * m_dotsPerMm, top * m_dotsPerMm, width * m_dotsPerMm, height * m_dotsPerMm);
    }

    // A label that sizes itself to its text.
    void label(double left, double top, const QString &text, const QFont &font)
    {
        m_painter.setFont(font);
        m_painter.drawText(rect(left, top, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }

    // Text in a box of fixed size: cut at the right when it does not fit.
    void cell(const QRectF &box, Qt::Alignment alignment, const QString &text, const QFont &font)
    {
        m_painter.setFont(font);
        const QFontMetricsF metrics(font, &m_device);
        QString shown = text;
        while (!shown.isEmpty() && metrics.horizontalAdvance(shown) > box.width())
            shown.chop(1);
        m_painter.drawText(box, alignment | Qt::AlignTop, shown);
    }

    void wrapped(const QRectF &box, const QString &text, const QFont &font)
    {
        m_painter.setFont(font);
        m_painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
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
    QPagedPaintDevice &m_device;
    QPainter m_painter;
    double m_dotsPerMm;
};

void titleBand(Canvas &c, const TitleLabels &labels)
{
    c.label(2.1, 4.2, QStringLiteral("ZESTAWIENIE TANKOWAŃ"), verdana(12, true, true));
    const QFont f = verdana(8);
    c.label(2.1, 10.6, labels.okres, f);
    c.label(2.1, 16.9, labels.dystrybutor, f);
    c.label(63.5, 16.9, labels.pojazd, f);
    c.label(116.4, 16.9, labels.operator_, f);
}

void columnHeaderBand(Canvas &c, double top)
{
    c.frame(top, kColumnHeaderBand, &kHeaderFill);
    const QFont f = verdana(9, true);
    for (const ColumnPlace &p : kColumns)
        c.wrapped(c.rect(p.titleLeft, top + 0.8, p.titleWidth, 9.0), QString::fromUtf8(p.title), f);
}

void detailBand(Canvas &c, double top, const ReportRows &rows, const QFont &f)
{
    c.sides(top, kDetailBand);
    for (const ColumnPlace &p : kColumns)
        c.cell(c.rect(p.cellLeft, top + 0.3, p.cellWidth, 4.2), p.alignment, rows.displayText(p.column), f);
}

void summaryBand(Canvas &c, double top, Decimal2 sum)
{
    c.frame(top, kSummaryBand, nullptr);
    c.label(0.8, top + 0.3, QStringLiteral("Podsumowanie"), verdana(10, true));
    c.cell(c.rect(35.7, top + 0.8, 21.2, 4.2), Qt::AlignRight, formatNumber(sum, u"##0.00"), verdana(8, true));
}

} // namespace

TitleLabels titleLabels(const Filtry &f)
{
    return TitleLabels{QStringLiteral("obejmuje okres od - do:") + f.FiltrOkres,
                       QStringLiteral("Dystrybutor:") + f.FiltrDystrybutor, QStringLiteral("Pojazd:") + f.FiltrPojazd,
                       QStringLiteral("Kierowca / Operator:") + f.FiltrOperator};
}

Result print(QPagedPaintDevice &device, ReportRows &rows, const Filtry &filtry)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter));
    Canvas c(device);
    Result result;
    result.pages = 1;
    titleBand(c, titleLabels(filtry));
    double y = kTitleBand;
    columnHeaderBand(c, y);
    y += kColumnHeaderBand;
    // A band that would run past the page's body starts a new page.
    auto room = [&](double height) {
        if (y + height <= kBodyHeight + 1e-9)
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
