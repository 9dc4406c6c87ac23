#pragma once

#include "onewire_export.h"

#include <cstddef>
#include <cstdint>

namespace onewire {

// The 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first), as
// used on ROM numbers and the CRC-8 memory commands.
ONEWIRE_EXPORT uint8_t crc8Update(uint8_t crc, uint8_t byte);
ONEWIRE_EXPORT uint8_t crc8(const uint8_t *data, size_t count, uint8_t crc = 0);

// The 1-Wire CRC-16 (x^16 + x^15 + x^2 + 1, least significant bit first).
// Devices send it inverted, low byte first, so that running a block and its
// two CRC bytes through it leaves 0xB001.
ONEWIRE_EXPORT uint16_t crc16Update(uint16_t crc, uint8_t byte);
ONEWIRE_EXPORT uint16_t crc16(const uint8_t *data, size_t count, uint16_t crc = 0);

} // namespace onewire
