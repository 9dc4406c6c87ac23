// Any bytes as one dump line through the header and the record decoding; the
// first 32 bytes also as a page written by the copier and decoded back.

#include "fuzzcheck.h"

#include "cp1250.h"
#include "dumpdecoding.h"
#include "keydumpfile.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

void checkValues(const HeaderDecoding &h)
{
    if (h.outcome != HeaderOutcome::Accepted) {
        FUZZ_CHECK(h.header.OZNURZ.isEmpty() && h.header.NRURZ.isEmpty() && h.header.LiczbaZapisow == 0);
        return;
    }
    FUZZ_CHECK(h.header.OZNURZ.size() == 6);
    FUZZ_CHECK(h.header.NRURZ.size() <= 7);
    FUZZ_CHECK(!h.header.NRURZ.contains(QChar(u'\0')));
    FUZZ_CHECK(h.header.LiczbaZapisow >= 0 && h.header.LiczbaZapisow <= 255);
}

void checkValues(const TZapisTankowania &r)
{
    FUZZ_CHECK(r.STLICZYDLA.hundredths >= 0 && r.STLICZYDLA.hundredths <= 999999);
    FUZZ_CHECK(r.DATAGODZ.isValid());
    FUZZ_CHECK(r.DATAGODZ.date().year() >= 2000 && r.DATAGODZ.date().year() <= 2099);
    FUZZ_CHECK(r.DATAGODZ.time().second() == 0 && r.DATAGODZ.time().msec() == 0);
    FUZZ_CHECK(r.NRUZYTK.size() == 2);
    FUZZ_CHECK(r.PRZEBIEG >= 0 && r.PRZEBIEG <= 999999);
    FUZZ_CHECK(r.NRREJ.size() == 10);
    FUZZ_CHECK(r.OPERATOR.size() == 10);
}

// Value of a BCD byte, or -1.
int bcd(uint8_t b)
{
    return (b >> 4) <= 9 && (b & 0x0F) <= 9 ? (b >> 4) * 10 + (b & 0x0F) : -1;
}

void checkWrittenPage(const uint8_t *data)
{
    PageInfo page;
    page.PageKind = kPageKindMemory;
    page.ByteCount = 32;
    for (int i = 0; i < 32; ++i)
        page.PageData[std::size_t(i)] = data[i];
    QByteArray line = dumpLine(page);
    FUZZ_CHECK(line.endsWith(" \r\n"));
    line.chop(2);

    const HeaderDecoding h = decodeHeader(line);
    if (data[0] == 0x00 && data[1] == 0xFF && data[2] == 0xFF) {
        FUZZ_CHECK(h.outcome == HeaderOutcome::Refused);
    } else {
        FUZZ_CHECK(h.outcome == HeaderOutcome::Accepted);
        for (int i = 0; i < 6; ++i)
            FUZZ_CHECK(h.header.OZNURZ.at(i) == cp1250::toChar(data[2 + i]));
        FUZZ_CHECK(h.header.LiczbaZapisow == data[8]);
        QString number;
        for (int i = 9; i <= 15; ++i) {
            if (data[i] != 0)
                number.append(cp1250::toChar(data[i]));
        }
        FUZZ_CHECK(h.header.NRURZ == number);
    }

    // The same line without its final blank reads the same.
    const std::optional<TZapisTankowania> r = decodeRecord(line);
    const std::optional<TZapisTankowania> rShort = decodeRecord(QByteArrayView(line).chopped(1));
    FUZZ_CHECK(r.has_value() == rShort.has_value());

    int d[12];
    bool decimalOk = true;
    for (int i = 0; i < 12; ++i) {
        d[i] = bcd(data[i]);
        if (i != 8 && d[i] < 0)
            decimalOk = false;
    }
    const bool expected = decimalOk && QDate::isValid(2000 + d[5], d[4], d[3]) && d[6] <= 23 && d[7] <= 59;
    FUZZ_CHECK(r.has_value() == expected);
    if (!r)
        return;
    FUZZ_CHECK(r->STLICZYDLA.hundredths == d[0] * 10000 + d[1] * 100 + d[2]);
    FUZZ_CHECK(r->DATAGODZ == wallClockDateTime(QDate(2000 + d[5], d[4], d[3]), QTime(d[6], d[7])));
    FUZZ_CHECK(r->NRUZYTK == QString::fromLatin1(line.mid(9 + 8 * 3, 2)));
    FUZZ_CHECK(r->PRZEBIEG == d[9] * 10000 + d[10] * 100 + d[11]);
    for (int i = 0; i < 10; ++i) {
        FUZZ_CHECK(r->NRREJ.at(i) == cp1250::toChar(data[12 + i]));
        FUZZ_CHECK(r->OPERATOR.at(i) == cp1250::toChar(data[22 + i]));
    }
    FUZZ_CHECK(rShort->DATAGODZ == r->DATAGODZ && rShort->OPERATOR == r->OPERATOR);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    checkValues(decodeHeader(line));
    if (const auto record = decodeRecord(line))
        checkValues(*record);
    if (size >= 32)
        checkWrittenPage(data);
    return 0;
}
