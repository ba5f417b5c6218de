/*
 * Compares bytes with only A to Z folded to lower case, so bytes from 0x80 up, such as GBK or
 * UTF-8 halves, must match exactly.
 */
#include "common/text_rules.h"

#include <algorithm>

namespace morvane {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    // The size test first keeps substr from cutting a prefix longer than text.
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace morvane
