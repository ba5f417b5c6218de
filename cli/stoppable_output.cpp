/*
 * Buffers output in a fixed array and hands it to an FdWriter when it fills, on sync and at
 * destruction; after one short write every later flush discards its bytes and reports failure.
 */
#include "cli/stoppable_output.h"

#include <string_view>

namespace morvane {

StoppableOutputBuffer::StoppableOutputBuffer(int fd, CancelToken* stop) : m_stop(stop), m_writer(fd, m_stop.Pipe()) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

StoppableOutputBuffer::~StoppableOutputBuffer() {
    FlushBuffer();
}

bool StoppableOutputBuffer::FlushBuffer() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Reset before writing, so a failed flush still empties the buffer and overflow never writes
    // past its end.
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    if (!m_failed && !pending.empty() && m_writer.Write(pending) < pending.size()) {
        m_failed = true;
    }
    return !m_failed;
}

StoppableOutputBuffer::int_type StoppableOutputBuffer::overflow(int_type c) {
    if (!FlushBuffer()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StoppableOutputBuffer::sync() {
    return FlushBuffer() ? 0 : -1;
}

} // namespace morvane
