#include "mining/wide_text.h"
#include "service/log_writer.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <pthread.h>
#include <windows.h>

namespace morvane {
namespace {

HANDLE HandleOf(int fd) {
    // The C runtime hands the handle over as an integer.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

void LogWriter::Open(int fd) {
    HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        m_mode = Mode::Broken;
        m_broken = true;
        return;
    }
    m_out = fd;
    m_mode = Mode::Blocking;
}

void LogWriter::HoldBrokenPipeSignal() {}

// A write that the stream does not take (a pipe nobody reads, a console paused by a selection) blocks the writer;
// once the stop's grace is out it is cancelled, and again every little while until the writer has ended, in case a
// cancel came between two of its writes. The cancelled write fails, and what it held is dropped and counted.
void LogWriter::JoinWriter() {
    if (!m_thread.joinable()) {
        return;
    }
    auto* const thread = static_cast<HANDLE>(pthread_gethandle(m_thread.native_handle()));
    {
        std::unique_lock lock(m_mutex);
        if (!m_writerEnded.wait_until(lock, m_stopDeadline, [this] { return m_writerDone; })) {
            while (!m_writerDone) {
                CancelSynchronousIo(thread);
                m_writerEnded.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_writerDone; });
            }
        }
    }
    m_thread.join();
}

void LogWriter::TakeBrokenPipeSignal() {}

long LogWriter::WriteSome(std::string_view bytes) const {
    HANDLE handle = HandleOf(m_out);
    DWORD consoleMode = 0;
    if (GetConsoleMode(handle, &consoleMode) != 0) {
        // A console shows UTF-16 whatever its code page; the lines are UTF-8.
        const std::wstring wide = WideFromUtf8(bytes);
        DWORD written = 0;
        if (wide.empty() ||
            WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0) {
            return static_cast<long>(bytes.size());
        }
        errno = EIO;
        return -1;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30U));
    if (WriteFile(handle, bytes.data(), size, &written, nullptr) != 0) {
        return static_cast<long>(written);
    }
    const DWORD error = GetLastError();
    errno = error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? EPIPE : error == ERROR_INVALID_HANDLE ? EBADF : EIO;
    return -1;
}

// Never asked: the writes above block until the stream takes their bytes.
bool LogWriter::WaitUntilWritable() { // NOLINT(readability-convert-member-functions-to-static): POSIX's needs this
    return false;
}

} // namespace morvane
