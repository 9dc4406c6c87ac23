/*
 * Reads, writes and edits the text file that holds one emulated 1-Wire device, driven by a table
 * that gives each family code its kind and section sizes. parse() walks the file line by line as a
 * small state machine: header, key=value lines, section headers followed by their hex lines, then
 * "end". It starts from blank() at the rom line, so any section the file omits keeps its blank
 * fill. load() adds a size cap and a file-name check. serialize() writes the layout that
 * saveChanges() depends on, because saveChanges() patches only the changed lines of an existing
 * file in place.
 */
#include "deviceimage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace onewire {

namespace {

// Every file must carry this as its first non-blank, non-comment line. parse() compares it after
// trimming, and serialize() writes it first.
const char kHeader[] = "KOLMIRA 1-WIRE DEVICE 1";

// The kind decides which sections a family has and how blank() fills them: the RAM kinds start
// zeroed, the others all ones.
enum Kind { RomOnly, Ram, CounterRam, Eeprom, AppRegEeprom, Eprom };

// One row of the family table. memory and status are byte counts, and 0 means the family has no
// such section.
struct Family
{
    uint8_t code;
    const char *part;
    Kind kind;
    int memory;
    int status;
};

// Searched linearly by family code. A code missing from this table is not emulated, so blank(),
// parse() and saveChanges() all refuse it.
constexpr Family kFamilies[] = {
    {0x01, "DS1990A", RomOnly, 0, 0},
    {0x81, "DS1420", RomOnly, 0, 0}, // the adapter's identity chip
    {0x08, "DS1992", Ram, 128, 0},
    {0x06, "DS1993", Ram, 512, 0},
    {0x0A, "DS1995", Ram, 2048, 0},
    {0x0C, "DS1996", Ram, 8192, 0},
    {0x1A, "DS1963L", CounterRam, 512, 0},
    {0x1D, "DS2423", CounterRam, 512, 0},
    {0x23, "DS1973", Eeprom, 512, 0},
    {0x14, "DS1971", AppRegEeprom, 32, 0},
    {0x09, "DS1982", Eprom, 128, 8},
    {0x0B, "DS1985", Eprom, 2048, 0x140},
    {0x0F, "DS1986", Eprom, 8192, 0x200},
};

// Returns a pointer into the static table, valid for the program's life, or null for an unknown
// code.
const Family *findFamily(uint8_t code)
{
    for (const Family &f : kFamilies)
        if (f.code == code)
            return &f;
    return nullptr;
}

// Stores text only when the caller asked for an error. It always returns false, so callers can
// write return fail(...).
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The expected size of a section for the family, or -1 when it has none.
int sectionSize(const Family &f, const QString &name)
{
    if (name == u"memory")
        return f.memory > 0 ? f.memory : -1;
    if (name == u"status")
        return f.status > 0 ? f.status : -1;
    // Every kind except read-only ROM and EPROM has a 32-byte scratchpad. The register and
    // register scratchpad are 8 bytes each and exist only for the application-register kind.
    if (name == u"scratchpad")
        return (f.kind == Ram || f.kind == CounterRam || f.kind == Eeprom || f.kind == AppRegEeprom) ? 32 : -1;
    if (name == u"register" || name == u"register-scratchpad")
        return f.kind == AppRegEeprom ? 8 : -1;
    return -1;
}

// Returns null only for names that sectionSize() already rejects, so parse() never dereferences a
// null result here.
QByteArray *sectionOf(DeviceImage &image, const QString &name)
{
    if (name == u"memory")
        return &image.memory;
    if (name == u"status")
        return &image.status;
    if (name == u"scratchpad")
        return &image.scratchpad;
    if (name == u"register")
        return &image.reg;
    if (name == u"register-scratchpad")
        return &image.regScratchpad;
    return nullptr;
}

QByteArray hexDigits(unsigned value, int width)
{
    // Gives upper-case hex, zero-padded on the left; e.g. value 0x3A with width 4 gives "003A". A
    // value wider than width is not cut.
    return QByteArray::number(value, 16).rightJustified(width, '0').toUpper();
}

// One line of a section's bytes as serialize() writes it: "OOOO: XX XX ...".
QByteArray sectionLine(const QByteArray &bytes, int at)
{
    // e.g. at 64 in a 70-byte section gives "0040:" followed by the 6 remaining bytes, each
    // written as " XX". A full line is 5 + 32 * 3 = 101 characters.
    QByteArray out = hexDigits(static_cast<unsigned>(at), 4) + ':';
    for (int i = at; i < qMin<int>(at + 32, bytes.size()); ++i)
        out += ' ' + hexDigits(static_cast<uint8_t>(bytes.at(i)), 2);
    return out;
}

// The span [start, end) of the first line that starts with head, without
// its line end; {-1, -1} when there is none.
std::pair<qsizetype, qsizetype> lineStartingWith(const QByteArray &text, const QByteArray &head)
{
    // The start of the text is checked on its own because a line there has no newline before it.
    // Otherwise the match on "\n" + head is moved one past the newline.
    qsizetype at = text.startsWith(head) ? 0 : -1;
    if (at < 0) {
        at = text.indexOf('\n' + head);
        if (at < 0)
            return {-1, -1};
        ++at;
    }
    qsizetype end = text.indexOf('\n', at);
    if (end < 0)
        end = text.size();
    // A trailing carriage return is left out of the span, so CRLF files compare and patch the same
    // way as LF files.
    if (end > at && text.at(end - 1) == '\r')
        --end;
    return {at, end};
}

// Puts line in place of the line starting with head, when it is as long.
bool replaceLine(QByteArray &text, const QByteArray &head, const QByteArray &line)
{
    const auto [start, end] = lineStartingWith(text, head);
    // Only a same-length replacement is allowed, so the file length never changes and
    // saveChanges() can write just the changed byte range. A counter going from 9 to 10 changes
    // width and fails here.
    if (start < 0 || end - start != line.size())
        return false;
    std::memcpy(text.data() + start, line.constData(), static_cast<size_t>(line.size()));
    return true;
}

// Puts the lines of a section whose bytes differ from before in place.
bool replaceSection(QByteArray &text, const char *name, const QByteArray &bytes, const QByteArray &before)
{
    // An unchanged section needs no lookup at all, even when the file lacks it.
    if (bytes == before)
        return true;
    if (bytes.size() != before.size())
        return false;
    // The header must match exactly, size included, e.g. "section memory 128". The section's bytes
    // are then taken to be the following lines in order, one line per 32 bytes.
    const QByteArray head = QByteArray("section ") + name + ' ' + QByteArray::number(bytes.size());
    auto [start, end] = lineStartingWith(text, head);
    if (start < 0 || end - start != head.size())
        return false;
    // Each pass moves start past the previous line's newline. Lines whose 32-byte chunk is
    // unchanged are skipped but still stepped over, so the walk stays aligned with the chunks.
    for (int at = 0; at < bytes.size(); at += 32) {
        start = text.indexOf('\n', end);
        if (start < 0)
            return false;
        ++start;
        end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (end > start && text.at(end - 1) == '\r')
            --end;
        const int n = qMin(32, int(bytes.size()) - at);
        if (std::memcmp(bytes.constData() + at, before.constData() + at, static_cast<size_t>(n)) == 0)
            continue;
        const QByteArray line = sectionLine(bytes, at);
        // The new line must have the old line's length and the same "OOOO:" offset prefix. A file
        // whose lines do not follow the serialize() layout is refused rather than patched at the
        // wrong place.
        if (end - start != line.size() || !text.mid(start, 5).startsWith(line.left(5)))
            return false;
        std::memcpy(text.data() + start, line.constData(), static_cast<size_t>(line.size()));
    }
    return true;
}

// Accepts exactly two characters that read as hexadecimal, so "7" and "007" are refused.
bool parseHexByte(QStringView text, uint8_t *out)
{
    if (text.size() != 2)
        return false;
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok)
        return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

} // namespace

