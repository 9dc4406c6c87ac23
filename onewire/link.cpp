#include "link.h"

namespace onewire {

Link::~Link() = default;

int Link::touchByte(int byte)
{
    int result = 0;
    for (int i = 0; i < 8; ++i) {
        const int bit = touchBit((byte >> i) & 1);
        if (bit < 0)
            return bit;
        result |= (bit & 1) << i;
    }
    return result;
}

int Link::touchBlock(uint8_t *bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const int r = touchByte(bytes[i]);
        if (r < 0)
            return r;
        bytes[i] = static_cast<uint8_t>(r);
    }
    return 0;
}

int Link::touchBytePullup(int byte, int ms)
{
    const int r = touchByte(byte);
    if (r < 0 || ms <= 0)
        return r;
    return strongPullup(ms) == 1 ? r : Failed;
}

int Link::searchPass(const std::array<uint8_t, 8> &choose, std::array<uint8_t, 8> &rom,
                     std::array<uint8_t, 8> &discrepancies)
{
    rom.fill(0);
    discrepancies.fill(0);
    const int command = touchByte(0xF0);
    if (command < 0)
        return command;
    for (int n = 0; n < 64; ++n) {
        const int a = touchBit(1);
        const int b = touchBit(1);
        if (a < 0)
            return a;
        if (b < 0)
            return b;
        int direction;
        if (a != b) {
            direction = a;
        } else {
            discrepancies[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
            direction = a ? 1 : (choose[n / 8] >> (n % 8)) & 1;
        }
        if (direction)
            rom[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        const int written = touchBit(direction);
        if (written < 0)
            return written;
    }
    return 0;
}

} // namespace onewire
