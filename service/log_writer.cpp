#include "service/log_writer.h"

#include "common/write_all.h"

#include <algorithm>
#include <cerrno>

namespace morvane {
namespace {

std::uint64_t CountLines(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

LogWriter::LogWriter(int fd, std::string notePrefix, std::size_t capacity)
    : m_notePrefix(std::move(notePrefix)), m_capacity(capacity) {
    Open(fd);
    m_thread = std::thread([this] { Run(); });
}

LogWriter::~LogWriter() {
    Stop();
}

void LogWriter::Append(std::string_view lines) {
    if (lines.empty()) {
        return;
    }
    const std::uint64_t count = CountLines(lines);
    bool wasEmpty = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_broken || m_stopping || m_queue.size() + lines.size() > m_capacity) {
            m_dropped += count;
            m_droppedSinceNote += count;
            return;
        }
        if (m_droppedSinceNote > 0) {
            m_queue += m_notePrefix + std::to_string(m_droppedSinceNote) +
                       " lines of the log were dropped: the stream did not take them in time\n";
            m_droppedSinceNote = 0;
        }
        wasEmpty = m_queue.empty();
        m_queue.append(lines);
    }
    // The writer only waits on an empty queue: while it holds lines, it comes back for more without being told.
    if (wasEmpty) {
        m_changed.notify_one();
    }
}

void LogWriter::Message(std::string_view text) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_broken || m_stopping) {
            return;
        }
        m_queue += m_notePrefix;
        m_queue += text;
        m_queue += '\n';
    }
    m_changed.notify_one();
}

void LogWriter::Stop(std::chrono::milliseconds grace) {
    const std::lock_guard stopLock(m_stopMutex);
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        if (m_droppedSinceNote > 0 && !m_broken) {
            m_queue += m_notePrefix + std::to_string(m_droppedSinceNote) +
                       " lines of the log were dropped: the stream did not take them in time\n";
            m_droppedSinceNote = 0;
        }
        m_stopping = true;
        m_stopDeadline = std::chrono::steady_clock::now() + grace;
    }
    m_changed.notify_all();
    m_wake.Wake();
    JoinWriter();
    m_ownFd.Reset();
}

std::uint64_t LogWriter::DroppedLines() const {
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

void LogWriter::Run() {
    HoldBrokenPipeSignal();

    WriteAllOptions options{
        .write = [this](int /*fd*/, const void* data, std::size_t size) -> ssize_t {
            return WriteSome(std::string_view(static_cast<const char*>(data), size));
        },
        .waitForRoom = [this] { return WaitUntilWritable(); },
    };
    if (m_mode != Mode::Blocking) {
        options.nextPiece = PipePiece;
    }
    std::string pending;
    while (TakeQueue(pending)) {
        const WriteAllResult result = WriteAll(m_out, pending, options);
        if (result.written < pending.size()) {
            if (result.error == EPIPE) {
                TakeBrokenPipeSignal();
            }
            if (result.error == EPIPE || result.error == EBADF) {
                const std::lock_guard lock(m_mutex);
                m_broken = true;
            }
            DropPending(std::string_view(pending).substr(result.written));
        }
        pending.clear();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_writerDone = true;
    }
    m_writerEnded.notify_all();
}

// Swaps the queue into pending (empty) when there is something to write; false once stopping with nothing left.
bool LogWriter::TakeQueue(std::string& pending) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
    if (m_queue.empty()) {
        return false;
    }
    pending.swap(m_queue);
    return true;
}

void LogWriter::DropPending(std::string_view rest) {
    const std::uint64_t count = CountLines(rest);
    const std::lock_guard lock(m_mutex);
    m_dropped += count;
}

} // namespace morvane
