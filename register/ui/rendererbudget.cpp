#include "rendererbudget.h"

#include <QMetaObject>
#include <QtGlobal>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The file-system calls of this file go to the kernel directly: its own
// ftruncate and fallocate below stand in for the C library's.

qint64 nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Up to size - 1 bytes of a file under /proc, zero-ended; its length, or -1.
ssize_t readProc(const char *path, char *text, size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t got = 0;
    while (got + 1 < size) {
        const ssize_t n = ::read(fd, text + got, size - 1 - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    text[got] = '\0';
    return got > 0 ? ssize_t(got) : -1;
}

// A /proc file kept open, read anew from its start: one system call.
ssize_t preadProc(int fd, char *text, size_t size)
{
    if (fd < 0)
        return -1;
    const ssize_t n = ::pread(fd, text, size - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    return n > 0 ? n : -1;
}

int openProc(qint64 pid, const char *name)
{
    char path[128];
    std::snprintf(path, sizeof path, "/proc/%lld/%s", static_cast<long long>(pid), name);
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

void closeFds(std::initializer_list<int> fds)
{
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

int pidfdOpen(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// Whether the process a pidfd holds has ended (its pidfd is readable then).
bool hasEnded(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// A process's parent and state from /proc/<pid>/stat; false when gone.
bool parentOf(qint64 pid, qint64 *parent, char *state)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    char text[1024];
    if (readProc(path, text, sizeof text) < 0)
        return false;
    const char *close = std::strrchr(text, ')');
    long long ppid = 0;
    if (!close || std::sscanf(close + 2, "%c %lld", state, &ppid) != 2)
        return false;
    *parent = ppid;
    return true;
}

// The pids a task's children file names (its text read already).
std::vector<qint64> pidsIn(const char *text)
{
    std::vector<qint64> out;
    for (const char *at = text; *at;) {
        char *end = nullptr;
        const long long pid = std::strtoll(at, &end, 10);
        if (end == at)
            break;
        if (pid > 0)
            out.push_back(pid);
        at = end;
    }
    return out;
}

// The pids a task's children file names.
std::vector<qint64> childrenIn(const char *path)
{
    char text[4096];
    return readProc(path, text, sizeof text) < 0 ? std::vector<qint64>() : pidsIn(text);
}

// The pids the threads of this process have started.
std::vector<qint64> ownChildren()
{
    std::vector<qint64> out;
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return out;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
        for (qint64 child : childrenIn(path))
            out.push_back(child);
    }
    ::closedir(tasks);
    return out;
}

// RssAnon, RssFile and RssShmem of a process's status file, in bytes;
// false when the process is gone.
bool residentOf(int statusFd, qint64 *anon, qint64 *file, qint64 *shmem)
{
    char text[4096];
    if (preadProc(statusFd, text, sizeof text) < 0)
        return false;
    auto field = [&text](const char *name) -> qint64 {
        const char *at = std::strstr(text, name);
        return at ? std::strtoll(at + std::strlen(name), nullptr, 10) * 1024 : 0;
    };
    *anon = field("RssAnon:");
    *file = field("RssFile:");
    *shmem = field("RssShmem:");
    return std::strstr(text, "RssAnon:") != nullptr;
}

// A name of shared memory in a descriptor's link or a mapping's path.
bool isShared(const char *name)
{
    return std::strncmp(name, "/dev/shm/", 9) == 0 || std::strncmp(name, "/memfd:", 7) == 0
           || std::strncmp(name, "memfd:", 6) == 0 || std::strstr(name, " (deleted)") != nullptr;
}

// The names the engine gives its shared memory files.
bool isEngines(const char *name)
{
    const char *base = std::strrchr(name, '/');
    return base && std::strncmp(base + 1, ".org.chromium.", 14) == 0;
}

// Shared memory objects, each once, by device and inode.
struct SharedObjects
{
    struct Key
    {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key &o) const { return dev == o.dev && ino == o.ino; }
    };
    struct Hash
    {
        size_t operator()(const Key &k) const { return std::hash<ino_t>()(k.ino) * 31 + std::hash<dev_t>()(k.dev); }
    };
    std::unordered_map<Key, qint64, Hash> held; // allocated bytes
    std::unordered_map<Key, qint64, Hash> mappedOnly; // the longest mapping

    // Those a process holds open (only the engine's files when engineOnly);
    // false when its descriptors cannot be read.
    bool addHeld(const char *fdDir, bool engineOnly)
    {
        DIR *dir = ::opendir(fdDir);
        if (!dir)
            return false;
        const int dirFd = ::dirfd(dir);
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            char link[512];
            const ssize_t n = ::readlinkat(dirFd, entry->d_name, link, sizeof link - 1);
            if (n <= 0)
                continue;
            link[n] = '\0';
            if (!isShared(link) || (engineOnly && !isEngines(link)))
                continue;
            struct stat st {};
            if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            held[Key{st.st_dev, st.st_ino}] = qint64(st.st_blocks) * 512;
        }
        ::closedir(dir);
        return true;
    }

    // Those a process maps.
    void addMapped(qint64 pid)
    {
        char path[40];
        std::snprintf(path, sizeof path, "/proc/%lld/maps", static_cast<long long>(pid));
        FILE *maps = std::fopen(path, "re");
        if (!maps)
            return;
        char line[1024];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long long start = 0, end = 0, offset = 0, inode = 0;
            unsigned major = 0, minor = 0;
            int name = 0;
            if (std::sscanf(line, "%llx-%llx %*s %llx %x:%x %llu %n", &start, &end, &offset, &major, &minor, &inode,
                            &name)
                    < 6
                || inode == 0 || name <= 0)
                continue;
            line[std::strcspn(line, "\n")] = '\0';
            if (!isShared(line + name))
                continue;
            qint64 &bytes = mappedOnly[Key{makedev(major, minor), ino_t(inode)}];
            bytes = std::max(bytes, qint64(end - start));
        }
        std::fclose(maps);
    }

    qint64 total() const
    {
        qint64 sum = 0;
        for (const auto &[key, bytes] : held)
            sum += bytes;
        for (const auto &[key, bytes] : mappedOnly)
            if (!held.count(key))
                sum += bytes;
        return sum;
    }
};

// The CPU the engine's processes are held to: one of those this program may
// use, picked by its pid, so that programs side by side do not share one.
int engineCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus.empty() ? 0 : cpus[size_t(::getpid()) % cpus.size()];
}

// Puts the kernel's locks on a process held by pidfd and on each of its
// threads. Each call names the process by its id, so each is made only
// while the pidfd says the process lives; false when one could not be set
// or the process ended meanwhile.
bool confine(qint64 pid, int pidfd)
{
    if (hasEnded(pidfd))
        return false;
    bool ok = true;
    for (const auto &[resource, bytes] : {std::pair{RLIMIT_DATA, RendererBudget::kDataBytes},
                                          std::pair{RLIMIT_FSIZE, RendererBudget::kEndBytes}}) {
        const rlimit wanted{rlim_t(bytes), rlim_t(bytes)};
        rlimit old{};
        // A limit already lower stays.
        if (::prlimit(pid_t(pid), resource, nullptr, &old) != 0)
            ok = false;
        else if (old.rlim_max > wanted.rlim_max && ::prlimit(pid_t(pid), resource, &wanted, nullptr) != 0)
            ok = false;
    }
    static const int cpu = engineCpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%lld/task", static_cast<long long>(pid));
    DIR *tasks = ::opendir(path);
    if (!tasks)
        return false;
    int count = 0;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        ++count;
        if (::sched_setaffinity(pid_t(std::atoll(task->d_name)), sizeof one, &one) != 0)
            ok = false;
    }
    ::closedir(tasks);
    return ok && count > 0 && !hasEnded(pidfd);
}

