/*
 * Names a size in GiB or MiB when it divides exactly, else in bytes: 3221225472 gives "3 GiB".
 */
#include "common/byte_size_text.h"

namespace morvane {

std::string ByteSizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20U;
    constexpr std::size_t kGiB = std::size_t{1} << 30U;
    // Zero would divide evenly, so it is excluded and reads "0 bytes".
    if (bytes != 0 && bytes % kGiB == 0) {
        return std::to_string(bytes / kGiB) + " GiB";
    }
    if (bytes != 0 && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

} // namespace morvane
