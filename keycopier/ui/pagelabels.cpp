#include "pagelabels.h"

#include "pageview.h"

#include <QPalette>

#include <algorithm>

namespace {

constexpr int kMaxFontSize = 72;
constexpr int kPageHeight = 100;

QLabel *makeLabel(QWidget *parent, bool bold)
{
    auto *label = new QLabel(parent);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(1);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    label->setAutoFillBackground(true);
    label->move(1, 1);
    label->hide();
    return label;
}

void setColours(QLabel *label, QColor background, QColor text)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

void setPointSize(QLabel *label, int size)
{
    QFont font = label->font();
    font.setPointSize(std::max(size, 1));
    label->setFont(font);
}

} // namespace

PageLabels::PageLabels(QWidget *parent) : m_parent(parent)
{
    for (int i = 0; i < kCells; ++i) {
        QLabel *cell = makeLabel(parent, true);
        setColours(cell, cell->palette().color(QPalette::Window), Qt::white);
        m_cells[std::size_t(i)] = cell;

        QLabel *offset = makeLabel(parent, false);
        setColours(offset, parent->palette().color(QPalette::Button), Qt::black);
        offset->setText(offsetLabelText(i));
        m_offsets[std::size_t(i)] = offset;
    }
}

void PageLabels::display(const PageInfo &record)
{
    const int count = std::clamp<int>(record.ByteCount, 0, kCells);
    for (int i = 0; i < count; ++i) {
        QLabel *cell = m_cells[std::size_t(i)];
        cell->setText(byteCellText(record.PageData[std::size_t(i)]));
        if (const auto colours = byteCellColours(record.DisplayClass[std::size_t(i)]))
            setColours(cell, QColor::fromRgb(colours->background), QColor::fromRgb(colours->font));
    }
    for (int i = 0; i < kCells; ++i) {
        m_cells[std::size_t(i)]->hide();
        m_offsets[std::size_t(i)]->hide();
    }
}

void PageLabels::ResizePage(QLabel &gaugeLabel, int clientWidth)
{
    if (!m_parent->window()->isVisible())
        return;
    const int w = clientWidth / 33;
    int size = 1;
    setPointSize(&gaugeLabel, size);
    while (gaugeLabel.sizeHint().width() < w && size < kMaxFontSize)
        setPointSize(&gaugeLabel, ++size);
    setPointSize(&gaugeLabel, --size);
    gaugeLabel.resize(gaugeLabel.sizeHint());
    const int h = gaugeLabel.height();
    const int top = (kPageHeight - 3 * h) / 2;
    const int gaugeSize = gaugeLabel.font().pointSize();
    for (int i = 0; i < kCells; ++i) {
        const int left = i * w + w / 2;
        QLabel *offset = m_offsets[std::size_t(i)];
        setPointSize(offset, gaugeSize - 1);
        offset->setGeometry(left, top, w, h);
        QLabel *cell = m_cells[std::size_t(i)];
        setPointSize(cell, gaugeSize);
        cell->setGeometry(left, top + h, w, 2 * h);
    }
}
