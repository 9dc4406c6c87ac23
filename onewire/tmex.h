#pragma once

// The 1-Wire driver operations (TMEX), with C linkage, as libonewire.so
// exports them. One driver serves a whole process.
//
// Sessions: TMExtendedStartSession opens a session on a port (port number and
// port type, as the driver's configuration maps them to a 1-Wire network) and
// returns its handle, above 0; every other operation takes that handle. A port
// has at most one session at a time, across processes too. A handle that is
// not an open session makes an operation do nothing and give
// TMEX_INVALID_SESSION.
//
// The state buffer: the device search position and the current device (the
// one TMFirst/TMNext found or TMRom set) live in the caller's state buffer,
// which needs TMEX_STATE_SIZE bytes (any larger buffer will do; the copier's
// 5124-byte and the register's 15360-byte buffers both fit). A buffer the
// driver has not written yet, all zero or holding anything else, counts as a
// fresh search: TMNext then finds the first device. The position carries over
// from one session to the next.
//
// Results are 16-bit signed: 1 success unless said otherwise, 0 nothing found
// or done, below 0 one of the error codes below.

#include "onewire_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TMEX_STATE_SIZE = 64,            // bytes of the state buffer the driver uses
    TMEX_BUFFER_SIZE = 201,          // text buffers of TMGetTypeVersion and Get_Version
    TMEX_PAGE_BUFFER_SIZE = 40,      // the smallest buffer of TMExtendedReadPage
};

enum {
    TMEX_NO_DEVICE = -1,             // the device did not answer (no presence, not on the bus)
    TMEX_CRC_ERROR = -10,            // what the device sent failed its CRC or repeated reads differed
    TMEX_BAD_ARGUMENT = -11,         // a null buffer, a page, address or count out of range
    TMEX_NOT_SUPPORTED = -12,        // the current device has no such memory or command
    TMEX_PROGRAM_FAILED = -13,       // a programmed byte did not read back as asked
    TMEX_NO_CURRENT_DEVICE = -14,    // the state buffer names no device yet
    TMEX_BUS_ERROR = -15,            // the link failed: the adapter gave no answer or a wrong one, is gone, or
                                     // found the bus shorted
    TMEX_INVALID_SESSION = -200,     // the handle is not an open session
    TMEX_NO_PORT_TYPE = -201,        // the port type is not installed
    TMEX_NO_PORT_NUMBER = -202,      // the port type has no such port number
    TMEX_PORT_UNAVAILABLE = -203,    // the port's network folder or serial device is missing, cannot be opened
                                     // or locked, or is no terminal
};

// Opens a session on a port. Above 0: the handle. 0: the port is in use by
// another session (in this or another process). Below 0: an error code above.
// options is reserved: pass a null pointer. A port leads to a simulated
// network's folder or to a serial device with a DS2480B adapter (see
// onewire/README.md); a serial adapter is detected at the session's first
// operation.
ONEWIRE_EXPORT int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, void *options);

// Ends a session: programming under way on the bus completes and the port is
// free again. 1 ended, TMEX_INVALID_SESSION.
ONEWIRE_EXPORT int16_t TMEndSession(int32_t session);

// Prepares the adapter (a serial one is detected and configured anew): 1
// ready, 2 ready but the bus is shorted, 0 the adapter did not answer as it
// should (on a simulated network: a scripted fault).
ONEWIRE_EXPORT int16_t TMSetup(int32_t session);

// Reset pulse: 1 a device answered with a presence pulse, 0 none did,
// TMEX_BUS_ERROR the adapter failed or the bus is shorted.
ONEWIRE_EXPORT int16_t TMTouchReset(int32_t session);

// Device search (the standard 1-Wire ROM search, Maxim AN187). TMFirst starts
// a new pass, TMNext goes on from the position in the state buffer (from the
// start when the buffer is fresh). 1: a device was found and is now the
// current device. 0: no (further) device; the pass is over and the next
// TMNext starts a new one.
ONEWIRE_EXPORT int16_t TMFirst(int32_t session, void *state);
ONEWIRE_EXPORT int16_t TMNext(int32_t session, void *state);

// rom[0] == 0: fills rom[0..7] with the current device's ROM number, one byte
// (0-255) per word: family code, six serial bytes, CRC. Otherwise the low
// bytes of rom[0..7] become the current device. 1 done.
ONEWIRE_EXPORT int16_t TMRom(int32_t session, void *state, int16_t *rom);

// Addresses the current device: reset and Match ROM. 1 when some device gave
// a presence pulse (whether the current device is there is not checked), 0
// when none did.
ONEWIRE_EXPORT int16_t TMAccess(int32_t session, void *state);

// Addresses the current device after making sure it is on the bus (a search
// for exactly its ROM number). 1 addressed, 0 not there.
ONEWIRE_EXPORT int16_t TMStrongAccess(int32_t session, void *state);

// Sends a byte (its low 8 bits) in eight time slots and returns the byte the
// bus had (0xFF sent reads a byte). Below 0: an error code.
ONEWIRE_EXPORT int16_t TMTouchByte(int32_t session, int16_t byte);

// Touches count bytes of buffer in turn, each replaced by the byte read back.
// The number of bytes exchanged (count when all went well).
ONEWIRE_EXPORT int16_t TMBlockStream(int32_t session, uint8_t *buffer, int16_t count);

// Reads one 32-byte page of the current device with the device's own read
// commands, checked by the device's CRC or, where it has none, by repeated
// reads. buffer (at least TMEX_PAGE_BUFFER_SIZE bytes) gets the data in
// bytes 0-31; byte 32 the page an EPROM page is redirected to (0 not
// redirected); for a RAM with counters bytes 32-35 the page's counter (least
// significant byte first, FF FF FF FF for a page without one) and 36-39 the
// four bytes the device sends after it. Bytes 32-39 are otherwise 0. The
// result is the number of data bytes (32). flags is reserved: pass 0.
ONEWIRE_EXPORT int16_t TMExtendedReadPage(int32_t session, void *state, int16_t page, uint8_t *buffer,
                                          int16_t flags);

// Programs one byte of an add-only EPROM (DS1982, DS1985, DS1986) of the
// current device: space 0 data memory, 1 status memory; the low 8 bits of
// value at address. The device echoes a CRC of what it received before the
// program pulse is given, and the byte is read back after it. zeros 1: only
// the 0 bits of value need to be 0 afterwards (other bits may already be 0);
// zeros 0: the byte must read back equal to value. A bit at 0 cannot go back
// to 1, and a write-protected page or redirection byte does not change; both
// give TMEX_PROGRAM_FAILED. *pulses, when not null, is how many extra program
// pulses the driver may still give for bits that did not take at the first
// pulse; it counts down (callers set it, to 8 say, when a page begins). 1
// programmed.
ONEWIRE_EXPORT int16_t TMProgramByte(int32_t session, void *state, int16_t value, int16_t address, int16_t space,
                                     int16_t *pulses, int16_t zeros);

// The description of an installed port type in buffer (TMEX_BUFFER_SIZE
// bytes, zero-terminated, UTF-8): blank-separated port kind, adapter, version,
// date and free text. 1 installed, TMEX_NO_PORT_TYPE not installed (buffer
// empty).
ONEWIRE_EXPORT int16_t TMGetTypeVersion(int16_t portType, char *buffer);

// The driver's version text in buffer (TMEX_BUFFER_SIZE bytes). 1.
ONEWIRE_EXPORT int16_t Get_Version(char *buffer);

#ifdef __cplusplus
}
#endif