// The budgets whose engines run, for mayGrow.
std::mutex budgetsMutex;
std::vector<RendererBudget *> budgets;

} // namespace

RendererBudget::RendererBudget(QObject *parent)
    : QObject(parent)
    , m_startMs(nowMs())
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    std::lock_guard lock(budgetsMutex);
    budgets.push_back(this);
}

RendererBudget::~RendererBudget()
{
    {
        std::lock_guard lock(budgetsMutex);
        budgets.erase(std::remove(budgets.begin(), budgets.end(), this), budgets.end());
    }
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    for (Process &p : m_processes)
        closeFds({p.pidfd, p.statusFd, p.statFd, p.childrenFd});
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void RendererBudget::wake()
{
    const quint64 one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

RendererBudget::Process *RendererBudget::find(qint64 pid)
{
    for (Process &p : m_processes)
        if (p.pid == pid)
            return &p;
    return nullptr;
}

// Holds pid when it is a child of parent (this process, or one held) and
// confines it. The pidfd is opened first; then the process's parent is
// read; then both pidfds must still be open on living processes: the id
// read was the pidfd's process all along, and its parent the one held.
void RendererBudget::adopt(qint64 pid, qint64 parent, bool spawner)
{
    if (find(pid))
        return;
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0)
        return;
    qint64 ppid = 0;
    char state = 0;
    const Process *parentHeld = find(parent);
    const bool parentLives = spawner ? true : parentHeld && !hasEnded(parentHeld->pidfd);
    if (!parentOf(pid, &ppid, &state) || ppid != parent || state == 'Z' || state == 'X' || !parentLives
        || hasEnded(pidfd)) {
        ::close(pidfd);
        return;
    }
    Process p;
    p.pid = pid;
    p.pidfd = pidfd;
    p.spawner = spawner;
    // The renderers are the processes the engine names and those the
    // sandbox's own processes (the spawners' children) start.
    p.renderer = m_named.removeAll(pid) > 0 || (!spawner && !(parentHeld && parentHeld->spawner));
    char children[64];
    std::snprintf(children, sizeof children, "task/%lld/children", static_cast<long long>(pid));
    p.statusFd = openProc(pid, "status");
    p.statFd = openProc(pid, "stat");
    p.childrenFd = openProc(pid, children);
    // Opened while the pidfd's process lived: they are its files.
    if (hasEnded(pidfd)) {
        closeFds({pidfd, p.statusFd, p.statFd, p.childrenFd});
        return;
    }
    confine(pid, pidfd);
    m_processes.push_back(std::move(p));
}

void RendererBudget::confineEngine()
{
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        for (qint64 child : ownChildren()) {
            if (find(child))
                continue;
            char path[40];
            std::snprintf(path, sizeof path, "/proc/%lld/comm", static_cast<long long>(child));
            char comm[64];
            if (readProc(path, comm, sizeof comm) < 0 || std::strncmp(comm, "QtWebEngine", 11) != 0)
                continue;
            adopt(child, ::getpid(), true);
        }
        found = !m_processes.empty();
        if (found && !m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    if (found)
        wake();
}

void RendererBudget::watch(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (Process *p = find(pid))
            p->renderer = !p->spawner;
        else if (!m_named.contains(pid))
            m_named << pid;
        // Only the last few: one never found is forgotten in time.
        while (m_named.size() > 8)
            m_named.removeFirst();
        m_listNow = true;
    }
    wake();
}

bool RendererBudget::end(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    discover();
    Process *p = find(pid);
    if (!p || p->spawner || hasEnded(p->pidfd))
        return false;
    p->signalled = ::syscall(SYS_pidfd_send_signal, p->pidfd, SIGKILL, nullptr, 0) == 0;
    return p->signalled;
}

RendererBudget::Peak RendererBudget::peak(qint64 pid) const
{
    std::lock_guard lock(m_mutex);
    if (pid == 0)
        return m_allPeak;
    for (const Process &p : m_processes)
        if (p.pid == pid)
            return p.peak;
    for (auto it = m_gone.rbegin(); it != m_gone.rend(); ++it)
        if (it->first == pid)
            return it->second;
    return {};
}

QList<qint64> RendererBudget::spawners() const
{
    std::lock_guard lock(m_mutex);
    QList<qint64> out;
    for (const Process &p : m_processes)
        if (p.spawner)
            out << p.pid;
    return out;
}

int RendererBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return int(m_processes.size());
}

