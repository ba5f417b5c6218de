#include "service/log_writer.h"

#include <algorithm>
#include <cerrno>

namespace morvane {
namespace {

std::uint64_t CountLines(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// How often Stop() interrupts a sink again while its writer has not ended: a cancel may fall between two writes.
constexpr std::chrono::milliseconds kInterruptAgain{10};

} // namespace

LogWriter::LogWriter(int fd, std::string notePrefix, std::size_t capacity)
    : m_notePrefix(std::move(notePrefix)), m_capacity(capacity), m_sink(MakeLogSink(fd)) {
    m_broken = !m_sink->Usable();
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
        QueueDroppedNote();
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
        if (!m_broken) {
            QueueDroppedNote();
        }
        m_stopping = true;
        m_stopDeadline = std::chrono::steady_clock::now() + grace;
    }
    m_changed.notify_all();
    JoinWriter();
    m_sink.reset();
}

// Lets the writer go on until the stop's grace is out, then interrupts its sink until it has ended.
void LogWriter::JoinWriter() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        if (!m_writerEnded.wait_until(lock, m_stopDeadline, [this] { return m_writerDone; })) {
            while (!m_writerDone) {
                m_sink->Interrupt();
                m_writerEnded.wait_for(lock, kInterruptAgain, [this] { return m_writerDone; });
            }
        }
    }
    m_thread.join();
}

// Queues the line that says how many lines were dropped since the last one, when any were; m_mutex is held.
void LogWriter::QueueDroppedNote() {
    if (m_droppedSinceNote == 0) {
        return;
    }
    m_queue += m_notePrefix + std::to_string(m_droppedSinceNote) +
               " lines of the log were dropped: the stream did not take them in time\n";
    m_droppedSinceNote = 0;
}

std::uint64_t LogWriter::DroppedLines() const {
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

void LogWriter::Run() {
    m_sink->EnterWritingThread();
    std::string pending;
    while (TakeQueue(pending)) {
        const WriteAllResult result = m_sink->Write(pending);
        if (result.written < pending.size()) {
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
