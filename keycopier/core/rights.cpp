#include "rights.h"

const char *const RightNames[kRightSlots] = {
    "przeglądania danych",
    "dodawania danych",
    "modyfikowania danych",
    "usuwania danych",
    "drukowania danych",
    "anulowania operacji",
    "zatwierdzania operacji",
    "Z1",
    "Z2",
    "Z3",
    "Z4",
    "administrowania użytkownikami",
    "",
    "",
    "",
    "",
};

RightsSet rightsOf(std::initializer_list<int> rights)
{
    RightsSet set;
    for (int right : rights)
        if (right >= 0 && right < kRightSlots)
            set.set(size_t(right));
    return set;
}

void SetWordBit(uint16_t &word, uint8_t bit, bool value)
{
    const uint16_t mask = bit < 16 ? uint16_t(1u << bit) : 0;
    if (value)
        word |= mask;
    else
        word &= uint16_t(~mask);
}

uint16_t RightsToWord(const RightsSet &rights)
{
    uint16_t word = 0;
    for (uint8_t bit = 0; bit <= 11; ++bit)
        SetWordBit(word, bit, rights.test(bit));
    return word;
}