bool DeviceImage::isEmulatedFamily(uint8_t family)
{
    return findFamily(family) != nullptr;
}

QString DeviceImage::partName(uint8_t family)
{
    const Family *f = findFamily(family);
    return f ? QString::fromLatin1(f->part) : QString();
}

int DeviceImage::memorySize(uint8_t family)
{
    const Family *f = findFamily(family);
    return f ? f->memory : 0;
}

int DeviceImage::statusSize(uint8_t family)
{
    const Family *f = findFamily(family);
    return f ? f->status : 0;
}

std::optional<DeviceImage> DeviceImage::blank(const RomId &rom)
{
    const Family *f = findFamily(rom.family());
    if (!f || !rom.crcValid())
        return std::nullopt;
    DeviceImage image;
    image.rom = rom;
    // Memory of the RAM kinds starts at zero and every other memory at all ones. Status,
    // scratchpad and registers are always all ones, while ta, es, counters and the lock flag keep
    // their zero defaults.
    const char memoryFill = (f->kind == Ram || f->kind == CounterRam) ? '\0' : '\xFF';
    if (f->memory)
        image.memory = QByteArray(f->memory, memoryFill);
    if (f->status)
        image.status = QByteArray(f->status, '\xFF');
    if (sectionSize(*f, QStringLiteral("scratchpad")) > 0)
        image.scratchpad = QByteArray(32, '\xFF');
    if (f->kind == AppRegEeprom) {
        image.reg = QByteArray(8, '\xFF');
        image.regScratchpad = QByteArray(8, '\xFF');
    }
    return image;
}

