#pragma once

#include <cstdint>

namespace morvane {

// A socket as the system hands it over: a descriptor on POSIX, a SOCKET handle on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

} // namespace morvane
