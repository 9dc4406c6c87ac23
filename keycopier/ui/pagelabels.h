#pragma once

// The copier window's page view: a row of 32 byte cells under a row of 32
// offset labels, laid on the window's tab page. The window creates them all
// hidden; showing a record sets each cell's text and colours by the byte's
// display class and leaves every label hidden.

#include "pageinfo.h"

#include <QLabel>

#include <array>

class PageLabels
{
public:
    static constexpr int kCells = 32;

    // Creates the 64 labels (byte cell i, then offset label i, for i = 0 to
    // 31) with parent, which owns them: a font of their own (Arial, size 1),
    // centred, at (1, 1), hidden, opaque, no word wrap. Byte cells are bold
    // white; offset labels regular black on the button-face colour, with the
    // offset and CR as caption.
    explicit PageLabels(QWidget *parent);
    PageLabels(const PageLabels &) = delete;
    PageLabels &operator=(const PageLabels &) = delete;

    // Shows a record: the text and colours of its ByteCount byte cells (at
    // most 32); then every byte cell and offset label is hidden.
    void display(const PageInfo &record);

    // Lays the labels out for a page control whose client area is
    // clientWidth wide, sizing the font with the window's hidden gauge label
    // (caption "AA"). Acts only while the parent's window is visible.
    void ResizePage(QLabel &gaugeLabel, int clientWidth);

    QLabel *byteCell(int i) const { return m_cells.at(std::size_t(i)); }
    QLabel *offsetLabel(int i) const { return m_offsets.at(std::size_t(i)); }

private:
    QWidget *m_parent;
    std::array<QLabel *, kCells> m_cells{};
    std::array<QLabel *, kCells> m_offsets{};
};
