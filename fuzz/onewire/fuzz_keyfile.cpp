// A key file parsed, written back and parsed again must give the same text;
// the same input read as a key dump must fill a key or be refused, whole.

#include "simulated/deviceimage.h"
#include "keytool.h"

#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    QString why;
    if (const std::optional<onewire::DeviceImage> image = onewire::DeviceImage::parse(text, &why)) {
        FUZZ_CHECK(image->rom.crcValid());
        const QByteArray written = image->serialize();
        const std::optional<onewire::DeviceImage> again = onewire::DeviceImage::parse(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->serialize() == written);
    } else {
        FUZZ_CHECK(!why.isEmpty());
    }

    for (uint8_t family : {uint8_t(0x14), uint8_t(0x08)}) {
        const onewire::DeviceImage blank = *onewire::DeviceImage::blank(onewire::RomId::make(family, 1));
        onewire::DeviceImage key = blank;
        if (keytool::fillFromDump(key, text, &why)) {
            FUZZ_CHECK(key.memory.size() == blank.memory.size());
            FUZZ_CHECK(key.reg.size() == blank.reg.size());
        } else {
            FUZZ_CHECK(key.memory == blank.memory && key.reg == blank.reg);
        }
    }
    return 0;
}
