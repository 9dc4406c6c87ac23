#pragma once

#include <utility>

#include <unistd.h>

namespace onewire {

// A descriptor that holds a port (flock on it, or the serial device itself):
// closed when its owner goes, on every path out.
class PortLock
{
public:
    PortLock() = default;
    explicit PortLock(int fd) : m_fd(fd) {}
    ~PortLock() { release(); }
    PortLock(PortLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    PortLock &operator=(PortLock &&other) noexcept
    {
        if (this != &other) {
            release();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    int fd() const { return m_fd; }
    // Hands the descriptor over, still open.
    int take() { return std::exchange(m_fd, -1); }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

} // namespace onewire
