// The driver operations over a 1-Wire link: sessions on the ports of the
// driver's configuration, the ROM search, device access, and the page read and
// byte programming built from each device family's own memory commands.

#include "tmex.h"

#include "crc.h"
#include "simulated/deviceimage.h"
#include "driverconfig.h"
#include "ports.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

using onewire::Adapter;
using onewire::Link;

namespace {

constexpr char kVersion[] = "Kolmira 1-Wire driver 1.10 (DS2480B serial adapters, simulated 1-Wire networks)";

// ------------------------------------------------------------- state buffer

// What the driver keeps in the caller's state buffer.
struct SearchState
{
    uint32_t magic = 0;
    std::array<uint8_t, 8> current{}; // the current device
    std::array<uint8_t, 8> path{};    // the ROM the search last found
    uint8_t currentValid = 0;
    uint8_t lastDevice = 0;
    uint8_t lastDiscrepancy = 0;
    uint8_t lastFamilyDiscrepancy = 0;
    uint32_t check = 0;
};
static_assert(sizeof(SearchState) <= TMEX_STATE_SIZE);

constexpr uint32_t kStateMagic = 0x3153574B; // "KWS1"

uint32_t checksum(const SearchState &s)
{
    uint32_t h = 2166136261u;
    const auto *p = reinterpret_cast<const uint8_t *>(&s);
    for (size_t i = 0; i < offsetof(SearchState, check); ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

SearchState loadState(const void *buffer)
{
    SearchState s;
    std::memcpy(&s, buffer, sizeof s);
    if (s.magic != kStateMagic || s.check != checksum(s))
        s = SearchState{}; // a fresh (or foreign) buffer: a new search
    s.magic = kStateMagic;
    return s;
}

void storeState(void *buffer, SearchState s)
{
    s.magic = kStateMagic;
    s.check = checksum(s);
    std::memcpy(buffer, &s, sizeof s);
}

// ------------------------------------------------------------------ sessions

// The DS1971's EEPROM copies (Copy Scratchpad 55h and Copy and Lock
// Application Register 5Ah, each with the validation key A5h) need the data
// line held up for tPROG, 10 ms, "by the bus master to provide energy for
// copying": the strong pull-up starts as the key's last time slot ends. The
// session watches the bytes sent to a DS1971 it selected (strong access or
// access) since.
class CopyWatch
{
public:
    static constexpr int kDs1971ProgramMs = 10;

    void selected(uint8_t family)
    {
        m_family = family;
        m_sent = 0;
    }
    void reset() { m_family = 0; }
    // The strong pull-up (ms) that must follow byte, the next to go over the
    // bus, at once; or 0.
    int pullupAfter(uint8_t byte)
    {
        if (m_family != 0x14 || m_sent >= 2)
            return 0;
        m_bytes[m_sent++] = byte;
        const bool copy = m_sent == 2 && (m_bytes[0] == 0x55 || m_bytes[0] == 0x5A) && m_bytes[1] == 0xA5;
        return copy ? kDs1971ProgramMs : 0;
    }

private:
    uint8_t m_family = 0;
    uint8_t m_bytes[2] = {};
    int m_sent = 0;
};

struct Session
{
    std::unique_ptr<Adapter> adapter;
    CopyWatch copies;
};

struct Driver
{
    std::mutex mutex;
    std::map<int32_t, Session> sessions;
    int32_t nextHandle = 1;
};

Driver &driver()
{
    static Driver *d = new Driver; // lives as long as the process
    return *d;
}

// --------------------------------------------------------- bus primitives

int16_t touch(Link &link, int byte)
{
    const int r = link.touchByte(byte & 0xFF);
    return r < 0 ? static_cast<int16_t>(TMEX_BUS_ERROR) : static_cast<int16_t>(r);
}

bool romBit(const std::array<uint8_t, 8> &rom, int bit)
{
    return (rom[bit / 8] >> (bit % 8)) & 1;
}

// One step of the 1-Wire ROM search (Maxim application note 187): the
// directions of the pass follow the last ROM found up to its last
// discrepancy, take 1 there and 0 after it.
int16_t searchStep(Link &link, SearchState &s)
{
    const auto restart = [&s] {
        s.lastDiscrepancy = 0;
        s.lastFamilyDiscrepancy = 0;
        s.lastDevice = 0;
    };
    if (s.lastDevice) {
        restart();
        return 0;
    }
    std::array<uint8_t, 8> choose{};
    for (int bit = 1; bit <= 64; ++bit) {
        const bool direction = bit < s.lastDiscrepancy ? romBit(s.path, bit - 1) : bit == s.lastDiscrepancy;
        if (direction)
            choose[(bit - 1) / 8] |= static_cast<uint8_t>(1u << ((bit - 1) % 8));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int presence = link.reset();
        if (presence < 0)
            return TMEX_BUS_ERROR;
        if (presence == 0) {
            restart();
            return 0;
        }
        std::array<uint8_t, 8> rom{};
        std::array<uint8_t, 8> discrepancies{};
        if (link.searchPass(choose, rom, discrepancies) < 0)
            return TMEX_BUS_ERROR;
        if (romBit(rom, 0) && romBit(discrepancies, 0) && !romBit(choose, 0)) {
            restart(); // nobody answered the first bit
            return 0;
        }
        if (onewire::crc8(rom.data(), 8) != 0)
            continue; // a garbled bit, or a device gone in the middle: search the same branch again
        int lastZero = 0;
        int lastFamilyZero = s.lastFamilyDiscrepancy;
        for (int bit = 1; bit <= 64; ++bit) {
            if (romBit(discrepancies, bit - 1) && !romBit(rom, bit - 1)) {
                lastZero = bit;
                if (bit < 9)
                    lastFamilyZero = bit;
            }
        }
        s.lastDiscrepancy = static_cast<uint8_t>(lastZero);
        s.lastFamilyDiscrepancy = static_cast<uint8_t>(lastFamilyZero);
        s.lastDevice = lastZero == 0;
        s.path = rom;
        s.current = rom;
        s.currentValid = 1;
        return 1;
    }
    return TMEX_CRC_ERROR;
}

int16_t matchAccess(Link &link, const std::array<uint8_t, 8> &rom)
{
    const int presence = link.reset();
    if (presence < 0)
        return TMEX_BUS_ERROR;
    if (presence == 0)
        return 0;
    uint8_t block[9] = {0x55};
    std::memcpy(block + 1, rom.data(), 8);
    if (link.touchBlock(block, 9) < 0)
        return TMEX_BUS_ERROR;
    return 1;
}

// A search that follows exactly the ROM asked for: 1 when the device is on
// the bus (and then selected), 0 when not.
int16_t strongAccess(Link &link, const std::array<uint8_t, 8> &rom)
{
    const int presence = link.reset();
    if (presence < 0)
        return TMEX_BUS_ERROR;
    if (presence == 0)
        return 0;
    std::array<uint8_t, 8> found{};
    std::array<uint8_t, 8> discrepancies{};
    if (link.searchPass(rom, found, discrepancies) < 0)
        return TMEX_BUS_ERROR;
    return found == rom ? 1 : 0;
}

// Bytes in, bytes out; false when the link failed.
bool exchange(Link &link, uint8_t *bytes, int count)
{
    return link.touchBlock(bytes, count) >= 0;
}

bool crc16Good(const uint8_t *bytes, int count, uint16_t seed = 0)
{
    return onewire::crc16(bytes, count, seed) == 0xB001;
}

// ------------------------------------------------------------ page reading

enum class Read { Good, Bad, Absent, LinkFailed };

// One read of a page with the device's commands; Bad when a CRC failed.
Read readPageOnce(Link &link, const std::array<uint8_t, 8> &rom, int page, uint8_t *out)
{
    const auto select = [&]() -> Read {
        const int16_t r = strongAccess(link, rom);
        if (r < 0)
            return Read::LinkFailed;
        return r == 1 ? Read::Good : Read::Absent;
    };
    const uint16_t address = static_cast<uint16_t>(page * 32);
    const uint8_t ta1 = address & 0xFF;
    const uint8_t ta2 = address >> 8;
    std::memset(out, 0, TMEX_PAGE_BUFFER_SIZE);
    switch (rom[0]) {
    case 0x0B:
    case 0x0F: { // Extended Read Memory: redirection byte, CRC, data, CRC
        if (Read r = select(); r != Read::Good)
            return r;
        uint8_t head[6] = {0xA5, ta1, ta2, 0xFF, 0xFF, 0xFF};
        uint8_t data[34];
        std::memset(data, 0xFF, sizeof data);
        if (!exchange(link, head, 3) || !exchange(link, head + 3, 3) || !exchange(link, data, 34))
            return Read::LinkFailed;
        head[0] = 0xA5;
        head[1] = ta1;
        head[2] = ta2;
        if (!crc16Good(head, 6) || !crc16Good(data, 34))
            return Read::Bad;
        std::memcpy(out, data, 32);
        out[32] = static_cast<uint8_t>(~head[3]);
        return Read::Good;
    }
    case 0x09: { // Read Status for the redirection byte, then Read Data with CRC-8
        if (Read r = select(); r != Read::Good)
            return r;
        const int redirect = 1 + page;
        uint8_t status[12];
        std::memset(status, 0xFF, sizeof status);
        status[0] = 0xAA;
        status[1] = static_cast<uint8_t>(redirect);
        status[2] = 0;
        const int tail = 8 - redirect; // status bytes to the end, then the CRC
        if (!exchange(link, status, 3) || !exchange(link, status + 3, 1 + tail + 1))
            return Read::LinkFailed;
        const uint8_t head[3] = {0xAA, static_cast<uint8_t>(redirect), 0};
        if (onewire::crc8(head, 3) != status[3] || onewire::crc8(status + 4, tail + 1) != 0)
            return Read::Bad;
        const uint8_t redirection = status[4];
        if (Read r = select(); r != Read::Good)
            return r;
        uint8_t cmd[4] = {0xC3, ta1, ta2, 0xFF};
        uint8_t data[33];
        std::memset(data, 0xFF, sizeof data);
        if (!exchange(link, cmd, 3) || !exchange(link, cmd + 3, 1) || !exchange(link, data, 33))
            return Read::LinkFailed;
        const uint8_t sent[3] = {0xC3, ta1, ta2};
        if (onewire::crc8(sent, 3) != cmd[3] || onewire::crc8(data, 33) != 0)
            return Read::Bad;
        std::memcpy(out, data, 32);
        out[32] = static_cast<uint8_t>(~redirection);
        return Read::Good;
    }
    case 0x1A:
    case 0x1D: { // Read Memory + Counter
        if (Read r = select(); r != Read::Good)
            return r;
        uint8_t block[45];
        std::memset(block, 0xFF, sizeof block);
        block[0] = 0xA5;
        block[1] = ta1;
        block[2] = ta2;
        if (!exchange(link, block, 3) || !exchange(link, block + 3, 42))
            return Read::LinkFailed;
        block[0] = 0xA5;
        block[1] = ta1;
        block[2] = ta2;
        if (!crc16Good(block, 45))
            return Read::Bad;
        std::memcpy(out, block + 3, 40);
        return Read::Good;
    }
    default: { // Read Memory without a CRC: read until two reads agree
        const bool oneByteAddress = rom[0] == 0x14;
        uint8_t previous[32];
        for (int n = 0; n < 4; ++n) {
            if (Read r = select(); r != Read::Good)
                return r;
            uint8_t cmd[3] = {0xF0, ta1, ta2};
            uint8_t data[32];
            std::memset(data, 0xFF, sizeof data);
            if (!exchange(link, cmd, oneByteAddress ? 2 : 3) || !exchange(link, data, 32))
                return Read::LinkFailed;
            if (n > 0 && std::memcmp(previous, data, 32) == 0) {
                std::memcpy(out, data, 32);
                return Read::Good;
            }
            std::memcpy(previous, data, 32);
        }
        return Read::Bad;
    }
    }
}

bool hasReadablePages(uint8_t family)
{
    switch (family) {
    case 0x06: case 0x08: case 0x0A: case 0x0C: case 0x09: case 0x0B: case 0x0F:
    case 0x14: case 0x1A: case 0x1D: case 0x23:
        return true;
    default:
        return false;
    }
}

// ------------------------------------------------------------ programming

int16_t programByte(Link &link, const std::array<uint8_t, 8> &rom, uint8_t value, int address, int space,
                    int16_t *pulses, bool zeros)
{
    const uint8_t command = space ? 0x55 : 0x0F;
    const uint8_t ta1 = address & 0xFF;
    const uint8_t ta2 = (address >> 8) & 0xFF;
    const bool crc16Echo = rom[0] != 0x09;
    int crcFailures = 0;
    for (;;) {
        const int16_t a = strongAccess(link, rom);
        if (a < 0)
            return a;
        if (a == 0)
            return TMEX_NO_DEVICE;
        uint8_t block[6] = {command, ta1, ta2, value, 0xFF, 0xFF};
        if (!exchange(link, block, 4) || !exchange(link, block + 4, crc16Echo ? 2 : 1))
            return TMEX_BUS_ERROR;
        block[0] = command;
        block[1] = ta1;
        block[2] = ta2;
        block[3] = value;
        const bool echoGood = crc16Echo ? crc16Good(block, 6) : onewire::crc8(block, 4) == block[4];
        if (!echoGood) {
            // Without a good echo no program pulse is given.
            if (++crcFailures >= 3)
                return TMEX_CRC_ERROR;
            continue;
        }
        if (link.programPulse() != 1)
            return TMEX_NOT_SUPPORTED;
        const int16_t readBack = touch(link, 0xFF);
        if (readBack < 0)
            return readBack;
        const uint8_t now = static_cast<uint8_t>(readBack);
        const bool zerosTook = (now & static_cast<uint8_t>(~value)) == 0;
        if (zerosTook && (zeros || now == value))
            return 1;
        if (zerosTook || (!zeros && (now & value) != value))
            return TMEX_PROGRAM_FAILED; // a bit at 0 cannot become 1 again
        if (!pulses || *pulses <= 0)
            return TMEX_PROGRAM_FAILED;
        --*pulses;
    }
}

void copyText(char *buffer, const QByteArray &text)
{
    const qsizetype n = qMin<qsizetype>(text.size(), TMEX_BUFFER_SIZE - 1);
    std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}

// The body of an exported function: no exception crosses the C interface.
// Whatever fails inside (memory, the file system under a simulated network)
// is a failure of the link.
template <class Result, class Body>
Result guarded(Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return static_cast<Result>(TMEX_BUS_ERROR);
    }
}

// Runs an operation on the session's link under the driver's lock.
template <class Op>
int16_t onSession(int32_t session, Op op)
{
    Driver &d = driver();
    std::lock_guard lock(d.mutex);
    const auto it = d.sessions.find(session);
    if (it == d.sessions.end())
        return TMEX_INVALID_SESSION;
    return op(it->second);
}

// An operation on the link that ends what the session sent to the device
// selected (a reset on the bus, or no business of it).
template <class Op>
int16_t onLink(int32_t session, Op op)
{
    return onSession(session, [&](Session &s) {
        s.copies.reset();
        return op(*s.adapter);
    });
}

// Bytes of the session's own (TMTouchByte, TMBlockStream), with the strong
// pull-up a copy of the selected device needs from the end of its last byte.
bool sessionBytes(Session &s, uint8_t *bytes, int count)
{
    int start = 0;
    for (int i = 0; i < count; ++i) {
        const int pullup = s.copies.pullupAfter(bytes[i]);
        if (pullup == 0)
            continue;
        if (i > start && s.adapter->touchBlock(bytes + start, i - start) < 0)
            return false;
        const int r = s.adapter->touchBytePullup(bytes[i], pullup);
        if (r < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(r);
        start = i + 1;
    }
    return start == count || s.adapter->touchBlock(bytes + start, count - start) >= 0;
}

// Runs an operation on the current device of the state buffer; an access
// that found it (1) has it selected for the bytes that follow.
template <class Op>
int16_t onDevice(int32_t session, void *state, Op op, bool selects = false)
{
    return onSession(session, [&](Session &ses) -> int16_t {
        ses.copies.reset();
        if (!state)
            return TMEX_BAD_ARGUMENT;
        const SearchState s = loadState(state);
        if (!s.currentValid)
            return TMEX_NO_CURRENT_DEVICE;
        const int16_t r = op(static_cast<Link &>(*ses.adapter), s.current);
        if (selects && r == 1)
            ses.copies.selected(s.current[0]);
        return r;
    });
}

int16_t search(int32_t session, void *state, bool newPass)
{
    return onLink(session, [&](Link &link) -> int16_t {
        if (!state)
            return TMEX_BAD_ARGUMENT;
        SearchState s = loadState(state);
        if (newPass) {
            s.lastDiscrepancy = 0;
            s.lastFamilyDiscrepancy = 0;
            s.lastDevice = 0;
        }
        const int16_t r = searchStep(link, s);
        storeState(state, s);
        return r;
    });
}

} // namespace

// ------------------------------------------------------------ the operations

extern "C" {

int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, void *)
{
    return guarded<int32_t>([&]() -> int32_t {
        const portsettings::DriverConfig config = portsettings::DriverConfig::load();
        if (!config.isPortTypeInstalled(portType))
            return TMEX_NO_PORT_TYPE;
        const QString path = config.networkFolder(portType, portNum);
        if (path.isEmpty())
            return TMEX_NO_PORT_NUMBER;

        Driver &d = driver();
        std::lock_guard lock(d.mutex);
        onewire::PortOpening opening = onewire::openPort(path);
        if (opening.result != 1 || !opening.adapter)
            return opening.result == 1 ? int32_t(TMEX_PORT_UNAVAILABLE) : opening.result;
        // From here every way out but a new session lets the port go.
        const auto advance = [&d] { d.nextHandle = d.nextHandle == INT32_MAX ? 1 : d.nextHandle + 1; };
        while (d.sessions.count(d.nextHandle) != 0) // after a wrap-around
            advance();
        const int32_t handle = d.nextHandle;
        d.sessions.emplace(handle, Session{std::move(opening.adapter), CopyWatch{}});
        advance();
        return handle;
    });
}

int16_t TMEndSession(int32_t session)
{
    return guarded<int16_t>([&]() -> int16_t {
        Driver &d = driver();
        std::lock_guard lock(d.mutex);
        const auto it = d.sessions.find(session);
        if (it == d.sessions.end())
            return TMEX_INVALID_SESSION;
        // The session goes whatever happens; its port is let go once
        // programming under way has completed.
        Session ended = std::move(it->second);
        d.sessions.erase(it);
        ended.adapter->endSession();
        return 1;
    });
}

int16_t TMSetup(int32_t session)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onLink(session, [](Adapter &adapter) { return static_cast<int16_t>(adapter.setup()); });
    });
}

