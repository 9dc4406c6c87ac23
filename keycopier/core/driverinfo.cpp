#include "driverinfo.h"

#include "tmex.h"

#include <array>

namespace {

QString bufferText(const std::array<char, TMEX_BUFFER_SIZE + 1> &buffer)
{
    // The driver writes at most TMEX_BUFFER_SIZE bytes; the extra byte keeps
    // the text terminated whatever it wrote.
    return QString::fromUtf8(buffer.data(), qsizetype(qstrnlen(buffer.data(), buffer.size())));
}

} // namespace

int16_t portTypeDescription(int16_t portType, QString *text)
{
    std::array<char, TMEX_BUFFER_SIZE + 1> buffer{};
    const int16_t result = TMGetTypeVersion(portType, buffer.data());
    if (text)
        *text = result > 0 ? bufferText(buffer) : QString();
    return result;
}

QString driverVersion()
{
    std::array<char, TMEX_BUFFER_SIZE + 1> buffer{};
    Get_Version(buffer.data());
    return bufferText(buffer);
}

QStringList driverVersionLines()
{
    QStringList lines{QStringLiteral("Drajwer: ") + driverVersion()};
    for (int16_t type = 0; type <= 15; ++type) {
        QString description;
        if (portTypeDescription(type, &description) > 0)
            lines << QStringLiteral("Typ ") + QString::number(type) + QStringLiteral(": ") + description;
    }
    return lines;
}
