#pragma once

// Saving the page list as a dump file and reading it back
// (TkGenCore::SaveButtonClick, TkGenCore::LoadTockletFileMap), and the
// pieces they are made of.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <span>

class QFile;

// The message of a dump line that does not parse.
inline constexpr char kDumpFormatError[] = "ERROR, reading file, incorrect format.";

// The largest file the reload reads (a dump of 256 pages is about 27 KB).
inline constexpr qint64 kMaxDumpFileSize = 4 * 1024 * 1024;

// The value part of a dump line into bytes. Tokens are separated by blanks
// (code 32 only; a TAB belongs to a token). A token of two characters gives
// the value of its hexadecimal digits, the first one skipped when it is not a
// digit ("G5" gives 0x05); a token of one character gives that character's
// code ("7" gives 0x37). A second character that is not a hexadecimal digit,
// or a third character, makes the result -1. Bytes go to buffer in order;
// tokens beyond its size are counted but not stored. Result: the number of
// tokens (at most 32767), or -1.
int16_t ConvertToBin(QByteArrayView text, std::span<uint8_t> buffer);

// The lines of a text: a line ends at CR LF, at a lone CR or at a lone LF,
// and a NUL ends the text.
QList<QByteArrayView> dumpTextLines(QByteArrayView text);

// Opens a dump file for reading without ever waiting: the name is opened
// with O_NONBLOCK and O_NOCTTY (a pipe with no writer, or a terminal line
// waiting for its carrier, does not hold the open, and no terminal becomes
// the controlling one), and what the open descriptor refers to must be a
// regular file (a link to one is followed). A folder, a pipe, a socket or a
// device is refused at once, before a byte is read. Reads then block as
// usual. True with file open read-only on the descriptor (closed with the
// file); false with file closed and errorText, when given, saying why.
bool openDumpForReading(QFile &file, const QString &path, QString *errorText = nullptr);

// Writes all of bytes to fd (a short write or EINTR goes on); false with
// errno set on an error.
bool writeAll(int fd, QByteArrayView bytes);

// Writes bytes to path so that the file is on disk when this returns true:
// a new file beside path is written, flushed to the disk and renamed over
// path, and the folder is flushed. On failure nothing is left but what path
// held before; errorText gets the reason.
bool writeFileDurably(const QString &path, QByteArrayView bytes, QString *errorText = nullptr);
