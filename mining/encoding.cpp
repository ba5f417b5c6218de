#include "mining/encoding.h"

#include "mining/text.h"

#include <algorithm>

namespace morvane {
namespace {

// How many bytes a UTF-8 sequence starting with lead claims: 1 for a byte that cannot start one.
std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

} // namespace

// The bytes of the faulty UTF-8 sequence at the start of bytes: its first byte and the continuation bytes after
// it, up to the length the first byte claims. A byte that is no continuation byte starts the next character, so
// a sequence cut short never swallows it.
std::size_t Utf8FaultLength(std::string_view bytes) {
    const std::size_t claimed = std::min(Utf8SequenceLength(static_cast<unsigned char>(bytes[0])), bytes.size());
    std::size_t length = 1;
    while (length < claimed && (static_cast<unsigned char>(bytes[length]) & 0xC0U) == 0x80U) {
        ++length;
    }
    return length;
}

std::string ShownUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xef\xbf\xbd"; // U+FFFD
    std::string utf8;
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsGbkLeadByte(static_cast<unsigned char>(text[i])) || i + 1 >= text.size()) {
            ++i;
        } else if (IsGb18030FourByteSecond(static_cast<unsigned char>(text[i + 1])) && i + 3 < text.size()) {
            utf8 += ConvertEncodingReplacing(text.substr(run, i - run), "GBK", "UTF-8", kReplacement);
            utf8 += ConvertEncodingReplacing(text.substr(i, 4), "GB18030", "UTF-8", kReplacement);
            i += 4;
            run = i;
        } else {
            i += 2;
        }
    }
    utf8 += ConvertEncodingReplacing(text.substr(run), "GBK", "UTF-8", kReplacement);
    return utf8;
}

std::string TextFromUtf8(std::string_view utf8) {
    return ConvertEncodingReplacing(utf8, "UTF-8", "GBK", "?");
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) {
                low = 0xA0; // no overlong forms
            } else if (b0 == 0xED) {
                high = 0x9F; // no surrogates
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) {
                low = 0x90;
            } else if (b0 == 0xF4) {
                high = 0x8F; // nothing above U+10FFFF
            }
        } else {
            return false;
        }
        if (n - i < length) {
            return false;
        }
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 < low || b1 > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace morvane
