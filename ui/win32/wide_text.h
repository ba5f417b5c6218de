#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The UTF-16 of the wide API for a core text, decoded as ShownUtf8 decodes it.
std::wstring WideFromText(std::string_view text);

// The core's text for UTF-16 from the wide API; a character that GBK lacks becomes '?'.
std::string TextFromWide(std::wstring_view wide);

} // namespace morvane
