#include "tests/support/temp_dir.h"

#include <random>
#include <stdexcept>

namespace morvane::test {

// Windows has no mkdtemp: a random name that no folder holds yet, made by the one create_directory that finds
// it absent.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("morvane-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

} // namespace morvane::test
