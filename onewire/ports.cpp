#include "ports.h"

#include "ds2480b.h"
#include "simulated/simadapter.h"
#include "tmex.h"

#include <QFileInfo>

namespace onewire {

PortOpening openPort(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return sim::openSimulatedPort(info.canonicalFilePath());
    if (!info.exists())
        return PortOpening{TMEX_PORT_UNAVAILABLE, nullptr};
    return Ds2480bLink::open(path);
}

} // namespace onewire
