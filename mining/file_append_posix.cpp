#include "common/system_io/fd_writer.h"
#include "mining/cancel_pipe.h"
#include "mining/file_append.h"
#include "mining/open_for_writing.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

// How the whole-lines promise is kept while other programs may append to the same regular file:
// - O_APPEND: the system puts every write at the end the file has at that moment, in the same step, so a block never
//   overwrites what another program appended after the file was opened.
// - One write per block: a regular file takes it whole unless the disk is full or the file-size limit is reached,
//   and nobody else's write lands inside it. A second write for the rest of a short one would land after whatever
//   was appended meanwhile and split the block around it, so a short write is a failure, not a step.
// - The part of a short block is cut off again only while the file still ends where that part ends: otherwise
//   another program has appended after it, and cutting would take their bytes too. Their whole lines matter more
//   than ours; a part left then is the only way this leaves less than whole lines.
bool AppendToRegularFile(int fd, std::string_view bytes, const WriteFunction& write) {
    ssize_t written = 0;
    if (!bytes.empty()) {
        do {
            written = write ? write(fd, bytes.data(), bytes.size()) : ::write(fd, bytes.data(), bytes.size());
        } while (written < 0 && errno == EINTR);
    }
    const bool whole = static_cast<std::size_t>(std::max<ssize_t>(written, 0)) == bytes.size();
    if (!whole && written > 0) {
        // With O_APPEND the offset after a write is the end of what it wrote.
        const off_t partEnd = ::lseek(fd, 0, SEEK_CUR);
        struct stat status {};
        if (partEnd >= written && ::fstat(fd, &status) == 0 && status.st_size == partEnd) {
            // Best effort: when the cut fails too, the failed write is what the caller hears of (the ! keeps the
            // result glibc's fortified build insists on from going unused).
            (void)!::ftruncate(fd, partEnd - written);
        }
    }
    return whole;
}

} // namespace

bool CreateEmptyFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return true;
    }
    // O_NONBLOCK: should a FIFO take the file's place meanwhile, its open fails at once instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool AppendToExistingFile(const std::string& path, std::string_view bytes, const WriteFunction& write,
                          CancelToken* stop) {
    // Opened without creating and without any lock, so other programs may keep reading or writing the file.
    const int fd = OpenForWriting(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC, 0, stop);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool whole = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        whole = AppendToRegularFile(fd, bytes, write);
    } else {
        const CancelPipe stopPipe(stop);
        FdWriter writer(fd, stopPipe.Pipe(), write);
        whole = writer.Write(bytes) == bytes.size();
    }
    ::close(fd);
    return whole;
}

} // namespace morvane
