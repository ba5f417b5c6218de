#include "service/log_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

sigset_t BrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

void LogWriter::Open(int fd) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        m_mode = Mode::Broken;
        m_broken = true;
        return;
    }
    m_out = fd;
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
        m_mode = Mode::Blocking;
        return;
    }
    if (S_ISSOCK(info.st_mode)) {
        m_mode = Mode::Socket;
        return;
    }
    // O_NONBLOCK on fd itself would change the file description that the parent shell and every other process
    // on the same terminal or pipe share; a description of our own leaves theirs alone.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    m_ownFd.Reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (m_ownFd) {
        m_out = m_ownFd.Get();
        m_mode = Mode::NonBlocking;
        return;
    }
    m_mode = Mode::Polled;
}

// A pipe without a reader raises SIGPIPE in the writing thread; blocked here, it stays pending and is taken by
// TakeBrokenPipeSignal, so the writer works the same whether or not the process ignores the signal.
void LogWriter::HoldBrokenPipeSignal() {
    const sigset_t set = BrokenPipeSignal();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The writes never block here, and WaitUntilWritable keeps the stop's grace: the writer ends in time by itself.
void LogWriter::JoinWriter() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void LogWriter::TakeBrokenPipeSignal() {
    const sigset_t set = BrokenPipeSignal();
    const timespec now{};
    sigtimedwait(&set, nullptr, &now);
}

long LogWriter::WriteSome(std::string_view bytes) const {
    switch (m_mode) {
    case Mode::Blocking:
    case Mode::NonBlocking:
        return write(m_out, bytes.data(), bytes.size());
    case Mode::Socket:
        return send(m_out, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    case Mode::Polled: {
        // No descriptor of our own: write only what poll says fits, at most PIPE_BUF bytes, which a pipe takes
        // without blocking.
        pollfd ready{m_out, POLLOUT, 0};
        if (poll(&ready, 1, 0) <= 0) {
            errno = EAGAIN;
            return -1;
        }
        return write(m_out, bytes.data(), bytes.size());
    }
    case Mode::Broken:
        break;
    }
    errno = EBADF;
    return -1;
}

// Waits until the stream takes bytes again; false when the stop's grace has run out first.
bool LogWriter::WaitUntilWritable() {
    for (;;) {
        int timeoutMs = -1;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(m_stopDeadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    return false;
                }
                timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
            }
        }
        if (m_wake.Fd() < 0) {
            // Without a wake-up descriptor, look at the stop flag every so often.
            timeoutMs = timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
        }
        std::array<pollfd, 2> fds{pollfd{m_out, POLLOUT, 0}, pollfd{m_wake.Fd(), POLLIN, 0}};
        const int ready = poll(fds.data(), m_wake.Fd() >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && fds[1].revents != 0) {
            m_wake.Drain();
        }
        if (ready > 0 && fds[0].revents != 0) {
            return true; // writable, or an error that the next write reports
        }
    }
}

} // namespace morvane
