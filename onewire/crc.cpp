#include "crc.h"

namespace onewire {

namespace {

// One byte through a CRC register shifted right (least significant bit first).
template <class T, T polynomial>
T update(T crc, uint8_t byte)
{
    for (int i = 0; i < 8; ++i) {
        const bool mix = (crc ^ byte) & 1;
        crc = static_cast<T>(crc >> 1);
        if (mix)
            crc ^= polynomial;
        byte >>= 1;
    }
    return crc;
}

} // namespace

uint8_t crc8Update(uint8_t crc, uint8_t byte)
{
    return update<uint8_t, 0x8C>(crc, byte);
}

uint8_t crc8(const uint8_t *data, size_t count, uint8_t crc)
{
    for (size_t i = 0; i < count; ++i)
        crc = crc8Update(crc, data[i]);
    return crc;
}

uint16_t crc16Update(uint16_t crc, uint8_t byte)
{
    return update<uint16_t, 0xA001>(crc, byte);
}

uint16_t crc16(const uint8_t *data, size_t count, uint16_t crc)
{
    for (size_t i = 0; i < count; ++i)
        crc = crc16Update(crc, data[i]);
    return crc;
}

} // namespace onewire