int16_t TMTouchReset(int32_t session)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onLink(session, [](Link &link) {
            const int r = link.reset();
            return r < 0 ? static_cast<int16_t>(TMEX_BUS_ERROR) : static_cast<int16_t>(r);
        });
    });
}

int16_t TMFirst(int32_t session, void *state)
{
    return guarded<int16_t>([&]() -> int16_t {
        return search(session, state, true);
    });
}

int16_t TMNext(int32_t session, void *state)
{
    return guarded<int16_t>([&]() -> int16_t {
        return search(session, state, false);
    });
}

int16_t TMRom(int32_t session, void *state, int16_t *rom)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onSession(session, [&](Session &) -> int16_t {
            if (!state || !rom)
                return TMEX_BAD_ARGUMENT;
            SearchState s = loadState(state);
            if (rom[0] == 0) {
                if (!s.currentValid)
                    return TMEX_NO_CURRENT_DEVICE;
                for (int i = 0; i < 8; ++i)
                    rom[i] = s.current[i];
                return 1;
            }
            for (int i = 0; i < 8; ++i)
                s.current[i] = static_cast<uint8_t>(rom[i]);
            s.currentValid = 1;
            storeState(state, s);
            return 1;
        });
    });
}

int16_t TMAccess(int32_t session, void *state)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onDevice(session, state, matchAccess, true);
    });
}

