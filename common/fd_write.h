#pragma once

#include <cstddef>
#include <sys/types.h>

namespace morvane {

// One write(2) of at most size bytes to fd, as the system has it: POSIX's write, or on Windows the C runtime's
// _write, which takes at most 1 GiB a call (a shorter write that WriteAll goes on after).
ssize_t WriteToFd(int fd, const void* data, std::size_t size);

} // namespace morvane