std::optional<DeviceImage> DeviceImage::parse(const QByteArray &text, QString *error)
{
    // image stays empty until the rom line, so values and sections before it are refused. family
    // is set together with image and is non-null whenever image holds a value.
    std::optional<DeviceImage> image;
    const Family *family = nullptr;
    bool headerSeen = false;
    bool ended = false;
    QByteArray *section = nullptr;
    int sectionFill = 0; // bytes of the current section read so far
    int sectionLength = 0;
    QString sectionName;
    int lineNo = 0;

    // Prefixes the current line number. After the loop, lineNo is moved one past the last line, so
    // end-of-file errors name the line after it.
    const auto bad = [&](const QString &why) {
        fail(error, QStringLiteral("line %1: %2").arg(lineNo).arg(why));
        return std::nullopt;
    };

    // Splitting on '\n' yields an extra empty entry when the text ends in a newline; the
    // blank-line check skips it.
    for (QByteArray raw : text.split('\n')) {
        ++lineNo;
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Latin-1 keeps each byte as one character, and trimming allows indentation and trailing
        // spaces.
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only blank and comment lines may follow "end".
        if (ended)
            return bad(QStringLiteral("text after \"end\""));
        if (!headerSeen) {
            if (line != QLatin1String(kHeader))
                return bad(QStringLiteral("not a 1-Wire device file"));
            headerSeen = true;
            continue;
        }
        // While a section still wants bytes, every non-blank, non-comment line is read as its
        // data. A "section" or "end" line here has no usable offset and fails the check below
        // instead of closing the section.
        if (section && sectionFill < sectionLength) {
            // One line of section data: "OOOO: XX XX ..."
            const qsizetype colon = line.indexOf(u':');
            bool ok = false;
            const int offset = colon > 0 ? line.left(colon).toInt(&ok, 16) : -1;
            // Offsets must follow on in hex, e.g. the third line of a section must start "0040".
            // This means lines cannot be skipped, reordered or repeated.
            if (!ok || offset != sectionFill)
                return bad(QStringLiteral("expected the bytes of section %1 from offset %2")
                               .arg(sectionName)
                               .arg(sectionFill, 4, 16, QLatin1Char('0')));
            const QStringList bytes = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
            // Every line holds 32 bytes except possibly the last one; e.g. with 8 status bytes the
            // only line holds 8.
            const int want = qMin(32, sectionLength - sectionFill);
            if (bytes.size() != want)
                return bad(QStringLiteral("%1 bytes where %2 were expected").arg(bytes.size()).arg(want));
            for (const QString &b : bytes) {
                uint8_t v = 0;
                if (!parseHexByte(b, &v))
                    return bad(QStringLiteral("\"%1\" is not a byte").arg(b));
                (*section)[sectionFill++] = static_cast<char>(v);
            }
            continue;
        }
        // Reaching this line means any open section has received all its bytes.
        section = nullptr;
        if (line == u"end") {
            ended = true;
            continue;
        }
        if (line.startsWith(u"section ")) {
            if (!image)
                return bad(QStringLiteral("a section before the ROM number"));
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            bool ok = false;
            // Only the exact form "section NAME SIZE" with a decimal size sets ok.
            const int size = parts.size() == 3 ? parts.at(2).toInt(&ok) : -1;
            if (!ok)
                return bad(QStringLiteral("unreadable section line"));
            sectionName = parts.at(1);
            // family is non-null here because a section is accepted only after image, and family
            // is set with it.
            const int expected = sectionSize(*family, sectionName);
            if (expected < 0)
                return bad(QStringLiteral("%1 has no section %2").arg(QLatin1String(family->part), sectionName));
            if (size != expected)
                return bad(QStringLiteral("section %1 holds %2 bytes, not %3").arg(sectionName).arg(expected).arg(size));
            section = sectionOf(*image, sectionName);
            sectionFill = 0;
            sectionLength = size;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            return bad(QStringLiteral("unreadable line"));
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name == u"rom") {
            if (image)
                return bad(QStringLiteral("a second ROM number"));
            const std::optional<RomId> rom = RomId::fromHex(value);
            if (!rom)
                return bad(QStringLiteral("the ROM number is not 16 hexadecimal digits"));
            // The CRC is checked here to give its own message, although blank() would also refuse
            // the ROM.
            if (!rom->crcValid())
                return bad(QStringLiteral("the ROM number's CRC is wrong"));
            image = blank(*rom);
            if (!image)
                return bad(QStringLiteral("family %1 is not emulated").arg(rom->family(), 2, 16, QLatin1Char('0')));
            family = findFamily(rom->family());
            continue;
        }
        if (!image)
            return bad(QStringLiteral("a value before the ROM number"));
        bool ok = false;
        if (name == u"ta") {
            const uint v = value.toUInt(&ok, 16);
            // The width check requires exactly four digits, so "0" and "00000" are refused even
            // though they read as numbers.
            if (!ok || value.size() != 4)
                return bad(QStringLiteral("ta is not four hexadecimal digits"));
            image->ta = static_cast<uint16_t>(v);
        } else if (name == u"es") {
            uint8_t v = 0;
            if (!parseHexByte(value, &v))
                return bad(QStringLiteral("es is not two hexadecimal digits"));
            image->es = v;
        } else if (name == u"register-locked") {
            if (value != u"0" && value != u"1")
                return bad(QStringLiteral("register-locked is neither 0 nor 1"));
            image->registerLocked = value == u"1";
        } else if (name.startsWith(u"counter")) {
            // The text after "counter" must be a decimal page number from 12 to 15, stored at
            // index page - 12; e.g. counter14 lands in counters[2]. Its value is decimal and must
            // fit in 32 bits.
            const int page = name.mid(7).toInt(&ok);
            if (!ok || page < 12 || page > 15)
                return bad(QStringLiteral("unknown counter %1").arg(name));
            const qulonglong v = value.toULongLong(&ok, 10);
            if (!ok || v > 0xFFFFFFFFull)
                return bad(QStringLiteral("%1 is not a 32-bit count").arg(name));
            image->counters[page - 12] = static_cast<uint32_t>(v);
        }
        // Other values (such as "part") are notes for people and not read.
    }
    // The order of these checks decides which error is reported. For example, a file cut off
    // inside a section reports the short section, not the missing "end".
    ++lineNo;
    if (!headerSeen)
        return bad(QStringLiteral("not a 1-Wire device file"));
    if (section && sectionFill < sectionLength)
        return bad(QStringLiteral("section %1 is cut short").arg(sectionName));
    if (!image)
        return bad(QStringLiteral("no ROM number"));
    if (!ended)
        return bad(QStringLiteral("no \"end\" line: the file is cut short"));
    return image;
}

