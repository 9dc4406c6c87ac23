#include "keytool.h"

#include "cp1250.h"

#include <QRegularExpression>

namespace keytool {

namespace {

uint8_t bcd(int value)
{
    return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

QString hexLine(const QString &label, const QByteArray &bytes)
{
    QString line = label;
    for (char c : bytes)
        line += QStringLiteral("%1 ").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

// A text as up to n Windows-1250 bytes, zeros after it; false when it is longer.
bool putText(QByteArray &page, int at, int n, const QString &text)
{
    const QByteArray bytes = cp1250::fromUnicode(text);
    if (bytes.size() > n)
        return false;
    for (int i = 0; i < n; ++i)
        page[at + i] = i < bytes.size() ? bytes.at(i) : '\0';
    return true;
}

// A small deterministic generator, so that a seed gives the same key each time.
struct Random
{
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

} // namespace

int familyFromText(const QString &text)
{
    const QString t = text.trimmed();
    for (int f = 0; f < 256; ++f)
        if (onewire::DeviceImage::isEmulatedFamily(static_cast<uint8_t>(f))
            && onewire::DeviceImage::partName(static_cast<uint8_t>(f)).compare(t, Qt::CaseInsensitive) == 0)
            return f;
    QString digits = t;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const uint f = digits.toUInt(&ok, 16);
    if (!ok || digits.size() > 2 || !onewire::DeviceImage::isEmulatedFamily(static_cast<uint8_t>(f)))
        return -1;
    return static_cast<int>(f);
}

bool fillFromDump(onewire::DeviceImage &image, const QByteArray &dump, QString *error)
{
    static const QRegularExpression pageLabel(QStringLiteral("^Page (\\d{3,})=$"));
    onewire::DeviceImage result = image;
    int lineNo = 0;
    for (QByteArray raw : dump.split('\n')) {
        ++lineNo;
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.trimmed().isEmpty())
            continue;
        const QString line = QString::fromLatin1(raw);
        const qsizetype eq = line.indexOf(u'=');
        const auto bad = [&](const QString &why) {
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
            return false;
        };
        if (eq < 0)
            return bad(QStringLiteral("no label"));
        QByteArray bytes;
        for (const QString &word : line.mid(eq + 1).split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint v = word.toUInt(&ok, 16);
            if (!ok || word.size() != 2)
                return bad(QStringLiteral("\"%1\" is not a byte").arg(word));
            bytes += static_cast<char>(v);
        }
        const QString label = line.left(eq + 1);
        if (label == QLatin1String("APPLICATION REGISTER=")) {
            if (result.reg.isEmpty())
                return bad(QStringLiteral("%1 has no application register")
                               .arg(onewire::DeviceImage::partName(result.rom.family())));
            if (bytes.size() > 8)
                return bad(QStringLiteral("more than 8 bytes for the application register"));
            result.reg.replace(0, bytes.size(), bytes);
            result.regScratchpad = result.reg;
            continue;
        }
        const QRegularExpressionMatch m = pageLabel.match(label);
        if (!m.hasMatch())
            return bad(QStringLiteral("the label is neither \"Page NNN=\" nor \"APPLICATION REGISTER=\""));
        bool isNumber = false;
        const int page = m.captured(1).toInt(&isNumber);
        if (!isNumber)
            return bad(QStringLiteral("page number %1 is out of range").arg(m.captured(1)));
        if (page >= result.pageCount())
            return bad(QStringLiteral("%1 has no page %2").arg(onewire::DeviceImage::partName(result.rom.family())).arg(page));
        if (bytes.size() > 32)
            return bad(QStringLiteral("more than 32 bytes for a page"));
        result.memory.replace(page * 32, bytes.size(), bytes);
    }
    image = result;
    return true;
}

bool fillDispenser(onewire::DeviceImage &image, const Dispenser &d, QString *error)
{
    if (d.records < 0 || d.records > 255) {
        *error = QStringLiteral("the record count must be 0 to 255");
        return false;
    }
    if (d.records + 1 > image.pageCount()) {
        *error = QStringLiteral("%1 has %2 pages: no room for a header and %3 records")
                     .arg(onewire::DeviceImage::partName(image.rom.family()))
                     .arg(image.pageCount())
                     .arg(d.records);
        return false;
    }
    QByteArray header(32, '\0');
    if (!putText(header, 2, 6, d.designation)) {
        *error = QStringLiteral("the designation has more than 6 characters");
        return false;
    }
    header[8] = static_cast<char>(d.records);
    if (!putText(header, 9, 7, d.number)) {
        *error = QStringLiteral("the dispenser number has more than 7 characters");
        return false;
    }
    onewire::DeviceImage result = image;
    result.memory.replace(0, 32, header);

    static const char *const plates[] = {"WA12345", "KR 7F210", "GD 4432K", "PO 93J1", "WZ 0007", "LU 5G2A"};
    static const char16_t *const operators[] = {u"KIEROWCA1", u"Nowak", u"Wiśniewski", u"Łukasz Ż.", u"Kowalczyk", u"Zając"};
    Random random{d.seed ? d.seed : 1};
    QDateTime when = d.start;
    int mileage = 10000 + random.below(50000);
    for (int r = 1; r <= d.records; ++r) {
        QByteArray page(32, '\0');
        const int centilitres = 500 + random.below(14500); // 5.00 to 149.99
        page[0] = static_cast<char>(bcd(centilitres / 10000));
        page[1] = static_cast<char>(bcd(centilitres / 100 % 100));
        page[2] = static_cast<char>(bcd(centilitres % 100));
        when = when.addSecs(60 * (30 + random.below(600)));
        const QDate date = when.date();
        const QTime time = when.time();
        page[3] = static_cast<char>(bcd(date.day()));
        page[4] = static_cast<char>(bcd(date.month()));
        page[5] = static_cast<char>(bcd(date.year() - 2000));
        page[6] = static_cast<char>(bcd(time.hour()));
        page[7] = static_cast<char>(bcd(time.minute()));
        page[8] = static_cast<char>(bcd(1 + random.below(12)));
        mileage = (mileage + 20 + random.below(600)) % 1000000;
        page[9] = static_cast<char>(bcd(mileage / 10000));
        page[10] = static_cast<char>(bcd(mileage / 100 % 100));
        page[11] = static_cast<char>(bcd(mileage % 100));
        putText(page, 12, 10, QString::fromLatin1(plates[random.below(6)]));
        putText(page, 22, 10, QString::fromUtf16(operators[random.below(6)]));
        result.memory.replace(r * 32, 32, page);
    }
    image = result;
    return true;
}

QString printable(const onewire::DeviceImage &image, int firstPage, int lastPage)
{
    QStringList lines;
    lines << QStringLiteral("# %1 %2, ROM %3")
                 .arg(onewire::DeviceImage::partName(image.rom.family()), image.rom.stem(), image.rom.hex());
    if (!image.reg.isEmpty())
        lines << hexLine(QStringLiteral("APPLICATION REGISTER="), image.registerLocked ? image.reg : image.regScratchpad);
    for (int p = qMax(0, firstPage); p <= qMin(lastPage, image.pageCount() - 1); ++p)
        lines << hexLine(QStringLiteral("Page %1=").arg(p, 3, 10, QLatin1Char('0')), image.memory.mid(p * 32, 32));
    for (int at = 0; at < image.status.size(); at += 32)
        lines << hexLine(QStringLiteral("Status %1=").arg(QStringLiteral("%1").arg(at, 3, 16, QLatin1Char('0')).toUpper()),
                         image.status.mid(at, 32));
    return lines.join(u'\n') + u'\n';
}

} // namespace keytool
