/*
 * Converts the UTF-8 path to UTF-16 and opens it with _wfopen in binary read mode.
 */
#include "common/wide_string.h"
#include "service/file_open.h"

namespace morvane {

std::FILE* OpenFileForReading(const std::string& path) {
    return _wfopen(WideFromUtf8(path).c_str(), L"rb");
}

} // namespace morvane
