#pragma once

#include <QByteArray>

class QIODevice;

// Reads the next line of a key dump from device into line, without its line
// end. A line ends at CR LF, at a lone LF or at a lone CR, so the register
// sees the same lines as the copier that wrote and reloads the file; the last
// line may lack its line end. Every other byte, NUL included, belongs to the
// line. Gives false when no further line can be read (end of the file or a
// read error); line is then empty.
bool readDumpLine(QIODevice &device, QByteArray &line);
