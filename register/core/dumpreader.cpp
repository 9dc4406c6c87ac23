#include "dumpreader.h"

#include <QIODevice>

bool readDumpLine(QIODevice &device, QByteArray &line)
{
    line.clear();
    char c = 0;
    if (!device.getChar(&c))
        return false;
    do {
        if (c == '\n')
            return true;
        if (c == '\r') {
            char next = 0;
            if (device.peek(&next, 1) == 1 && next == '\n')
                device.getChar(nullptr);
            return true;
        }
        if (line.size() == kMaxDumpLineLength) {
            line.clear();
            line.squeeze();
            return false;
        }
        line.append(c);
    } while (device.getChar(&c));
    return true;
}