int16_t TMStrongAccess(int32_t session, void *state)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onDevice(session, state, strongAccess, true);
    });
}

int16_t TMTouchByte(int32_t session, int16_t byte)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onSession(session, [byte](Session &s) -> int16_t {
            uint8_t b = static_cast<uint8_t>(byte & 0xFF);
            return sessionBytes(s, &b, 1) ? int16_t(b) : int16_t(TMEX_BUS_ERROR);
        });
    });
}

int16_t TMBlockStream(int32_t session, uint8_t *buffer, int16_t count)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onSession(session, [&](Session &s) -> int16_t {
            if (count < 0 || (count > 0 && !buffer))
                return TMEX_BAD_ARGUMENT;
            uint8_t *at = buffer;
            for (int16_t left = count; left > 0;) {
                // In parts, so that a failure tells roughly how far it came.
                const int16_t part = qMin<int16_t>(left, 64);
                if (!sessionBytes(s, at, part))
                    return static_cast<int16_t>(at - buffer);
                at += part;
                left = static_cast<int16_t>(left - part);
            }
            return count;
        });
    });
}

int16_t TMExtendedReadPage(int32_t session, void *state, int16_t page, uint8_t *buffer, int16_t)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onDevice(session, state, [&](Link &link, const std::array<uint8_t, 8> &rom) -> int16_t {
            if (!buffer)
                return TMEX_BAD_ARGUMENT;
            if (!hasReadablePages(rom[0]))
                return TMEX_NOT_SUPPORTED;
            if (page < 0 || page >= onewire::DeviceImage::memorySize(rom[0]) / 32)
                return TMEX_BAD_ARGUMENT;
            uint8_t out[TMEX_PAGE_BUFFER_SIZE];
            for (int attempt = 0; attempt < 3; ++attempt) {
                switch (readPageOnce(link, rom, page, out)) {
                case Read::Good:
                    std::memcpy(buffer, out, sizeof out);
                    return 32;
                case Read::Absent:
                    return TMEX_NO_DEVICE;
                case Read::LinkFailed:
                    return TMEX_BUS_ERROR;
                case Read::Bad:
                    break;
                }
            }
            return TMEX_CRC_ERROR;
        });
    });
}

