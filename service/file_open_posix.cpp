/*
 * Opens the path bytes unchanged with fopen in binary read mode.
 */
#include "service/file_open.h"

namespace morvane {

std::FILE* OpenFileForReading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

} // namespace morvane