std::optional<DeviceImage> DeviceImage::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    // Reading one byte more than the limit tells a file of exactly kMaxFileSize bytes apart from a
    // larger one, without reading the whole larger file.
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (text.size() > kMaxFileSize) {
        fail(error, QStringLiteral("the file is too large"));
        return std::nullopt;
    }
    std::optional<DeviceImage> image = parse(text, error);
    // The name is compared case-insensitively, so a lower-case file name for the same ROM still
    // loads.
    if (image && QFileInfo(path).fileName().compare(image->fileName(), Qt::CaseInsensitive) != 0) {
        fail(error, QStringLiteral("the file name does not match the ROM number (%1)").arg(image->fileName()));
        return std::nullopt;
    }
    return image;
}

QByteArray DeviceImage::serialize() const
{
    QByteArray out = QByteArray(kHeader) + '\n';
    out += "rom=" + rom.hex().toLatin1() + '\n';
    out += "part=" + partName(rom.family()).toLatin1() + '\n';
    const Family *f = findFamily(rom.family());
    // ta and es are written only for families that have a scratchpad and are not the
    // application-register kind. saveChanges() uses the same condition, so its line lookups match
    // what was written here.
    if (!scratchpad.isEmpty() && f && f->kind != AppRegEeprom) {
        out += "ta=" + hexDigits(ta, 4) + '\n';
        out += "es=" + hexDigits(es, 2) + '\n';
    }
    if (f && f->kind == AppRegEeprom)
        out += QByteArray("register-locked=") + (registerLocked ? "1" : "0") + '\n';
    if (f && f->kind == CounterRam)
        for (int i = 0; i < 4; ++i)
            out += "counter" + QByteArray::number(12 + i) + '=' + QByteArray::number(counters[i]) + '\n';
    // Empty sections are left out. Each written line holds up to 32 bytes led by its offset, which
    // is the form parse() reads and replaceSection() patches.
    const auto writeSection = [&out](const char *name, const QByteArray &bytes) {
        if (bytes.isEmpty())
            return;
        out += QByteArray("section ") + name + ' ' + QByteArray::number(bytes.size()) + '\n';
        for (int at = 0; at < bytes.size(); at += 32)
            out += sectionLine(bytes, at) + '\n';
    };
    writeSection("memory", memory);
    writeSection("status", status);
    writeSection("scratchpad", scratchpad);
    writeSection("register", reg);
    writeSection("register-scratchpad", regScratchpad);
    out += "end\n";
    return out;
}

