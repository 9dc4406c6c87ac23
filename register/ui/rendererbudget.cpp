#include "rendererbudget.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

QByteArray readProc(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(4096);
}

// The pids of a task's children file.
QList<qint64> childrenIn(const QString &task)
{
    QList<qint64> out;
    for (const QByteArray &child : readProc(task + QStringLiteral("/children")).split(' '))
        if (const qint64 c = child.trimmed().toLongLong(); c > 0)
            out << c;
    return out;
}

// The pids a process's threads have started.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out << childrenIn(tasks + QLatin1Char('/') + tid);
    return out;
}

// The pids a process's main thread has started (the engine's processes
// start others from their main thread).
QList<qint64> mainThreadChildren(qint64 pid)
{
    return childrenIn(QStringLiteral("/proc/%1/task/%1").arg(pid));
}

// The fields of /proc/<pid>/stat after the command's name, counted from 3
// (the state) as proc(5) counts them; empty when the process is gone.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

// A process's resident bytes from /proc/<pid>/statm, read with system calls
// alone (the polling thread's way); -1 when it is gone.
qint64 residentBytes(pid_t pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    long long size = 0, resident = 0;
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return -1;
    static const long pageBytes = ::sysconf(_SC_PAGESIZE);
    return resident * pageBytes;
}

// The CPU the engine's processes are held to: one of those this program may
// use, picked by its pid, so that programs side by side do not share one.
int engineCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    QList<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus << cpu;
    return cpus.isEmpty() ? 0 : cpus[::getpid() % cpus.size()];
}

} // namespace

RendererBudget::RendererBudget(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &RendererBudget::tick);
}

RendererBudget::~RendererBudget()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_poller.joinable())
        m_poller.join();
}

bool RendererBudget::confine(qint64 pid)
{
    bool ok = true;
    const rlimit data{rlim_t(kDataBytes), rlim_t(kDataBytes)};
    rlimit old{};
    // A limit already lower stays.
    if (::prlimit(pid_t(pid), RLIMIT_DATA, nullptr, &old) != 0)
        ok = false;
    else if (old.rlim_max > data.rlim_max && ::prlimit(pid_t(pid), RLIMIT_DATA, &data, nullptr) != 0)
        ok = false;
    static const int cpu = engineCpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const QStringList tids = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tids.isEmpty())
        ok = false;
    for (const QString &t : tids)
        if (::sched_setaffinity(pid_t(t.toLongLong()), sizeof one, &one) != 0)
            ok = false;
    return ok;
}

void RendererBudget::confineEngine()
{
    for (qint64 child : childrenOf(::getpid())) {
        if (m_spawners.contains(child) || !readProc(QStringLiteral("/proc/%1/comm").arg(child)).startsWith("QtWebEngine"))
            continue;
        m_spawners << child;
        confine(child);
    }
    if (!m_spawners.isEmpty()) {
        m_timer->start();
        tick();
    }
}

void RendererBudget::watch(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid() || m_spawners.contains(pid))
        return;
    if (!m_watched.contains(pid)) {
        m_watched.insert(pid, Watched{});
        setPolled();
    }
    m_timer->start();
    tick();
}

RendererBudget::Peak RendererBudget::peak(qint64 pid) const
{
    Peak p;
    std::lock_guard lock(m_mutex);
    if (pid == 0) {
        p.residentBytes = m_allResident;
        p.cores = m_allCores;
        return p;
    }
    p.residentBytes = m_resident.value(pid);
    const auto it = m_watched.constFind(pid);
    p.cores = it != m_watched.constEnd() ? it->peakCores : m_goneCores.value(pid);
    return p;
}

void RendererBudget::tick()
{
    // Every process under the spawners is watched: the sandbox's own
    // process that starts renderers (single-threaded, small, idle) and the
    // renderers it starts, which inherit its locks.
    bool changed = false;
    QList<qint64> parents = m_spawners + m_watched.keys();
    for (qsizetype i = 0; i < parents.size(); ++i)
        for (qint64 child : mainThreadChildren(parents[i]))
            if (!m_spawners.contains(child) && !m_watched.contains(child)) {
                m_watched.insert(child, Watched{});
                parents << child;
                changed = true;
            }
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        if (!checkCpu(it.key(), it.value())) {
            m_goneCores.insert(it.key(), it->peakCores);
            it = m_watched.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        setPolled();
    if (m_watched.isEmpty() && m_spawners.isEmpty())
        m_timer->stop();
}

// Confines a renderer's new threads and reads its CPU time, ending it when
// over the budget; false when it is gone (or has just been ended).
bool RendererBudget::checkCpu(qint64 pid, Watched &w)
{
    const QList<QByteArray> f = statFields(pid);
    // State (3), num_threads (20), utime (14), stime (15): indexes from 3.
    if (f.size() < 22 || f[0] == "Z" || f[0] == "X")
        return false;
    // A thread started by a thread not yet confined gets the locks too.
    if (const qint64 threads = f[20 - 3].toLongLong(); threads != w.threads) {
        w.threads = threads;
        confine(pid);
    }
    static const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    const qint64 ticks = f[14 - 3].toLongLong() + f[15 - 3].toLongLong();
    const qint64 now = m_clock.elapsed();
    w.cpu.emplace_back(now, ticks);
    while (w.cpu.size() > 2 && now - w.cpu[1].first >= kCpuWindowMs)
        w.cpu.pop_front();
    const qint64 span = now - w.cpu.front().first;
    // Over a second at least: the clock ticks are 10 ms.
    if (span < 1000)
        return true;
    const double cores = double(ticks - w.cpu.front().second) / ticksPerSecond / (double(span) / 1000.0);
    w.peakCores = std::max(w.peakCores, cores);
    {
        std::lock_guard lock(m_mutex);
        m_allCores = std::max(m_allCores, cores);
    }
    if (cores <= kCores)
        return true;
    ::kill(pid_t(pid), SIGKILL);
    emit ended(pid, QStringLiteral("%1 cores over %2 ms").arg(cores, 0, 'f', 2).arg(span));
    return false;
}

void RendererBudget::setPolled()
{
    {
        std::lock_guard lock(m_mutex);
        m_polled = m_watched.keys();
    }
    m_wake.notify_all();
    if (!m_poller.joinable())
        m_poller = std::thread([this] { poll(); });
}

// The polling thread: each renderer's resident size every kPollMs; one past
// kEndBytes is ended on the spot, and the window told after.
void RendererBudget::poll()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        for (qint64 pid : std::as_const(m_polled)) {
            const qint64 resident = residentBytes(pid_t(pid));
            if (resident < 0)
                continue;
            qint64 &peak = m_resident[pid];
            peak = std::max(peak, resident);
            m_allResident = std::max(m_allResident, resident);
            if (resident <= kEndBytes || m_killed.contains(pid))
                continue;
            m_killed.insert(pid);
            ::kill(pid_t(pid), SIGKILL);
            const QString why = QStringLiteral("%1 MiB resident").arg(resident >> 20);
            QMetaObject::invokeMethod(this, [this, pid, why] { emit ended(pid, why); }, Qt::QueuedConnection);
        }
        if (m_polled.isEmpty())
            m_wake.wait(lock);
        else
            m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs));
    }
}
