#pragma once

#include <array>
#include <string_view>

namespace morvane {

// The GB18030 bytes of code (0x80..0x10FFFF, not a surrogate), as a reply's \u escape is decoded; empty when the
// system's converter has none. Four-byte forms may be written into scratch. Thread-safe; the first call builds a
// table of the basic plane.
std::string_view Gb18030Form(char32_t code, std::array<char, 4>& scratch);

} // namespace morvane
