#pragma once

#include <string>

namespace morvane {

class CancelToken;

// Opens path for writing with flags (O_WRONLY and any of O_CREAT, O_TRUNC, O_APPEND, O_CLOEXEC; mode for a file it
// creates) without ever blocking past a stop. The descriptor keeps O_NONBLOCK, which a regular file ignores and
// which makes a FIFO's writes wait in poll (an FdWriter) rather than in write. A FIFO without a reader is waited
// for, as a shell's redirection waits, until a reader comes or stop is cancelled (errno ECANCELED then). The
// descriptor, or -1 with errno set.
int OpenForWriting(const std::string& path, int flags, int mode, CancelToken* stop);

} // namespace morvane
