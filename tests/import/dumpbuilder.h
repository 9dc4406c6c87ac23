#pragma once

// Key dumps for the import's tests: page lines as the copier writes them.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace dumpbuilder {

inline QByteArray label(int page)
{
    return QByteArray("Page ") + QByteArray::number(page).rightJustified(3, '0') + '=';
}

// The label and every byte as two upper-case hexadecimal digits and a blank.
inline QByteArray pageLine(int page, const QByteArray &bytes)
{
    QByteArray line = label(page);
    for (char b : bytes)
        line += QByteArray::number(static_cast<unsigned char>(b), 16).toUpper().rightJustified(2, '0') + ' ';
    return line;
}

// Page 0: designation (bytes 2-7, padded with zero bytes), record count
// (byte 8), dispenser number (bytes 9-15, zero bytes first, as a dispenser
// writes it).
inline QByteArray headerLine(const QByteArray &designation, int count, const QByteArray &number)
{
    QByteArray bytes(32, '\0');
    bytes[0] = '\x01';
    bytes[1] = '\x02';
    for (int i = 0; i < 6 && i < designation.size(); ++i)
        bytes[2 + i] = designation[i];
    bytes[8] = char(count);
    for (int i = 0; i < number.size() && i < 7; ++i)
        bytes[16 - number.size() + i] = number[i];
    return pageLine(0, bytes);
}

// One fuelling as the dispenser writes it: BCD readings and times.
struct Fuelling
{
    qint64 hundredths = 0; // STLICZYDLA 0.00..9999.99
    int year = 2024, month = 3, day = 1, hour = 12, minute = 0;
    QByteArray user = "01";
    int mileage = 0;
    QByteArray registration; // up to 10 characters, zero bytes after
    QByteArray driver;       // up to 10 characters, zero bytes after
};

inline QByteArray recordLine(int page, const Fuelling &f)
{
    const auto two = [](qint64 v) { return QByteArray::number(v).rightJustified(2, '0'); };
    QList<QByteArray> texts{two(f.hundredths / 10000), two(f.hundredths / 100 % 100), two(f.hundredths % 100),
                            two(f.day),           two(f.month),              two(f.year - 2000),
                            two(f.hour),          two(f.minute),             f.user};
    const QByteArray mileage = QByteArray::number(f.mileage).rightJustified(6, '0');
    texts << mileage.mid(0, 2) << mileage.mid(2, 2) << mileage.mid(4, 2);
    const auto chars = [&texts](const QByteArray &text) {
        for (int i = 0; i < 10; ++i) {
            const int b = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
            texts << QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        }
    };
    chars(f.registration);
    chars(f.driver);
    QByteArray line = label(page);
    for (const QByteArray &t : texts)
        line += t + ' ';
    return line;
}

// A whole dump: the header line and one record line per fuelling, CR LF after each.
inline QByteArray dump(const QByteArray &designation, const QByteArray &number, const QList<Fuelling> &records,
                       int announced = -1)
{
    QByteArray text = headerLine(designation, announced < 0 ? int(records.size()) : announced, number) + "\r\n";
    for (int i = 0; i < records.size(); ++i)
        text += recordLine(i + 1, records[i]) + "\r\n";
    return text;
}

// Writes a dump of one fuelling of 5.00 on the "ON" dispenser 0000123 at
// 12:00 of the day to path; false when the file cannot be written.
inline bool writeOneFuelling(const QString &path, int year, int month, int day)
{
    Fuelling f;
    f.hundredths = 500;
    f.year = year;
    f.month = month;
    f.day = day;
    const QByteArray text = dump("ON", "0000123", {f});
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace dumpbuilder
