#pragma once

// The budget of the processes that lay out and paint banner pages (the web
// engine's renderers): never more than kResidentBytes resident, and about
// one core, whatever the page holds.
//
// Locks the kernel keeps, set on the engine's processes that start
// renderers and so inherited by every renderer they start:
// - the data limit (RLIMIT_DATA, kDataBytes): no renderer gets private
//   writable memory past it (its heap, its layout, its scripts' heap);
// - one CPU (sched_setaffinity) for every thread: a renderer cannot take
//   more than one core, however many threads it paints with.
// And a watch, for what those locks do not count (a decoded picture lives
// in memory the renderer shares with this program, its files): a thread of
// its own reads each renderer's resident size every kPollMs and ends the
// renderer (SIGKILL) past kEndBytes, well before it can reach
// kResidentBytes; every kTickMs the renderer's CPU time over the last
// kCpuWindowMs is read too, and past kCores the renderer is ended as well.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

class QTimer;

class RendererBudget : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kResidentBytes = qint64(512) << 20;
    // The watch ends a renderer past this: what one core can fault in
    // between two reads stays far below the rest of the budget.
    static constexpr qint64 kEndBytes = qint64(448) << 20;
    static constexpr qint64 kDataBytes = qint64(384) << 20;
    static constexpr int kPollMs = 10;
    // The CPU a renderer may take over kCpuWindowMs, in cores: its one CPU
    // gives it 1.0 at most; the watch ends it past this.
    static constexpr double kCores = 1.2;
    static constexpr int kCpuWindowMs = 3000;
    static constexpr int kTickMs = 100;

    explicit RendererBudget(QObject *parent = nullptr);
    ~RendererBudget() override;

    // Finds the engine's processes that start the others (this process's
    // children running the engine's program) and confines them; every
    // process under them is then watched (and confined) as it appears.
    void confineEngine();
    // Watches one renderer from now on (and confines it).
    void watch(qint64 pid);
    // Puts the kernel's locks on a process, each of its threads; false when
    // one of them could not be set.
    static bool confine(qint64 pid);

    // The most the watch saw of one renderer, or of all (pid 0).
    struct Peak
    {
        qint64 residentBytes = 0;
        double cores = 0;
    };
    Peak peak(qint64 pid = 0) const;
    // The engine's processes that start the others.
    QList<qint64> spawners() const { return m_spawners; }

signals:
    // A renderer went over the budget and was ended.
    void ended(qint64 pid, const QString &why);

private:
    struct Watched
    {
        std::deque<std::pair<qint64, qint64>> cpu; // (ms, clock ticks) within the window
        double peakCores = 0;
        qint64 threads = 0; // at the last confinement
    };
    void tick();
    bool checkCpu(qint64 pid, Watched &w);
    void poll();
    void setPolled();

    QTimer *m_timer;
    QElapsedTimer m_clock;
    QList<qint64> m_spawners;
    QHash<qint64, Watched> m_watched;
    QHash<qint64, double> m_goneCores;
    double m_allCores = 0;

    // Shared with the polling thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<qint64> m_polled;
    QHash<qint64, qint64> m_resident; // peak resident bytes by pid
    QSet<qint64> m_killed;
    qint64 m_allResident = 0;
    bool m_stop = false;
    std::thread m_poller;
};
