#pragma once

// State of the key copier that lives for one load of the library (not for one
// window): the saved 1-Wire port, the port check's step, the driver session
// and its state buffer, the host's slot list, the CRC accumulator of the
// packet marking, and the terminate mark of the library's own application.
//
// Every value starts as a fresh load of the library leaves it:
// SavedPortNum = SavedPortType = -1, everything else 0 / empty / clear.

#include <QStringList>

#include <cstdint>
#include <functional>

// Bytes of the copier's one driver state buffer.
inline constexpr int kTmexStateBufferSize = 5124;

// The port every device operation of the copier opens its session on; -1 in
// either means no saved port.
extern int16_t SavedPortNum;
extern int16_t SavedPortType;
// The port check's current step (1 show the dialog, 2 wait, 3 open a
// session, 4 test the bus, 10 error box); 0 at load.
extern int16_t PortCheckState;
// Handle of the copier's open driver session; below 1: none.
extern int32_t SessionHandle;
// The copier's driver state buffer: never cleared, it carries the device
// search position from one session to the next.
extern uint8_t TmexStateBuffer[kTmexStateBufferSize];
// Address of the host's variable that holds its slot list (null outside a
// call of the library's entry).
extern QStringList **HostParams;
// Accumulator of the packet marking's CRC-16.
extern uint16_t CrcAccumulator;

// The library's application object's Terminate: ends the copier window's
// modal run and stays set for the rest of the load. The window's modal loop
// watches it; the host's own event loop never sees it.
void terminateApplication();
bool applicationTerminated();

// The system's millisecond tick count (monotonic, wraps at 2^32). Tests may
// put a source of their own in its place; an empty function restores the
// real clock.
uint32_t GetTickCount();
void setTickCountSource(std::function<uint32_t()> source);

// Busy-waits on this thread until GetTickCount() has advanced by at least ms
// (counted modulo 2^32).
void waitTicks(uint32_t ms);

// Reads or writes slot n of the host's list; an out-of-range slot or no list
// reads as empty and is not written.
QString hostSlot(int n);
void setHostSlot(int n, const QString &text);

// Puts every value above back as a fresh load leaves it (tests, and the
// library's own load).
void resetCopierGlobals();
