// "konf.dat" is outside input: any bytes must decode to a record or to nothing,
// and a record read must write back to bytes that read as the same record.
#include "konfiguracja.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto record = konfiguracja::decode(bytes);
    if (!record)
        return 0;
    const QByteArray again = konfiguracja::encode(*record);
    if (again.size() != konfiguracja::RecordSize || konfiguracja::decode(again) != record)
        std::abort();
    return 0;
}
