#pragma once

#include "common/write_all.h"

#include <memory>
#include <string_view>

namespace morvane {

// Where a LogWriter's thread writes its lines: one kind per system, over a descriptor that its caller keeps open.
// On POSIX no write blocks: a pipe, FIFO or terminal is written through a non-blocking descriptor of its own, a
// socket without waiting, each waiting for room beside a stop; a regular file takes plain writes. On Windows the
// writes block (WriteConsoleW in UTF-16 to a console, WriteFile to anything else) and Interrupt cancels them.
class LogSink {
public:
    virtual ~LogSink() = default;

    // False when the descriptor cannot be written at all; nothing is written then.
    virtual bool Usable() const = 0;

    // Called once on the writing thread before its first write.
    virtual void EnterWritingThread() = 0;

    // Writes bytes in order on the writing thread: how many went out and, when not all, the errno why (EPIPE or
    // EBADF: the stream is gone for good; ECANCELED: Interrupt ended the wait).
    virtual WriteAllResult Write(std::string_view bytes) = 0;

    // From another thread: ends the write that waits for the stream, and any that waits after it, soon. It may be
    // called again while the writing thread has not ended.
    virtual void Interrupt() = 0;
};

// The sink over fd, which stays open and owned by the caller while the sink lives.
std::unique_ptr<LogSink> MakeLogSink(int fd);

} // namespace morvane
