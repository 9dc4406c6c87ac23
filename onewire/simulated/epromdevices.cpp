#include "families.h"

#include "crc.h"

// Add-only EPROM: DS1982 (09, DS2502: 128 bytes, 8 bytes of status, CRC-8),
// DS1985 (0B, DS2505: 2048 bytes) and DS1986 (0F, DS2506: 8192 bytes), both
// with CRC-16 sent inverted and a page redirection byte per page in status
// memory. Read Memory F0h, Read Status AAh, Write Memory 0Fh, Write Status 55h
// (each byte needs the 12 V program pulse), and DS2502 Read Data/Generate
// 8-bit CRC C3h or DS2505/DS2506 Extended Read Memory A5h.

namespace onewire::sim {

namespace {

// DS1982 (DS2502, CRC-8), DS1985 (DS2505) and DS1986 (DS2506) (CRC-16, sent
// inverted): data memory and status memory whose bits programming can only
// clear, a byte at a time, each byte echoed with its CRC before the program
// pulse and read back after it.
class EpromDevice : public Device
{
public:
    EpromDevice(DeviceImage image) : Device(std::move(image))
    {
        m_crc16 = rom().family() != 0x09;
        m_redirect = m_crc16 ? 0x100 : 1;
        m_redirectProtect = m_crc16 ? 0x20 : -1;
    }

protected:
    Dialogue function(uint8_t command) override
    {
        switch (command) {
        case 0xF0:
            return readSpace(command, false);
        case 0xAA:
            return readSpace(command, true);
        case 0x0F:
            return write(command, false);
        case 0x55:
            return write(command, true);
        case 0xC3:
            if (!m_crc16)
                return readPagesCrc8();
            break;
        case 0xA5:
            if (m_crc16)
                return extendedRead();
            break;
        }
        return Device::function(command);
    }

private:
    int pages() const { return m_image.memory.size() / 32; }
    uint8_t byteAt(bool status, int address) const
    {
        const QByteArray &space = status ? m_image.status : m_image.memory;
        return address < space.size() ? static_cast<uint8_t>(space.at(address)) : 0xFF;
    }
    bool bitProgrammed(int statusBase, int index) const
    {
        return !((byteAt(true, statusBase + index / 8) >> (index % 8)) & 1);
    }

    void program(bool status, int address, uint8_t value)
    {
        QByteArray &space = status ? m_image.status : m_image.memory;
        if (address >= space.size())
            return;
        if (!status && bitProgrammed(0, address / 32))
            return; // the page is write-protected
        if (status && m_redirectProtect >= 0 && address >= m_redirect && address < m_redirect + pages()
            && bitProgrammed(m_redirectProtect, address - m_redirect))
            return; // the redirection byte is write-protected
        space[address] = static_cast<char>(static_cast<uint8_t>(space.at(address)) & value);
        markStored();
    }

    // DS2502 Read Data/Generate 8-bit CRC: page by page, each with its CRC.
    Dialogue readPagesCrc8()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        co_await send(crc8Update(crc8Update(crc8Update(0, 0xC3), ta1), ta2));
        while (address < m_image.memory.size()) {
            uint8_t crc = 0;
            const int end = (address / 32 + 1) * 32;
            for (; address < end; ++address) {
                crc = crc8Update(crc, byteAt(false, address));
                co_await send(byteAt(false, address));
            }
            co_await send(crc);
        }
    }

    // DS2505/DS2506 Extended Read Memory: each page's redirection byte with
    // its CRC-16 first, then the page's data and its CRC-16.
    Dialogue extendedRead()
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        uint16_t crc = crc16Update(crc16Update(crc16Update(0, 0xA5), ta1), ta2);
        while (address < m_image.memory.size()) {
            const int page = address / 32;
            const uint8_t redirection = byteAt(true, m_redirect + page);
            crc = crc16Update(crc, redirection);
            co_await send(redirection);
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
            for (; address < (page + 1) * 32; ++address) {
                crc = crc16Update(crc, byteAt(false, address));
                co_await send(byteAt(false, address));
            }
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
        }
    }

    // Read Memory (F0h) and Read Status (AAh): from the address to the end.
    // DS2502: a CRC-8 of command and address first, a CRC-8 of the data at
    // the end. DS2505/DS2506: a CRC-16 of command, address and data at the
    // end of memory, and for status memory at the end of each 8-byte page.
    Dialogue readSpace(uint8_t command, bool status)
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        const int size = status ? m_image.status.size() : m_image.memory.size();
        if (!m_crc16) {
            const uint8_t head = crc8Update(crc8Update(crc8Update(0, command), ta1), ta2);
            co_await send(head);
            uint8_t crc = 0;
            while (address < size) {
                const uint8_t b = byteAt(status, address++);
                crc = crc8Update(crc, b);
                co_await send(b);
            }
            co_await send(crc);
            co_return;
        }
        uint16_t crc = crc16Update(crc16Update(crc16Update(0, command), ta1), ta2);
        while (address < size) {
            const int end = status ? (address | 7) + 1 : size;
            for (; address < end; ++address) {
                const uint8_t b = byteAt(status, address);
                crc = crc16Update(crc, b);
                co_await send(b);
            }
            co_await send(static_cast<uint8_t>(~crc));
            co_await send(static_cast<uint8_t>(~crc >> 8));
            crc = 0;
        }
    }

    // Write Memory (0Fh) and Write Status (55h).
    Dialogue write(uint8_t command, bool status)
    {
        const uint8_t ta1 = co_await receive();
        const uint8_t ta2 = co_await receive();
        int address = ta1 | (ta2 << 8);
        const int size = status ? m_image.status.size() : m_image.memory.size();
        uint8_t data = co_await receive();
        // The first echo covers command, address and data; later ones the
        // incremented address loaded into the generator and the new data.
        uint8_t c8 = crc8Update(crc8Update(crc8Update(crc8Update(0, command), ta1), ta2), data);
        uint16_t c16 = crc16Update(crc16Update(crc16Update(crc16Update(0, command), ta1), ta2), data);
        for (;;) {
            if (m_crc16) {
                co_await send(static_cast<uint8_t>(~c16));
                co_await send(static_cast<uint8_t>(~c16 >> 8));
            } else {
                co_await send(c8);
            }
            const bool pulsed = co_await pulse();
            if (!pulsed)
                co_return;
            program(status, address, data);
            co_await send(byteAt(status, address));
            if (++address >= size)
                co_return;
            data = co_await receive();
            c8 = crc8Update(static_cast<uint8_t>(address), data);
            c16 = crc16Update(static_cast<uint16_t>(address), data);
        }
    }

    bool m_crc16 = false;
    int m_redirect = 1;
    int m_redirectProtect = -1;
};

} // namespace

std::unique_ptr<Device> makeEpromDevice(DeviceImage image)
{
    return std::make_unique<EpromDevice>(std::move(image));
}

} // namespace onewire::sim
