#include "copierglobals.h"

#include <QElapsedTimer>

#include <cstring>

int16_t SavedPortNum = -1;
int16_t SavedPortType = -1;
int16_t PortCheckState = 0;
int32_t SessionHandle = 0;
uint8_t TmexStateBuffer[kTmexStateBufferSize] = {};
QStringList **HostParams = nullptr;
uint16_t CrcAccumulator = 0;

namespace {

bool g_terminated = false;
std::function<uint32_t()> g_tickSource;

uint32_t monotonicMilliseconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return static_cast<uint32_t>(static_cast<uint64_t>(clock.elapsed()));
}

} // namespace

void terminateApplication()
{
    g_terminated = true;
}

bool applicationTerminated()
{
    return g_terminated;
}

uint32_t GetTickCount()
{
    return g_tickSource ? g_tickSource() : monotonicMilliseconds();
}

void setTickCountSource(std::function<uint32_t()> source)
{
    g_tickSource = std::move(source);
}

void waitTicks(uint32_t ms)
{
    const uint32_t start = GetTickCount();
    while (static_cast<uint32_t>(GetTickCount() - start) < ms) {
    }
}

QString hostSlot(int n)
{
    if (!HostParams || !*HostParams || n < 0 || n >= (*HostParams)->size())
        return {};
    return (*HostParams)->at(n);
}

void setHostSlot(int n, const QString &text)
{
    if (!HostParams || !*HostParams || n < 0 || n >= (*HostParams)->size())
        return;
    // A copy of its own: the host keeps the text after it has unloaded the
    // library, so it must not share a literal of the library's.
    (**HostParams)[n] = QString(text.constData(), text.size());
}

void resetCopierGlobals()
{
    SavedPortNum = -1;
    SavedPortType = -1;
    PortCheckState = 0;
    SessionHandle = 0;
    std::memset(TmexStateBuffer, 0, sizeof TmexStateBuffer);
    HostParams = nullptr;
    CrcAccumulator = 0;
    g_terminated = false;
    g_tickSource = {};
}
