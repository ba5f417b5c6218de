#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Appends text as a JSON string, in quotes: '"' and '\\' get a backslash, LF, CR and tab their short escapes, every
// other byte below 0x20 a \u00XX escape; every other byte, DEL and bytes above 0x7F included, goes as it is, so
// UTF-8 text stays UTF-8.
void AppendJsonString(std::string& out, std::string_view text);

// text as a JSON string, as AppendJsonString writes it.
std::string JsonString(std::string_view text);

} // namespace morvane
