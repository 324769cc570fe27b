// A file descriptor closed when its holder goes out of scope.
#pragma once

#include <unistd.h>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_Fd(fd) {}
    ~UniqueFd() {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    UniqueFd(UniqueFd&& other) noexcept : m_Fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            if (m_Fd >= 0)
                ::close(m_Fd);
            m_Fd = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return m_Fd; }
    explicit operator bool() const noexcept { return m_Fd >= 0; }
    // Hands the descriptor over; the holder no longer closes it.
    int Release() noexcept {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd = -1;
};

}  // namespace platform
