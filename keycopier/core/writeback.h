#pragma once

// Writing a copy back onto a key: the scratchpad write with its read-back
// and the copy into memory (RAM, RAM with counters, EEPROM with application
// register), and the rules of an add-only EPROM's status memory. The
// TkGenCore operations (WritePage, Empty, ProgramPage, WriteApplicationReg,
// LockApplicationReg) are built on these.

#include <cstdint>

// Results of the write-back operations (besides a read's own negative result
// from Empty and a programming call's from ProgramPage).
inline constexpr int16_t kWriteDone = 1;
inline constexpr int16_t kWriteNoDevice = -1;        // an access failed, an echo differed, a copy was refused
inline constexpr int16_t kWriteDataDiffers = -2;     // a data byte read back differed
inline constexpr int16_t kPageNotBlank = -3;         // Empty: a data byte is not FFh
inline constexpr int16_t kPageRedirected = -4;       // Empty: the page is redirected
inline constexpr int16_t kWriteNoSession = -200;     // no driver session could be opened
// ProgramPage: the index names no record of the page list (nothing is sent).
inline constexpr int16_t kWriteNoRecord = -5;

// The DS2423 (family 1Dh) copies its scratchpad with 5Ah; every other part
// with 55h. The family's top bit is ignored, as in the device-type table.
inline constexpr uint8_t kCopyScratchpadCommand = 0x55;
inline constexpr uint8_t kDs2423CopyScratchpadCommand = 0x5A;
inline constexpr uint8_t kDs2423Family = 0x1D;
uint8_t copyScratchpadCommand(int16_t family);

// The scratchpad's target address A = page x count (16 bits) and the ending
// offset E = (A + count - 1) mod 32.
uint16_t scratchpadAddress(int16_t page, int16_t count);
uint8_t scratchpadEndingOffset(uint16_t address, int16_t count);

// Whether the status byte a device sends after a copy says the copy was
// done: memory type 4, bits 4 to 7 alternate (upper half 5h or Ah, as the
// DS1963L and DS2423 send AAh); other types, bits 4 to 7 clear (the
// DS1992-DS1996 send 00h). A negative read result is never accepted.
bool copyStatusAccepted(int16_t status, int16_t memoryType);

// Writes count bytes to the scratchpad of the current device at address and
// reads them back, inside the open session SessionHandle. Memory type 3
// (EEPROM with application register) takes a one-byte address. 1 written and
// read back equal; -1 an access failed or an echoed address byte differed;
// -2 a data byte read back differed (wins over -1). data holds count bytes;
// a count below 0 (or no data) sends none.
int16_t WriteScratchpadVerify(uint16_t address, const uint8_t *data, int16_t count, int16_t memoryType);

// Copies the scratchpad written by WriteScratchpadVerify into memory, inside
// the open session SessionHandle. family is the destination's family code
// (RomId element 0), which chooses the copy command. Memory type 3 sends
// 55h A5h and waits 2 ms; the others send the command, TA1, TA2 and E and
// read the status byte. 1 copied; -1 the access failed or the status byte
// was refused.
int16_t CopyScratchpad(uint16_t address, int16_t count, int16_t memoryType, int16_t family);

// Reads back what the EEPROM (memory type 3) copy put in memory at address,
// with Read Memory, inside the open session SessionHandle: 1 count bytes
// equal to data; -2 they differ and the key is still there; -1 the key is
// gone (no access, the exchange failed, or it went during the read).
int16_t ReadBackEepromCopy(uint16_t address, const uint8_t *data, int16_t count);

// A bit of an EPROM's status memory: the status byte's address and the bit.
struct EpromStatusBit
{
    int16_t address = 0;
    int bit = 0;
};

// Where the used-page and write-protect bits of page lie: with pageCount up
// to 4 both in status byte 0 (used page: bit page + 4, write protect: bit
// page); above 4 in the bitmaps at status byte 64 + page div 8 and page div 8,
// bit page mod 8.
EpromStatusBit usedPageBit(int16_t pageCount, int16_t page);
EpromStatusBit writeProtectBit(int16_t pageCount, int16_t page);

// The value programmed to clear one status bit: every bit of the 16-bit word
// set but that one (all set when the bit lies outside the word).
int16_t statusBitValue(int bit);

// The text of the hidden status label while an EPROM page is programmed.
inline constexpr char kWritingEpromPage[] = "Writing EPROM page ";
