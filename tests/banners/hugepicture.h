#pragma once

// A PNG of a few dozen kilobytes that decodes to side × side pixels: one
// bit a pixel, every row zero, so it deflates about a thousand to one.
// Written by hand: a QImage of that size would itself take gigabytes.

#include <QByteArray>
#include <QtEndian>

#include <array>

namespace hugepicture {

inline quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

inline QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray typed = type + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

inline QByteArray png(quint32 side)
{
    // IHDR: width, height, bit depth 1, grey, deflate, adaptive filter, no interlace.
    const QByteArray header = bigEndian(side) + bigEndian(side) + QByteArray("\x01\x00\x00\x00\x00", 5);
    // Each row: its filter byte (none) and side bits, all zero.
    const qsizetype row = 1 + (qsizetype(side) + 7) / 8;
    // qCompress gives the zlib stream PNG wants, after a 4-byte length.
    const QByteArray pixels = qCompress(QByteArray(row * side, '\0'), 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) + chunk("IEND", {});
}

} // namespace hugepicture
