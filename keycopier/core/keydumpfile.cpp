#include "keydumpfile.h"

#include "dumpsaving.h"

#include <cstdio>

QByteArray dumpLine(const PageInfo &record)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray line;
    if (record.PageKind == kPageKindAppRegister) {
        line = "APPLICATION REGISTER=";
    } else {
        char label[16];
        std::snprintf(label, sizeof label, "Page %.3d=", int(record.PageNum));
        line = label;
    }
    const int count = record.usableByteCount();
    line.reserve(line.size() + 3 * count + 2);
    for (int i = 0; i < count; ++i) {
        const uint8_t b = record.PageData[std::size_t(i)];
        line.append(kDigits[b >> 4]);
        line.append(kDigits[b & 0x0F]);
        line.append(' ');
    }
    line.append("\r\n");
    return line;
}

QByteArray dumpText(const PageList &pages)
{
    QByteArray text;
    for (const auto &record : pages)
        text.append(dumpLine(*record));
    return text;
}

bool writeDumpFile(const PageList &pages, const QString &path, QString *errorText)
{
    // The file of that name, if any, is left as it was unless the whole dump
    // reached the disk.
    return writeFileDurably(path, dumpText(pages), errorText);
}

QString dumpFileName(const QString &folder, const QString &dispenserSerial, const QDateTime &localTime)
{
    QString serial = dispenserSerial;
    for (QChar &ch : serial) {
        const char16_t u = ch.unicode();
        // Control characters: C0, DEL and C1 (the Windows-1250 bytes 81h,
        // 83h, 88h, 90h and 98h decode to C1 codes), and the soft hyphen,
        // which a file list shows as nothing or as a line break.
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x00AD;
        if (control || ch == u'/' || ch == u'\\')
            ch = u'_';
    }
    return folder + serial + u'-' + localTime.toString(QStringLiteral("ddMMyyHHmmss")) + QStringLiteral(".tkf");
}

uint8_t HexCharToByte(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return 255;
}

uint8_t HexCharToByte(QChar c)
{
    return c.unicode() < 0x80 ? HexCharToByte(char(c.unicode())) : uint8_t(255);
}
