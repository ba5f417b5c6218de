/*
 * On POSIX, write(2) itself, short writes and errors included.
 */
#include "common/fd_write.h"

#include <unistd.h>

namespace morvane {

ssize_t WriteToFd(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

} // namespace morvane
