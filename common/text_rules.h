#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace morvane {

// The UTF-8 encoding of U+FEFF, which some editors put at the start of a text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether a and b are equal when ASCII letters are compared without their case; other bytes must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether text starts with prefix, ASCII letters compared without their case.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// A decimal number of digits only (no sign, no blanks, nothing after it) from low to high; empty otherwise,
// also when it overflows Number. For option values, query values and file columns alike.
template <typename Number> std::optional<Number> ParseDecimal(std::string_view text, Number low, Number high) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    Number value{};
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || rest != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

} // namespace morvane
