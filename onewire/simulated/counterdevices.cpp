#include "families.h"

#include "crc.h"

// Scratchpad RAM with counters: the scratchpad device of scratchpaddevices.cpp
// (Write Scratchpad 0Fh, which ends with a CRC-16 once the scratchpad's last
// byte is written; Read Scratchpad AAh; Copy Scratchpad, refused after a
// partial byte and followed by AAh; Read Memory F0h) with Read Memory +
// Counter (A5h): from the address to each page's end, the page's 32-bit
// counter and four more bytes, and a CRC-16 (sent inverted) per page. Pages
// without a counter give FFFFFFFFh.
//
// DS1963L (1A): Copy Scratchpad 55h; pages 12-15 count the copies into them;
// the four bytes after a counter are the tamper-detect bits (55h); the
// target address registers keep address bits T8:T0, the seven above are set
// to 0 as they are shifted in.
// DS2423 (1D): Copy Scratchpad 5Ah; pages 12-13 count the copies into them,
// pages 14-15 give the counters of the external inputs (kept in the image);
// the four bytes after a counter are 0s.

namespace onewire::sim {

namespace {

class CounterDevice : public ScratchpadDevice
{
public:
    // Pages 12 up to 12 + writeCounted count the copies into them.
    CounterDevice(DeviceImage image, Config config, int writeCounted, uint8_t tamperByte)
        : ScratchpadDevice(std::move(image), config), m_writeCounted(writeCounted), m_tamperByte(tamperByte)
    {}

protected:
    Dialogue otherFunction(uint8_t command) override
    {
        if (command == 0xA5)
            return readMemoryCounter();
        return ScratchpadDevice::otherFunction(command);
    }

    void copied(int page) override
    {
        if (page >= 12 && page < 12 + m_writeCounted)
            ++m_image.counters[page - 12];
    }

private:
    uint32_t counter(int page) const
    {
        if (page >= 12 && page < 16)
            return m_image.counters[page - 12];
        return 0xFFFFFFFFu;
    }

    Dialogue readMemoryCounter()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = (ta1 | (ta2 << 8)) & config().addressMask;
        uint16_t crc = crc16Update(crc16Update(crc16Update(0, 0xA5), ta1), ta2);
        while (address < memorySize()) {
            const int page = address / 32;
            for (; address < (page + 1) * 32; ++address) {
                crc = crc16Update(crc, mem(address));
                co_await send(mem(address));
            }
            const uint32_t count = counter(page);
            for (int i = 0; i < 8; ++i) {
                const uint8_t b = i < 4 ? static_cast<uint8_t>(count >> (8 * i)) : m_tamperByte;
                crc = crc16Update(crc, b);
                co_await send(b);
            }
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
        }
    }

    int m_writeCounted;
    uint8_t m_tamperByte;
};

} // namespace

std::unique_ptr<Device> makeDs1963LDevice(DeviceImage image)
{
    ScratchpadDevice::Config c;
    c.crc = true;
    c.partialBlocksCopy = true;
    c.copyAnswer = 0xAA;
    c.addressMask = 0x01FF;
    c.maskedTargetAddress = true;
    return std::make_unique<CounterDevice>(std::move(image), c, 4, 0x55);
}

std::unique_ptr<Device> makeDs2423Device(DeviceImage image)
{
    ScratchpadDevice::Config c;
    c.copyCommand = 0x5A;
    c.crc = true;
    c.partialBlocksCopy = true;
    c.copyAnswer = 0xAA;
    return std::make_unique<CounterDevice>(std::move(image), c, 2, 0x00);
}

} // namespace onewire::sim
