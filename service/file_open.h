#pragma once

#include <cstdio>
#include <string>

namespace morvane {

// Opens the file at path (UTF-8) for reading bytes; null with errno set when it cannot. On Windows through the
// wide API, so that a name in any language opens whatever the ANSI code page.
std::FILE* OpenFileForReading(const std::string& path);

} // namespace morvane
