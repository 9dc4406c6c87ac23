#pragma once

#include "onewire_export.h"
#include "ports.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace onewire {

// The codes of the DS2480B serial 1-Wire line driver (Maxim's datasheet and
// application note 192), shared by the link and the emulator of the tests.
namespace ds2480b {
// Mode commands.
constexpr uint8_t kDataMode = 0xE1;
constexpr uint8_t kCommandMode = 0xE3; // in data mode; sent twice, one data byte E3h
constexpr uint8_t kStopPulse = 0xF1;
// Communication commands: bit 7 set, bits 6-5 the function, bits 3-2 the
// speed (00 regular, 01 flexible, 10 overdrive, 11 pulse), bit 0 set.
constexpr uint8_t kCommand = 0x81;
constexpr uint8_t kFunctionBit = 0x00;
constexpr uint8_t kFunctionSearch = 0x20; // bit 4: accelerator on (1) or off (0)
constexpr uint8_t kFunctionReset = 0x40;
constexpr uint8_t kFunctionPulse = 0x60;
constexpr uint8_t kSpeedRegular = 0x00;
constexpr uint8_t kSpeedFlexible = 0x04;
constexpr uint8_t kSpeedPulse = 0x0C;
constexpr uint8_t kBitOne = 0x10;     // single bit: the bit written; pulse: 12 V
constexpr uint8_t kBitPullup = 0x02;  // single bit: the strong pull-up right after the slot
constexpr uint8_t kPulseArm = 0x02;   // pulse: the strong pull-up armed after every data byte
constexpr uint8_t kSearchOn = 0x10;
// Answer to a reset: bits 1-0 the bus, bits 4-2 the chip's id (3), bit 5
// the 12 V programming voltage available, bits 7-6 set.
constexpr uint8_t kResetShorted = 0x00;
constexpr uint8_t kResetPresence = 0x01;
constexpr uint8_t kResetAlarmPresence = 0x02;
constexpr uint8_t kResetNoPresence = 0x03;
constexpr uint8_t kChipId = 0x0C;
constexpr uint8_t kProgramVoltage = 0x20;
// Configuration commands: bit 7 clear, bits 6-4 the parameter (0 reads the
// parameter named in bits 3-1), bits 3-1 its value code, bit 0 set. The
// answer repeats the command with bit 0 clear (a read: the value code in
// bits 3-1).
constexpr uint8_t kConfig = 0x01;
enum Parameter : uint8_t {
    ReadParameter = 0,
    SlewRate = 1,          // PDSRC
    ProgramPulseTime = 2,  // 12 V pulse: 32 us << code, 7 endless
    StrongPullupTime = 3,  // SPUD: 16.4 ms, 65.5, 131, 262, 524, 1048 ms; 7 endless
    Write1LowTime = 4,     // W1LT: 8 + code us
    SampleOffset = 5,      // DSO/W0RT: 3 + code us
    ActivePullupLoad = 6,
    BaudRate = 7,          // 0 9600, 1 19200, 2 57600, 3 115200 bit/s
};
constexpr uint8_t configure(Parameter p, uint8_t code) { return uint8_t(kConfig | (p << 4) | ((code & 7) << 1)); }
constexpr uint8_t readParameter(Parameter p) { return uint8_t(kConfig | (p << 1)); }
// The length of the strong pull-up of a SPUD code, in milliseconds.
constexpr int kPullupMs[] = {17, 66, 131, 262, 524, 1048};
// The answer that ends a strong pull-up (of the Pulse command, and the
// second answer of a single bit with its pull-up): 111T 11xx with T = 0.
constexpr uint8_t kPullupEnded = 0xEC;
// Search accelerator data: four ROM bits a byte, bit 2k+1 the direction of
// ROM bit k (chosen by the host, taken in the answer) and bit 2k the
// discrepancy flag of the answer.
ONEWIRE_EXPORT void packSearch(const uint8_t rom[8], uint8_t out[16]);
ONEWIRE_EXPORT void unpackSearch(const uint8_t in[16], uint8_t rom[8], uint8_t discrepancies[8]);
} // namespace ds2480b

