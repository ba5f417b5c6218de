#include "cli/word_output.h"

#include "common/error_text.h"
#include "mining/open_for_writing.h"

#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvane {

bool StreamWordOutput::WriteBlock(std::string_view bytes) {
    m_out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m_out.flush();
    return !m_out.fail();
}

std::string StreamWordOutput::Error() const {
    return "write error";
}

bool FdWordOutput::WriteBlock(std::string_view bytes) {
    const std::size_t written = m_writer.Write(bytes);
    if (written == bytes.size()) {
        return true;
    }
    CutBackToWholeLines(bytes.substr(0, written));
    return false;
}

void FdWordOutput::CutBackToWholeLines(std::string_view written) {
    const std::size_t lineEnd = written.rfind('\n');
    const std::size_t partial = lineEnd == std::string_view::npos ? written.size() : written.size() - lineEnd - 1;
    if (partial == 0 || !m_writer.IsRegularFile()) {
        return;
    }
    // Only a file that ends where the write did is cut, so that nothing written after it by others is lost.
    const int fd = m_writer.Fd();
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat status {};
    if (end < static_cast<off_t>(partial) || ::fstat(fd, &status) != 0 || status.st_size != end) {
        return;
    }
    // Best effort, as above: the failed write is what is reported either way (the ! keeps the result glibc's
    // fortified build insists on from going unused).
    (void)!::ftruncate(fd, end - static_cast<off_t>(partial));
}

std::string FdWordOutput::Error() const {
    return ErrorText(m_writer.Error());
}

bool FdWordOutput::Stopped() const {
    return m_writer.Error() == ECANCELED;
}

FileWordOutput::~FileWordOutput() {
    m_output.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileWordOutput::Open(const std::string& path, CancelToken* stop, WriteFunction write,
                          std::optional<std::uint64_t> keepSize) {
    // Created empty (or, resumed, kept up to keepSize) and opened for appending; a FIFO without a reader is waited
    // for.
    const int flags = O_WRONLY | O_CREAT | (keepSize ? 0 : O_TRUNC) | O_APPEND | O_CLOEXEC;
    m_fd = OpenForWriting(path, flags, 0666, stop);
    if (m_fd >= 0 && keepSize && ::ftruncate(m_fd, static_cast<off_t>(*keepSize)) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        errno = error;
    }
    if (m_fd < 0) {
        m_openError = errno;
        return false;
    }
    m_output.emplace(m_fd, stop, std::move(write));
    return true;
}

bool FileWordOutput::IsRegularFile() const {
    struct stat status {};
    return m_fd >= 0 && ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool FileWordOutput::Sync() const {
    return m_fd >= 0 && ::fdatasync(m_fd) == 0;
}

bool FileWordOutput::WriteBlock(std::string_view bytes) {
    return m_output && m_output->WriteBlock(bytes);
}

std::string FileWordOutput::Error() const {
    return m_output ? m_output->Error() : ErrorText(m_openError);
}

bool FileWordOutput::Stopped() const {
    return m_output ? m_output->Stopped() : m_openError == ECANCELED;
}

} // namespace morvane
