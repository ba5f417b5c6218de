/*
 * Calls the C runtime's _write with at most 1 GiB, so the count fits its unsigned int.
 */
#include "common/fd_write.h"

#include <algorithm>
#include <io.h>

namespace morvane {

ssize_t WriteToFd(int fd, const void* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned int>(std::min<std::size_t>(size, std::size_t{1} << 30U)));
}

} // namespace morvane
