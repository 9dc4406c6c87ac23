#pragma once

// For tests of reading a pipe that no program writes to: should the reader
// wait on the pipe all the same, a writer opens it after a while and lets the
// reader go, so that the test fails on the time it took instead of never
// ending. Gone at the end of the scope (the writer then never comes).

#include <QFile>
#include <QString>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class LateWriter
{
public:
    LateWriter(const QString &path, std::chrono::seconds after)
        : m_thread([name = QFile::encodeName(path), after, finished = m_done.get_future()] {
            if (finished.wait_for(after) == std::future_status::ready)
                return;
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        })
    {
    }
    ~LateWriter()
    {
        m_done.set_value();
        m_thread.join();
    }
    LateWriter(const LateWriter &) = delete;
    LateWriter &operator=(const LateWriter &) = delete;

private:
    std::promise<void> m_done;
    std::thread m_thread;
};
