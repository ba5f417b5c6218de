/*
 * Writes a whole span in pieces that nextPiece cuts, or all at once, through options.write or
 * WriteToFd, retrying on EINTR and on EAGAIN when waitForRoom allows.
 */
#include "common/write_all.h"

#include "common/fd_write.h"

#include <cerrno>
#include <climits>

// POSIX's least, where the system names none (Windows, whose pipes this writing never meets).
#ifndef PIPE_BUF
#define PIPE_BUF 512
#endif

namespace morvane {

WriteAllResult WriteAll(int fd, std::string_view bytes, const WriteAllOptions& options) {
    WriteAllResult result;
    while (result.written < bytes.size()) {
        const std::string_view rest = bytes.substr(result.written);
        const std::string_view piece = options.nextPiece ? options.nextPiece(rest) : rest;
        const ssize_t n =
            options.write ? options.write(fd, piece.data(), piece.size()) : WriteToFd(fd, piece.data(), piece.size());
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
            continue;
        }
        // A write of 0 bytes makes no progress, so it ends the loop as EIO instead of spinning.
        const int error = n < 0 ? errno : EIO;
        if (error == EINTR) {
            continue;
        }
        if ((error == EAGAIN || error == EWOULDBLOCK) && options.waitForRoom) {
            if (options.waitForRoom()) {
                continue;
            }
            // The error is whatever errno waitForRoom left when it refused.
            result.error = errno;
            break;
        }
        result.error = error;
        break;
    }
    return result;
}

std::string_view PipePiece(std::string_view rest) {
    if (rest.size() <= PIPE_BUF) {
        return rest;
    }
    // Example with PIPE_BUF 512: a 600-byte rest whose last line feed in its first 512 bytes is at
    // index 100 gives a 101-byte piece.
    const std::size_t lineEnd = rest.substr(0, PIPE_BUF).rfind('\n');
    return rest.substr(0, lineEnd == std::string_view::npos ? PIPE_BUF : lineEnd + 1);
}

} // namespace morvane