int16_t TMProgramByte(int32_t session, void *state, int16_t value, int16_t address, int16_t space,
                      int16_t *pulses, int16_t zeros)
{
    return guarded<int16_t>([&]() -> int16_t {
        return onDevice(session, state, [&](Link &link, const std::array<uint8_t, 8> &rom) -> int16_t {
            const uint8_t family = rom[0];
            if (family != 0x09 && family != 0x0B && family != 0x0F)
                return TMEX_NOT_SUPPORTED;
            const int size = space == 0 ? onewire::DeviceImage::memorySize(family)
                           : space == 1 ? onewire::DeviceImage::statusSize(family)
                                        : 0;
            if (address < 0 || address >= size)
                return TMEX_BAD_ARGUMENT;
            return programByte(link, rom, static_cast<uint8_t>(value & 0xFF), address, space, pulses, zeros != 0);
        });
    });
}

int16_t TMGetTypeVersion(int16_t portType, char *buffer)
{
    return guarded<int16_t>([&]() -> int16_t {
        if (!buffer)
            return TMEX_BAD_ARGUMENT;
        const portsettings::DriverConfig config = portsettings::DriverConfig::load();
        if (!config.isPortTypeInstalled(portType)) {
            buffer[0] = '\0';
            return TMEX_NO_PORT_TYPE;
        }
        copyText(buffer, config.portTypeDescription(portType).toUtf8());
        return 1;
    });
}

int16_t Get_Version(char *buffer)
{
    return guarded<int16_t>([&]() -> int16_t {
        if (!buffer)
            return TMEX_BAD_ARGUMENT;
        copyText(buffer, QByteArray(kVersion));
        return 1;
    });
}

} // extern "C"
