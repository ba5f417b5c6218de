#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane {

// Code points of the basic plane whose GB18030 forms have four bytes, as runs: count code points from first on
// take the consecutive four-byte indexes from firstIndex on (the index of 81 30 81 30 is 0).
struct Gb18030FourByteRun {
    std::uint16_t first;
    std::uint32_t firstIndex;
    std::uint16_t count;
};

// A code point whose GB18030 form has two bytes that GBK does not give it.
struct Gb18030TwoByteForm {
    std::uint16_t code;
    std::uint8_t lead;
    std::uint8_t trail;
};

// Generated at build time from the build machine's iconv (mining/generate/gb18030_tables.py), sorted by code.
extern const Gb18030FourByteRun kGb18030FourByteRuns[]; // NOLINT(modernize-avoid-c-arrays): generated
extern const std::size_t kGb18030FourByteRunCount;
extern const Gb18030TwoByteForm kGb18030TwoByteForms[]; // NOLINT(modernize-avoid-c-arrays): generated
extern const std::size_t kGb18030TwoByteFormCount;

// The four-byte GB18030 form of code (the basic plane from the tables, the planes above by their arithmetic), or
// the empty view when code's form is not four bytes long. The bytes are written into scratch.
std::string_view Gb18030FourByteForm(char32_t code, std::array<char, 4>& scratch);

// The code point of the four-byte GB18030 form at bytes, or 0 when the form stands for none.
char32_t Gb18030CodeOfFourBytes(std::string_view bytes);

// The two-byte GB18030 form of code where it is not GBK's; nullptr where GBK's form (or none) holds.
const Gb18030TwoByteForm* Gb18030TwoByteFormOf(char32_t code);

// The code point of a two-byte GB18030 form that GBK reads otherwise or not at all; 0 where GBK's reading holds.
char32_t Gb18030CodeOfTwoBytes(unsigned char lead, unsigned char trail);

} // namespace morvane
