#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// A size limit for a message: "1 GiB" or "64 MiB" when it is a whole number of them, "100000 bytes" otherwise.
std::string ByteSizeText(std::size_t bytes);

} // namespace morvane
