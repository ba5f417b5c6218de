#include "mining/open_for_writing.h"

#include "mining/cancel_token.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {
namespace {

// While a thread waits in a blocking open of a FIFO for writing, a stop opens the FIFO for reading itself, which
// ends the wait (or lets an open that has not begun yet succeed at once). The reader stays open until the opener
// is done with its open, and is closed with this object.
class FifoWaitReleaser {
public:
    FifoWaitReleaser(std::string path, CancelToken* stop) : m_path(std::move(path)) {
        if (stop != nullptr) {
            m_wake = stop->Subscribe([this] {
                if (m_readerFd < 0) {
                    m_readerFd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                }
            });
        }
    }
    ~FifoWaitReleaser() {
        m_wake = CancelToken::Subscription();
        if (m_readerFd >= 0) {
            ::close(m_readerFd);
        }
    }
    FifoWaitReleaser(const FifoWaitReleaser&) = delete;
    FifoWaitReleaser& operator=(const FifoWaitReleaser&) = delete;
    FifoWaitReleaser(FifoWaitReleaser&&) = delete;
    FifoWaitReleaser& operator=(FifoWaitReleaser&&) = delete;

private:
    std::string m_path;
    int m_readerFd = -1;
    CancelToken::Subscription m_wake; // last: it ends before the members its waker uses
};

} // namespace

int OpenForWriting(const std::string& path, int flags, int mode, CancelToken* stop) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    if (fd >= 0 || errno != ENXIO) {
        return fd;
    }
    // ENXIO: a FIFO that nobody reads yet.
    {
        const FifoWaitReleaser releaser(path, stop);
        do {
            fd = ::open(path.c_str(), flags, mode);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0 && stop != nullptr && stop->IsCancelled()) {
        ::close(fd);
        errno = ECANCELED;
        return -1;
    }
    if (fd >= 0) {
        const int current = ::fcntl(fd, F_GETFL);
        if (current >= 0) {
            (void)::fcntl(fd, F_SETFL, current | O_NONBLOCK);
        }
    }
    return fd;
}

} // namespace morvane