// Every process under those held: the sandbox's own processes that start
// renderers (small, idle) and the renderers they start, which inherit their
// locks. (The engine's processes start others from their main thread.)
void RendererBudget::discover()
{
    for (size_t i = 0; i < m_processes.size(); ++i) {
        if (m_processes[i].ended)
            continue;
        const qint64 parent = m_processes[i].pid;
        char text[4096];
        if (preadProc(m_processes[i].childrenFd, text, sizeof text) < 0)
            continue;
        for (qint64 child : pidsIn(text))
            adopt(child, parent, false);
    }
}

// Confines a process's new threads and reads its CPU time, ending a
// renderer over the budget; false when it is gone.
bool RendererBudget::readCpu(Process &p, qint64 now)
{
    char text[1024];
    if (p.ended || preadProc(p.statFd, text, sizeof text) < 0)
        return false;
    const char *close = std::strrchr(text, ')');
    // State (3), utime (14), stime (15), num_threads (20).
    char state = 0;
    unsigned long long utime = 0, stime = 0;
    long long threads = 0;
    if (!close
        || std::sscanf(close + 2, "%c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu %*s %*s %*s %*s %lld",
                       &state, &utime, &stime, &threads)
               != 4)
        return false;
    // A thread started by a thread not yet confined gets the locks too.
    if (threads != p.threads) {
        p.threads = threads;
        confine(p.pid, p.pidfd);
    }
    static const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    const qint64 ticks = qint64(utime + stime);
    p.cpu.emplace_back(now, ticks);
    while (p.cpu.size() > 2 && now - p.cpu[1].first >= kCpuWindowMs)
        p.cpu.pop_front();
    const qint64 span = now - p.cpu.front().first;
    // Over a second at least: the clock ticks are 10 ms.
    if (span < 1000)
        return true;
    const double cores = double(ticks - p.cpu.front().second) / ticksPerSecond / (double(span) / 1000.0);
    p.peak.cores = std::max(p.peak.cores, cores);
    m_allPeak.cores = std::max(m_allPeak.cores, cores);
    if (cores > kCores && !p.spawner)
        signal(p, QStringLiteral("%1 cores over %2 ms").arg(cores, 0, 'f', 2).arg(span));
    return true;
}

