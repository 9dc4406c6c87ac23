// The driver's C functions under failing memory: no exception crosses the C
// interface (the caller gets the bus-error result) and a failed session start
// never keeps the port locked. This executable replaces the global operator
// new so that a chosen allocation fails.
#include "simport.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: no failure armed; n: the n-th allocation from now throws.
std::atomic<long> g_failAt{0};
std::atomic<long> g_counted{0};
std::atomic<bool> g_failed{false};

void *allocate(std::size_t size)
{
    const long armed = g_failAt.load();
    if (armed > 0 && g_counted.fetch_add(1) + 1 == armed) {
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Arms the n-th allocation from now to fail; disarmed when it goes.
struct FailingAllocation
{
    explicit FailingAllocation(long n)
    {
        g_counted = 0;
        g_failed = false;
        g_failAt = n;
    }
    ~FailingAllocation() { g_failAt = 0; }
    bool happened() const { return g_failed; }
};

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

class TestDriverFailures : public QObject
{
    Q_OBJECT

private slots:
    // Every allocation of a session start fails in turn: the start gives a
    // handle or the bus error, and the port is free afterwards.
    void failedSessionStartLeavesThePortFree()
    {
        SimPort port;
        port.lay(0x0C, 1);
        int failures = 0;
        for (long n = 1; n < 2000; ++n) {
            int32_t handle = 0;
            bool failed = false;
            {
                FailingAllocation failing(n);
                handle = TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr);
                failed = failing.happened();
            }
            if (!failed) {
                // Past the last allocation of a start: every one was tried.
                QVERIFY(handle > 0);
                QCOMPARE(TMEndSession(handle), int16_t(1));
                break;
            }
            ++failures;
            if (handle > 0) {
                // The failure hit something the start could do without.
                QCOMPARE(TMEndSession(handle), int16_t(1));
            } else {
                QCOMPARE(handle, int32_t(TMEX_BUS_ERROR));
            }
            const Session next;
            QVERIFY2(next.handle > 0, qPrintable(QStringLiteral("allocation %1 left the port locked (%2)")
                                                     .arg(n)
                                                     .arg(next.handle)));
        }
        QVERIFY(failures > 0);
    }

    // The operations on a session: a failure inside gives the bus error,
    // and the session, the driver and the port go on working.
    void failingOperationsGiveTheBusError()
    {
        int failures = 0;
        for (long n = 1; n < 2000; ++n) {
            // A network of its own each time: a device interrupted in the
            // middle of a command by the failure is not what is tested.
            SimPort port;
            port.lay(0x0C, 1);
            StateBuffer state;
            int16_t found = 0;
            int16_t read = 0;
            bool failed = false;
            {
                const Session s;
                QVERIFY(s.handle > 0);
                uint8_t page[TMEX_PAGE_BUFFER_SIZE];
                FailingAllocation failing(n);
                found = TMFirst(s.handle, state.data());
                read = found == 1 ? TMExtendedReadPage(s.handle, state.data(), 0, page, 0) : found;
                failed = failing.happened();
            }
            if (!failed) {
                QCOMPARE(found, int16_t(1));
                QCOMPARE(read, int16_t(32));
                break;
            }
            ++failures;
            QVERIFY2((found == 1 || found == TMEX_BUS_ERROR) && (read == 32 || read == TMEX_BUS_ERROR),
                     qPrintable(QStringLiteral("allocation %1: %2 %3").arg(n).arg(found).arg(read)));
            // Ending the session under a failure frees the port too.
            const Session again;
            QVERIFY(again.handle > 0);
        }
        QVERIFY(failures > 0);
    }

    void failingEndOfSessionFreesThePort()
    {
        SimPort port;
        for (long n = 1; n < 200; ++n) {
            const int32_t handle = TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr);
            QVERIFY(handle > 0);
            int16_t ended = 0;
            bool failed = false;
            {
                FailingAllocation failing(n);
                ended = TMEndSession(handle);
                failed = failing.happened();
            }
            QVERIFY(ended == 1 || ended == TMEX_BUS_ERROR);
            const Session next;
            QVERIFY2(next.handle > 0, qPrintable(QStringLiteral("allocation %1").arg(n)));
            if (!failed)
                break;
        }
    }
};

QTEST_GUILESS_MAIN(TestDriverFailures)
#include "test_driver_failures.moc"
