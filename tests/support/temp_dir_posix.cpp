/*
 * Makes a new, uniquely named folder under the system temporary folder; mkdtemp replaces the
 * XXXXXX in place and returns null on failure.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace morvane::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

} // namespace morvane::test