// The page's memory now: the resident memory of every process held under
// the spawners without its shared part, plus the shared objects (listed
// anew, or as last listed).
qint64 RendererBudget::measure(Step step)
{
    m_reads.fetch_add(1, std::memory_order_relaxed);
    m_residentBytes = 0;
    qint64 own = 0;
    SharedObjects shared;
    qint64 unlistedShmem = 0;
    for (Process &p : m_processes) {
        if (p.spawner || p.ended)
            continue;
        // Between two listings only the renderers are read: the sandbox's
        // own processes (small, idle) keep their last figures.
        qint64 anon = 0, file = 0, shmem = 0;
        const bool read = (step == Step::List || p.renderer) && residentOf(p.statusFd, &anon, &file, &shmem);
        if (read) {
            p.ownBytes = anon + file;
            p.residentBytes = anon + file + shmem;
            p.peak.residentBytes = std::max(p.peak.residentBytes, p.residentBytes);
            m_allPeak.residentBytes = std::max(m_allPeak.residentBytes, p.residentBytes);
        }
        own += p.ownBytes;
        m_residentBytes += p.residentBytes;
        if (step != Step::List || !read)
            continue;
        char fdDir[40];
        std::snprintf(fdDir, sizeof fdDir, "/proc/%lld/fd", static_cast<long long>(p.pid));
        // A process whose descriptors cannot be read counts its mapped
        // shared memory as resident.
        if (shared.addHeld(fdDir, false))
            shared.addMapped(p.pid);
        else
            unlistedShmem += shmem;
    }
    if (step == Step::List) {
        shared.addHeld("/proc/self/fd", true);
        m_sharedBytes = shared.total() + unlistedShmem;
    }
    const qint64 page = own + m_sharedBytes;
    m_allPeak.pageBytes = std::max(m_allPeak.pageBytes, page);
    m_allPeak.sharedBytes = std::max(m_allPeak.sharedBytes, m_sharedBytes);
    for (Process &p : m_processes)
        if (!p.spawner && p.ownBytes > 0) {
            p.peak.pageBytes = std::max(p.peak.pageBytes, page);
            p.peak.sharedBytes = std::max(p.peak.sharedBytes, m_sharedBytes);
        }
    return page;
}

void RendererBudget::signal(Process &p, const QString &why)
{
    if (p.signalled || hasEnded(p.pidfd))
        return;
    p.signalled = ::syscall(SYS_pidfd_send_signal, p.pidfd, SIGKILL, nullptr, 0) == 0;
    if (!p.signalled)
        return;
    const qint64 pid = p.pid;
    QMetaObject::invokeMethod(this, [this, pid, why] { emit ended(pid, why); }, Qt::QueuedConnection);
}

// Ends the page's renderers: those the engine named, and any other
// process under the spawners that holds more than half the budget alone.
void RendererBudget::endPage(const QString &why)
{
    for (Process &p : m_processes)
        if (!p.spawner && (p.renderer || p.ownBytes > kEndBytes / 2))
            signal(p, why);
}

void RendererBudget::forgetEnded()
{
    for (auto it = m_processes.begin(); it != m_processes.end();) {
        if (!it->ended) {
            ++it;
            continue;
        }
        closeFds({it->pidfd, it->statusFd, it->statFd, it->childrenFd});
        m_gone.emplace_back(it->pid, it->peak);
        if (m_gone.size() > 64)
            m_gone.pop_front();
        it = m_processes.erase(it);
    }
}

