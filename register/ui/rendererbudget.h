#pragma once

// The budget of the processes that lay out and paint banner pages (the web
// engine's renderers): a page never takes more than kResidentBytes of the
// machine's memory, its renderers' resident memory and the shared memory
// they hold or map together, and about one core, whatever the page holds.
//
// Locks the kernel keeps, set on the engine's processes that start
// renderers and so inherited by every renderer they start:
// - the data limit (RLIMIT_DATA, kDataBytes): no renderer gets private
//   writable memory past it (its heap, its layout, its scripts' heap);
// - the file size limit (RLIMIT_FSIZE, kEndBytes): no file a renderer makes
//   or grows itself (a memfd) passes it;
// - one CPU (sched_setaffinity) for every thread: a renderer cannot take
//   more than one core, however many threads it paints with.
//
// The renderers' shared memory (a decoded picture among it: one of
// 23160 × 23160 pixels is a 2 GiB file, every block allocated at once) is
// made by the engine in this program's own process, a file in /dev/shm
// sized with ftruncate and allocated with fallocate. Both pass through
// mayGrow here: growing an engine's shared memory file past what the page
// has left of kEndBytes is refused (EFBIG), and the page is ended.
//
// And a watch, a thread of its own, for what those locks do not bound. The
// page's memory is each renderer's resident memory without its shared part
// (RssAnon + RssFile) plus every shared memory object (/dev/shm, memfd, a
// deleted file) its renderers hold open or map and every one of the
// engine's this process holds open, each counted once (by device and
// inode) by its allocated blocks (a mapped one no descriptor names, by the
// length mapped). Past kEndBytes the page's renderers are ended (SIGKILL).
// The watch reads the resident memory every kFastMs while it moves, and
// less often while it rests, the pause doubling up to kRestMs, never
// longer than one core takes to fault in what is left of kResidentBytes
// (kFaultBytesPerMs), and woken by the kernel when a process ends; it lists the
// shared objects every kMovingListMs while the memory moves, every kListMs
// while it rests, and at once when the engine makes one; it finds new
// processes and reads their CPU as often while the memory moves, and every
// kCpuMs while it rests; a renderer past kCores over kCpuWindowMs is ended.
// Each read is one system call a process: its /proc files stay open (bound
// to the process they were opened for).
//
// Each process is held by a pidfd from the moment it is found, and is taken
// only as a child of one held already (a spawner is a child of this
// process), checked after its pidfd is open: the watch never signals or
// confines a process that is not the engine's, even when an id is reused,
// and forgets each process when its pidfd says it has ended.

#include <QList>
#include <QObject>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class RendererBudget : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kResidentBytes = qint64(512) << 20;
    // The watch ends a page past this: what one core can fault in between
    // two reads stays far below the rest of the budget.
    static constexpr qint64 kEndBytes = qint64(448) << 20;
    static constexpr qint64 kDataBytes = qint64(384) << 20;
    static constexpr int kFastMs = 10;
    static constexpr int kRestMs = 100;
    // The most one core faults in a millisecond, for the pause between two
    // reads: no longer than what is left of kResidentBytes takes at this
    // rate. (Measured here, in a virtual machine: 0.06 to 0.2 MiB/ms; a
    // fast machine with 4 KiB pages faults in about 4.)
    static constexpr qint64 kFaultBytesPerMs = qint64(4) << 20;
    // A read that moved the page's memory more than this is a move.
    static constexpr qint64 kMovingBytes = qint64(1) << 20;
    // While the memory moves, the shared objects are listed (and new
    // processes looked for, and the CPU read) every kMovingListMs; while it
    // rests, every kListMs (the objects) and kCpuMs.
    static constexpr int kMovingListMs = 50;
    static constexpr int kListMs = 10000;
    // The CPU a renderer may take over kCpuWindowMs, in cores: its one CPU
    // gives it 1.0 at most; the watch ends it past this.
    static constexpr double kCores = 1.2;
    static constexpr int kCpuWindowMs = 3000;
    static constexpr int kCpuMs = 500;

    explicit RendererBudget(QObject *parent = nullptr);
    ~RendererBudget() override;

    // Finds the engine's processes that start the others (this process's
    // children running the engine's program) and confines them; every
    // process under them is then watched (and confined) as it appears.
    void confineEngine();
    // The engine named pid its page's renderer: the watch looks for it now
    // (it is watched only when found under the engine's processes).
    void watch(qint64 pid);
    // Ends the renderer pid through its pidfd when the watch holds it;
    // false when it does not (a process not the engine's is never
    // signalled).
    bool end(qint64 pid);

    // Whether the file fd may be made end bytes long (or allocated up to
    // that): false for one of the engine's shared memory files that would
    // take a page past kEndBytes, whose renderers are then ended; true for
    // any other file.
    static bool mayGrow(int fd, qint64 end);

    // The most the watch saw of one process (pid), or of all (pid 0):
    // resident bytes (RSS, shared part included), the page's memory as
    // counted above, the shared objects' part of it, and the CPU.
    struct Peak
    {
        qint64 residentBytes = 0;
        qint64 pageBytes = 0;
        qint64 sharedBytes = 0;
        double cores = 0;
    };
    Peak peak(qint64 pid = 0) const;
    // The engine's processes that start the others.
    QList<qint64> spawners() const;
    // The processes held (spawners included) and the watch's reads so far.
    int held() const;
    qint64 reads() const { return m_reads.load(); }

signals:
    // A renderer went over the budget and was ended.
    void ended(qint64 pid, const QString &why);

private:
    struct Process
    {
        qint64 pid = 0;
        int pidfd = -1;
        bool spawner = false;
        bool renderer = false; // named by the engine
        bool signalled = false;
        bool ended = false; // its pidfd said so
        int statusFd = -1; // /proc/<pid>/status, stat and its main thread's children
        int statFd = -1;
        int childrenFd = -1;
        qint64 threads = 0; // at the last confinement
        qint64 ownBytes = 0; // RssAnon + RssFile at the last read
        qint64 residentBytes = 0; // RSS, shared part included, at the last read
        std::deque<std::pair<qint64, qint64>> cpu; // (ms, clock ticks) within the window
        Peak peak;
    };
    enum class Step { Read, List };

    void run();
    void wake();
    void adopt(qint64 pid, qint64 parent, bool spawner);
    void discover();
    bool readCpu(Process &p, qint64 now);
    qint64 measure(Step step);
    void endPage(const QString &why);
    void signal(Process &p, const QString &why);
    void forgetEnded();
    Process *find(qint64 pid);

    // Everything below is shared with the watch's thread.
    mutable std::mutex m_mutex;
    std::vector<Process> m_processes;
    std::deque<std::pair<qint64, Peak>> m_gone; // the last processes forgotten
    QList<qint64> m_named; // pids the engine named, not yet found
    Peak m_allPeak;
    qint64 m_sharedBytes = 0; // at the last listing
    qint64 m_residentBytes = 0; // of all, shared part included, at the last read
    qint64 m_startMs = 0;
    bool m_listNow = false;
    bool m_stop = false;
    std::atomic<qint64> m_reads{0};
    int m_wakeFd = -1;
    std::thread m_thread;
};