bool DeviceImage::save(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    const QByteArray text = serialize();
    if (file.write(text) != text.size() || !file.commit())
        return fail(error, file.errorString());
    return true;
}

bool DeviceImage::saveChanges(const QString &path, const DeviceImage &previous) const
{
    const Family *f = findFamily(rom.family());
    // A different ROM means a different file, so in-place patching is refused.
    if (!f || previous.rom != rom)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Every replacement below works only on the copy in after and returns false on the first
    // mismatch, before anything reaches the file.
    const QByteArray before = file.read(kMaxFileSize + 1);
    if (before.size() > kMaxFileSize)
        return false;
    QByteArray after = before;
    // The values serialize() writes for the family.
    const bool addressed = !scratchpad.isEmpty() && f->kind != AppRegEeprom;
    // Only values that differ from previous are looked up, so a file without an unchanged line
    // still passes.
    if (addressed && ta != previous.ta && !replaceLine(after, "ta=", "ta=" + hexDigits(ta, 4)))
        return false;
    if (addressed && es != previous.es && !replaceLine(after, "es=", "es=" + hexDigits(es, 2)))
        return false;
    if (f->kind == AppRegEeprom && registerLocked != previous.registerLocked
        && !replaceLine(after, "register-locked=", registerLocked ? "register-locked=1" : "register-locked=0"))
        return false;
    for (int i = 0; f->kind == CounterRam && i < 4; ++i) {
        const QByteArray name = "counter" + QByteArray::number(12 + i) + '=';
        if (counters[i] != previous.counters[i] && !replaceLine(after, name, name + QByteArray::number(counters[i])))
            return false;
    }
    if (!replaceSection(after, "memory", memory, previous.memory)
        || !replaceSection(after, "status", status, previous.status)
        || !replaceSection(after, "scratchpad", scratchpad, previous.scratchpad)
        || !replaceSection(after, "register", reg, previous.reg)
        || !replaceSection(after, "register-scratchpad", regScratchpad, previous.regScratchpad))
        return false;
    // Every replacement keeps the length, so after and before are the same size. One forward scan
    // and one backward scan then find the changed span; e.g. if only bytes 120 to 135 differ, 16
    // bytes are written at offset 120.
    qsizetype first = 0;
    while (first < after.size() && after.at(first) == before.at(first))
        ++first;
    if (first == after.size())
        return true;
    qsizetype last = after.size() - 1;
    while (after.at(last) == before.at(last))
        --last;
    const qsizetype count = last - first + 1;
    // pwrite writes at the absolute offset through the QFile's descriptor, without using the file
    // position. A write shorter than count is reported as false.
    return ::pwrite(file.handle(), after.constData() + first, static_cast<size_t>(count), first) == count;
}

} // namespace onewire