// The watch's thread: sleeps in poll() on the pidfds (which wake it when a
// process ends) and on its wake-up descriptor, for kFastMs while the
// page's memory moves, up to kRestMs while it rests.
void RendererBudget::run()
{
    ::pthread_setname_np(::pthread_self(), "banner budget");
    int pauseMs = kFastMs;
    qint64 lastResident = -1;
    qint64 lastShared = -1;
    qint64 lastList = -kListMs;
    qint64 lastCpu = -kCpuMs;
    bool moving = true;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            // The pidfds that woke the poll below: those processes ended.
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents != 0)
                    for (Process &p : m_processes)
                        if (p.pidfd == fds[i].fd)
                            p.ended = true;
            forgetEnded();
            const qint64 now = nowMs() - m_startMs;
            const int everyMs = moving ? kMovingListMs : kCpuMs;
            if (now - lastCpu >= everyMs) {
                lastCpu = now;
                discover();
                for (Process &p : m_processes)
                    if (!p.spawner)
                        readCpu(p, now);
            }
            const bool list = m_listNow || now - lastList >= (moving ? kMovingListMs : kListMs);
            if (list) {
                lastList = now;
                m_listNow = false;
            }
            const qint64 page = measure(list ? Step::List : Step::Read);
            if (page > kEndBytes)
                endPage(QStringLiteral("%1 MiB, %2 MiB of it shared memory").arg(page >> 20).arg(m_sharedBytes >> 20));
            moving = std::abs(m_residentBytes - lastResident) > kMovingBytes
                     || std::abs(m_sharedBytes - lastShared) > kMovingBytes;
            lastResident = m_residentBytes;
            lastShared = m_sharedBytes;
            const qint64 leftMs = std::max<qint64>(kResidentBytes - page, 0) / kFaultBytesPerMs;
            pauseMs = moving ? kFastMs : int(std::clamp<qint64>(std::min<qint64>(pauseMs * 2, leftMs), kFastMs, kRestMs));
            fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
            for (const Process &p : m_processes)
                fds.push_back(pollfd{p.pidfd, POLLIN, 0});
        }
        const bool watching = fds.size() > 1;
        if (::poll(fds.data(), nfds_t(fds.size()), watching ? pauseMs : -1) > 0 && (fds[0].revents & POLLIN)) {
            quint64 count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
            moving = true;
        }
    }
}

bool RendererBudget::mayGrow(int fd, qint64 end)
{
    if (fd < 0 || end <= 0)
        return true;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char link[512];
    const ssize_t n = ::readlink(path, link, sizeof link - 1);
    if (n <= 0)
        return true;
    link[n] = '\0';
    if (!isEngines(link))
        return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || end <= qint64(st.st_blocks) * 512)
        return true;
    const qint64 more = end - qint64(st.st_blocks) * 512;
    std::lock_guard budgetsLock(budgetsMutex);
    bool may = true;
    for (RendererBudget *budget : budgets) {
        std::lock_guard lock(budget->m_mutex);
        if (budget->m_processes.empty())
            continue;
        const qint64 page = budget->measure(Step::List);
        if (page + more <= kEndBytes)
            continue;
        may = false;
        qWarning("A banner page's shared memory file was not grown by %lld MiB: the page has %lld MiB, %lld MiB of it shared",
                 static_cast<long long>(more >> 20), static_cast<long long>(page >> 20),
                 static_cast<long long>(budget->m_sharedBytes >> 20));
        budget->endPage(QStringLiteral("%1 MiB, and %2 MiB more of shared memory asked").arg(page >> 20).arg(more >> 20));
    }
    for (RendererBudget *budget : budgets)
        budget->wake();
    return may;
}

// The engine sizes and allocates its shared memory files with these two,
// in this program's own process: each passes through the budget first.
extern "C" {
__attribute__((visibility("default"))) int ftruncate64(int fd, off64_t length) noexcept
{
    if (!RendererBudget::mayGrow(fd, length)) {
        errno = EFBIG;
        return -1;
    }
    return int(::syscall(SYS_ftruncate, fd, length));
}

__attribute__((visibility("default"))) int ftruncate(int fd, off_t length) noexcept
{
    return ftruncate64(fd, length);
}

__attribute__((visibility("default"))) int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    if (!RendererBudget::mayGrow(fd, offset + length)) {
        errno = EFBIG;
        return -1;
    }
    return int(::syscall(SYS_fallocate, fd, mode, offset, length));
}

__attribute__((visibility("default"))) int fallocate(int fd, int mode, off_t offset, off_t length)
{
    return fallocate64(fd, mode, offset, length);
}
}
