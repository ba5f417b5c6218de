#include "common/wide_string.h"
#include "service/log_sink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <io.h>
#include <windows.h>

namespace morvane {
namespace {

HANDLE HandleOf(int fd) {
    // The C runtime hands the handle over as an integer.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

// A write that the stream does not take (a pipe nobody reads, a console paused by a selection) blocks the writing
// thread; Interrupt cancels it, and the cancelled write fails.
class Win32LogSink final : public LogSink {
public:
    explicit Win32LogSink(int fd) {
        HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
            m_fd = fd;
        }
    }

    ~Win32LogSink() override {
        if (HANDLE thread = m_thread.load(); thread != nullptr) {
            CloseHandle(thread);
        }
    }

    Win32LogSink(const Win32LogSink&) = delete;
    Win32LogSink& operator=(const Win32LogSink&) = delete;
    Win32LogSink(Win32LogSink&&) = delete;
    Win32LogSink& operator=(Win32LogSink&&) = delete;

    bool Usable() const override { return m_fd >= 0; }

    // GetCurrentThread() names whichever thread asks; Interrupt needs this one's own handle.
    void EnterWritingThread() override {
        HANDLE thread = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                            DUPLICATE_SAME_ACCESS) != 0) {
            m_thread.store(thread);
        }
    }

    WriteAllResult Write(std::string_view bytes) override {
        return WriteAll(m_fd, bytes, WriteAllOptions{.write = &WriteSome});
    }

    // Cancels the write under way, if any; a cancel that comes between two writes is lost, so the caller asks again
    // until the writing thread has ended.
    void Interrupt() override {
        if (HANDLE thread = m_thread.load(); thread != nullptr) {
            CancelSynchronousIo(thread);
        }
    }

private:
    static ssize_t WriteSome(int fd, const void* data, std::size_t size) {
        const std::string_view bytes(static_cast<const char*>(data), size);
        HANDLE handle = HandleOf(fd);
        DWORD consoleMode = 0;
        if (GetConsoleMode(handle, &consoleMode) != 0) {
            // A console shows UTF-16 whatever its code page; the lines are UTF-8.
            const std::wstring wide = WideFromUtf8(bytes);
            DWORD written = 0;
            if (wide.empty() ||
                WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0) {
                return static_cast<ssize_t>(bytes.size());
            }
            errno = EIO;
            return -1;
        }
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30U));
        if (WriteFile(handle, bytes.data(), piece, &written, nullptr) != 0) {
            return static_cast<ssize_t>(written);
        }
        const DWORD error = GetLastError();
        errno = error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? EPIPE
                : error == ERROR_INVALID_HANDLE                      ? EBADF
                                                                     : EIO;
        return -1;
    }

    int m_fd = -1;
    std::atomic<HANDLE> m_thread{nullptr};
};

} // namespace

std::unique_ptr<LogSink> MakeLogSink(int fd) {
    return std::make_unique<Win32LogSink>(fd);
}

} // namespace morvane