// A DS2480B serial 1-Wire line driver (DS9097U-style adapters, and USB
// adapters that present a serial port speaking the same protocol) on a
// serial device, at 9600 bit/s, 8 data bits, no parity, one stop bit.
//
// The port is opened once per process and kept open between sessions, with
// DTR and RTS raised and HUPCL cleared: these adapters draw their power from
// DTR and RTS, so closing the port (or a hang-up on close) would power the
// chip down and cut programming under way. The adapter is detected and
// configured at the first operation (a break and the timing byte reset the
// chip, then the slew rate, write-1 low time and sample offset are set and
// the baud rate and one time slot read back) and again only after an I/O
// error, an answer that did not come or a reset answer it cannot explain,
// or when another port is opened. Bytes go in data mode (E3h sent twice),
// resets and single bits in command mode, the ROM search through the search
// accelerator. A byte that must be followed at once by the strong pull-up
// (an EEPROM copy's last byte) goes as eight single bits in command mode,
// the last with the chip's own strong pull-up flag, so that the pull-up
// starts as that time slot ends. An adapter that gives no answer, a wrong one, or is gone
// (unplugged, the terminal closed) fails the operation after a time-out; a
// short on the bus fails the reset.
//
// Between sessions the port is not held: a session holds it with flock and
// TIOCEXCL, both let go at the session's end, so another process may open
// and use the port whenever no session of this one has it, as if the port
// were closed.
class ONEWIRE_EXPORT Ds2480bLink : public Adapter
{
public:
    // A session on the device: the link kept for it in this process, or a
    // new one (TIOCEXCL and flock; 0 when another session holds it,
    // TMEX_PORT_UNAVAILABLE when it cannot be opened or is not a terminal).
    // The session's adapter hands the link back when it is destroyed.
    static PortOpening open(const QString &path);
    ~Ds2480bLink() override;

    int reset() override;
    int touchBit(int bit) override;
    int touchByte(int byte) override;
    int touchBlock(uint8_t *bytes, int count) override;
    int searchPass(const std::array<uint8_t, 8> &choose, std::array<uint8_t, 8> &rom,
                   std::array<uint8_t, 8> &discrepancies) override;
    int strongPullup(int ms) override;
    int touchBytePullup(int byte, int ms) override;
    int programPulse() override;

    int setup() override;
    void endSession() override;
    QString description() const override;

    // The time an answer may take beyond its bytes' time on the line.
    static constexpr int kAnswerTimeoutMs = 400;
    // How many times this process detected an adapter (for tests).
    static int detections();

private:
    Ds2480bLink(int fd, const QString &path);
    friend class Ds2480bSession;
    friend struct KeptLinks;

    enum class Mode { Command, Data };
    struct Packet
    {
        std::vector<uint8_t> bytes;
        int answers = 0;
    };

    // Takes the port for a session: 1 taken, 0 held by another session,
    // below 0 the descriptor is no longer of use (the device gone).
    int acquire();
    // Lets the port go at a session's end; the descriptor stays open.
    void release();
    bool hungUp() const;

    bool ready();
    bool detect();
    int resetOnce(bool *unexplained);
    void toCommand(Packet &p);
    void toData(Packet &p);
    void dataByte(Packet &p, uint8_t byte);
    // The strong pull-up's duration (SPUD code) set, in command mode; the
    // configuration command, whose echo is its answer.
    uint8_t pullupTime(Packet &p, int code);
    // Sends the packet and reads its answers; false (and the adapter to be
    // detected again) when they did not all come in time.
    bool transact(const Packet &p, uint8_t *answers, int extraMs = 0);
    bool write(const uint8_t *bytes, int count, int timeoutMs);
    bool read(uint8_t *bytes, int count, int timeoutMs);
    bool transfer(uint8_t *bytes, int count, int timeoutMs, bool out);
    // Reads and drops what arrives until the line has been quiet for ms.
    void drain(int ms);
    void failed(bool gone);

    int m_fd = -1;
    QString m_path;
    Mode m_mode = Mode::Command;
    bool m_ready = false;
    bool m_gone = false;
    bool m_inSession = false;
    bool m_programVoltage = false;
    int m_chipId = -1; // bits 4-2 of the reset answer, learnt after a detection
};

} // namespace onewire
