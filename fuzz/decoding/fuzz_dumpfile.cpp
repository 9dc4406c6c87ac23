// Any bytes as a whole dump file, read line by line and decoded as the import
// reads it: the header from line 1, then as many record lines as it announces.

#include "fuzzcheck.h"

#include "dumpdecoding.h"
#include "dumpreader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);

    QByteArray line;
    qsizetype lineBytes = 0;
    int lines = 0;
    auto next = [&] {
        if (!readDumpLine(file, line))
            return false;
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
        FUZZ_CHECK(line.size() <= kMaxDumpLineLength);
        lineBytes += line.size();
        ++lines;
        return true;
    };

    if (next()) {
        const HeaderDecoding header = decodeHeader(line);
        if (header.outcome == HeaderOutcome::Accepted) {
            for (int i = 0; i < header.header.LiczbaZapisow && next(); ++i) {
                if (!decodeRecord(line))
                    break;
            }
        }
    }
    while (next()) {
    }
    // A line past the longest ends the reading early.
    if (qsizetype(size) > kMaxDumpLineLength)
        return 0;
    // Every byte is part of a line or of a line end (one or two bytes).
    FUZZ_CHECK(lineBytes <= qsizetype(size));
    FUZZ_CHECK(qsizetype(size) - lineBytes <= 2 * qsizetype(lines));
    FUZZ_CHECK(lines > 0 || size == 0);
    return 0;
}
