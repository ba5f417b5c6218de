#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Windows only: UTF-16 of the wide API for UTF-8, the spelling of a path on the core's side; a faulty sequence
// becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// Windows only: UTF-8 for UTF-16 of the wide API; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

} // namespace morvane
