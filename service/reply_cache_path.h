#pragma once

#include <string>

namespace morvane {

// Makes the cache file's folder when it is missing (0700 where the platform has modes) and the file itself, empty,
// when it is missing (0600), so that neither is ever readable by others, not even for a moment. An existing folder
// or file is left as it is. False with a one-line reason when the folder or the file cannot be made.
bool PrepareReplyCacheFile(const std::string& path, std::string& reason);

} // namespace morvane
