#include "common/system_io/fd_writer.h"
#include "common/system_io/stop_pipe.h"
#include "common/unique_fd.h"
#include "service/log_sink.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <string>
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

ssize_t SendWithoutWaiting(int fd, const void* data, std::size_t size) {
    return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

class PosixLogSink final : public LogSink {
public:
    explicit PosixLogSink(int fd) {
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            return;
        }
        if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
            m_writer.emplace(fd, &m_stop);
            return;
        }
        if (S_ISSOCK(info.st_mode)) {
            m_writer.emplace(fd, &m_stop, &SendWithoutWaiting);
            return;
        }
        // O_NONBLOCK on fd itself would change the file description that the parent shell and every other process
        // on the same terminal or pipe share; a description of our own leaves theirs alone. Without one, the writer
        // still hands over only what poll says fits, at most PIPE_BUF bytes, which a pipe takes without blocking.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        m_ownFd.Reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        m_writer.emplace(m_ownFd ? m_ownFd.Get() : fd, &m_stop);
    }

    bool Usable() const override { return m_writer.has_value(); }

    // A pipe without a reader raises SIGPIPE in the writing thread; blocked here, it stays pending and is taken
    // after the write that failed, so the writer works the same whether or not the process ignores the signal.
    void EnterWritingThread() override {
        const sigset_t set = BrokenPipeSignal();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    WriteAllResult Write(std::string_view bytes) override {
        WriteAllResult result;
        if (!m_writer) {
            result.error = EBADF;
            return result;
        }
        result.written = m_writer->Write(bytes);
        if (result.written < bytes.size()) {
            result.error = m_writer->Error();
        }
        if (result.error == EPIPE) {
            const sigset_t set = BrokenPipeSignal();
            const timespec now{};
            sigtimedwait(&set, nullptr, &now);
        }
        return result;
    }

    // The writes never block: only their waits for room do, and those end once the stop pipe is raised.
    void Interrupt() override { m_stop.Raise(); }

private:
    StopPipe m_stop;
    UniqueFd m_ownFd;
    std::optional<FdWriter> m_writer;
};

} // namespace

std::unique_ptr<LogSink> MakeLogSink(int fd) {
    return std::make_unique<PosixLogSink>(fd);
}

} // namespace morvane
