/*
 * Gets the text from std::generic_category, which returns a new string.
 */
#include "common/error_text.h"

#include <system_error>

namespace morvane {

std::string ErrorText(int code) {
    return std::generic_category().message(code);
}

} // namespace morvane
