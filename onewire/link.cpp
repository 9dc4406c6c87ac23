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

} // namespace onewire
