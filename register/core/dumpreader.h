#pragma once

#include "dumpsaving.h"

#include <QByteArray>

class QIODevice;

// The longest line the register reads from a key dump: the copier reloads no
// file larger than this, so no line of a dump it wrote and reloads is longer.
// A longer line (a file with no line end, a device that never ends) is not
// read on: it is a line that fails to decode.
inline constexpr qsizetype kMaxDumpLineLength = kMaxDumpFileSize;

// Reads the next line of a key dump from device into line, without its line
// end. A line ends at CR LF, at a lone LF or at a lone CR, so the register
// sees the same lines as the copier that wrote and reloads the file; the last
// line may lack its line end. Every other byte, NUL included, belongs to the
// line. Gives false when no further line can be read (end of the file, a read
// error, or a line longer than kMaxDumpLineLength, of which no more than one
// byte past that length is read); line is then empty.
bool readDumpLine(QIODevice &device, QByteArray &line);
