#pragma once

#include <unistd.h>
#include <utility>

namespace morvane {

// Owns one file descriptor and closes it when destroyed; moves hand the ownership over, copies are not allowed.
// -1 means none. Usage:
//
//     UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//     if (!fd) { ... errno ... }
//     read(fd.Get(), ...);
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor held, if any, and holds fd instead.
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace morvane
