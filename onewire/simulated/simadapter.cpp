/*
 * Opens a session on a simulated network. openSimulatedPort takes an exclusive flock on the
 * folder's lock file and finds, or creates, the SimulatedNetwork kept for that folder in a
 * process-wide map. It hands both to a SimulatedAdapter, which holds the lock for the session and
 * forwards each bus operation to the network. Networks are never dropped from the map, so device
 * state carries across sessions within one process.
 */
#include "simadapter.h"

#include "portlock.h"
#include "simnetwork.h"
#include "tmex.h"

#include <QFileInfo>

#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>

namespace onewire::sim {

namespace {

class SimulatedAdapter : public Adapter
{
public:
    SimulatedAdapter(PortLock lock, std::shared_ptr<SimulatedNetwork> network)
        : m_lock(std::move(lock)), m_network(std::move(network))
    {
    }

    int reset() override { return m_network->reset(); }
    int touchBit(int bit) override { return m_network->touchBit(bit); }
    int touchByte(int byte) override { return m_network->touchByte(byte); }
    int strongPullup(int ms) override { return m_network->strongPullup(ms); }
    int programPulse() override { return m_network->programPulse(); }

    // A scripted result from the fault file comes first. Without one, setup gives 1 when the
    // folder exists and 0 otherwise.
    int setup() override
    {
        int16_t scripted = 0;
        if (m_network->takeSetupResult(&scripted))
            return scripted;
        return QFileInfo(m_network->folder()).isDir() ? 1 : 0;
    }

    // Completes programming under way and writes changed devices and fault counters before the
    // session ends.
    void endSession() override { m_network->settle(); }

    QString description() const override
    {
        return QStringLiteral("simulated 1-Wire network in %1").arg(m_network->folder());
    }

private:
    PortLock m_lock;
    std::shared_ptr<SimulatedNetwork> m_network;
};

struct Networks
{
    std::mutex mutex;
    std::map<QString, std::shared_ptr<SimulatedNetwork>> byFolder;
};

Networks &networks()
{
    // Never freed, so the map is not destroyed at process exit.
    static Networks *n = new Networks; // lives as long as the process
    return *n;
}

} // namespace

PortOpening openSimulatedPort(const QString &folder)
{
    const QByteArray lockPath = QFile::encodeName(SimulatedNetwork::lockFilePath(folder));
    // Read-only is the fallback when the file cannot be opened for writing, e.g. an existing lock
    // file in a read-only folder; flock works on either.
    PortLock lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (lock.fd() < 0)
        lock = PortLock(::open(lockPath.constData(), O_RDONLY | O_CLOEXEC));
    if (lock.fd() < 0)
        return PortOpening{TMEX_PORT_UNAVAILABLE, nullptr};
    // LOCK_NB makes a second session fail at once with result 0 instead of waiting.
    if (::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0)
        return PortOpening{0, nullptr}; // another session holds the port
    // From here every way out but a new session closes the lock.
    std::shared_ptr<SimulatedNetwork> network;
    {
        Networks &n = networks();
        std::lock_guard guard(n.mutex);
        // operator[] inserts an empty pointer for a new folder, and it is filled just below.
        // Everything happens under the mutex, so threads opening one folder share one network.
        std::shared_ptr<SimulatedNetwork> &kept = n.byFolder[folder];
        if (!kept)
            kept = std::make_shared<SimulatedNetwork>(folder);
        network = kept;
    }
    int32_t failure = 0;
    // Checked only once the port is held, so a start refused because another session holds the
    // port uses up no scripted failure.
    if (network->takeSessionStartFailure(&failure))
        return PortOpening{failure, nullptr};
    return PortOpening{1, std::make_unique<SimulatedAdapter>(std::move(lock), std::move(network))};
}

} // namespace onewire::sim
