/*
 * Converts between GBK, GB18030 and UTF-8 by decoding the source bytes into UTF-16 with Decode and
 * encoding that with Encode. Every step returns nullopt on the first fault, and the public
 * functions turn that into an empty string. ConvertEncodingReplacing first tries the whole text
 * through ConvertEncoding. Only when that fails does it convert one source character at a time,
 * putting the replacement where a character fails.
 */
#include "mining/encoding.h"
#include "mining/gb18030_tables.h"

#include <array>
#include <optional>
#include <string>
#include <windows.h>

// Windows has no iconv: GBK is code page 936 without its private use area (which iconv's GBK refuses), UTF-8 is
// code page 65001 checked strictly, and GB18030 is GBK plus the forms of the build-time tables, since code page
// 54936 is not to be counted on. Every text goes through UTF-16.

namespace morvane {
namespace {

constexpr UINT kGbkCodePage = 936;
constexpr wchar_t kPrivateUseFirst = 0xE000;
constexpr wchar_t kPrivateUseLast = 0xF8FF;

// Checked in both directions, so a character in E000..F8FF is refused whether it comes from 936
// bytes or goes to them.
bool HasPrivateUse(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (c >= kPrivateUseFirst && c <= kPrivateUseLast) {
            return true;
        }
    }
    return false;
}

// Asks for the length first, then converts. MB_ERR_INVALID_CHARS makes an invalid sequence fail
// instead of turning into a default character.
std::optional<std::wstring> Widen(UINT codePage, std::string_view bytes) {
    // Handled here because the system call fails on a zero-length input, which would otherwise
    // read as a fault.
    if (bytes.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length) != length) {
        return std::nullopt;
    }
    return wide;
}

std::optional<std::wstring> WidenGbk(std::string_view bytes) {
    std::optional<std::wstring> wide = Widen(kGbkCodePage, bytes);
    if (!wide || HasPrivateUse(*wide)) {
        return std::nullopt;
    }
    return wide;
}

// Encodes a code point as one UTF-16 unit or a surrogate pair. For example, U+20000 becomes
// 0x10000 after the subtraction, which gives 0xD800+0x40 = 0xD840 and then 0xDC00+0 = 0xDC00.
void AppendCode(std::wstring& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
        return;
    }
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (code >> 10U));
    out += static_cast<wchar_t>(0xDC00 + (code & 0x3FFU));
}

// GBK runs go to code page 936 whole; the four-byte forms and the two-byte forms GBK reads otherwise go through
// the tables.
std::optional<std::wstring> WidenGb18030(std::string_view bytes) {
    std::wstring out;
    // Start of the bytes not yet decoded. They are passed to code page 936 in one piece when a
    // table form or the end is reached.
    std::size_t run = 0;
    // Decodes bytes run..end as GBK; an empty run adds nothing and succeeds.
    const auto flush = [&](std::size_t end) {
        std::optional<std::wstring> part = WidenGbk(bytes.substr(run, end - run));
        if (part) {
            out += *part;
        }
        return part.has_value();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // A byte outside 0x81..0xFE, or a possible lead byte that is the last byte, stays in the
        // run and is left to code page 936 to judge.
        if (lead < 0x81 || lead > 0xFE || i + 1 >= bytes.size()) {
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        char32_t code = 0;
        std::size_t length = 2;
        // A second byte of 0x30..0x39 marks a four-byte form. A form the table cannot decode fails
        // the whole text, since GBK has no reading for it.
        if (second >= 0x30 && second <= 0x39) {
            length = 4;
            code = Gb18030CodeOfFourBytes(bytes.substr(i, 4));
            if (code == 0) {
                return std::nullopt;
            }
        } else {
            // A code of 0 means the table has no entry for the pair. It then stays in the run, and
            // i still moves past both bytes.
            code = Gb18030CodeOfTwoBytes(lead, second);
        }
        if (code != 0) {
            if (!flush(i)) {
                return std::nullopt;
            }
            AppendCode(out, code);
            run = i + length;
        }
        i += length;
    }
    if (!flush(bytes.size())) {
        return std::nullopt;
    }
    return out;
}

// For CP_UTF8 the used-default pointer must be null, which is why the flags and the pointer differ
// by code page.
std::optional<std::string> Narrow(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    const bool utf8 = codePage == CP_UTF8;
    // UTF-8 refuses lone surrogates; code page 936 reports a character it lacks through the default character.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultPtr = utf8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultPtr);
    // A set usedDefault means code page 936 put its default character in place of one it lacks, so
    // the text fails.
    if (length <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr, usedDefaultPtr) !=
            length ||
        usedDefault) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> NarrowGbk(std::wstring_view wide) {
    if (HasPrivateUse(wide)) {
        return std::nullopt;
    }
    return Narrow(kGbkCodePage, wide);
}

std::optional<std::string> NarrowGb18030(std::wstring_view wide) {
    std::string out;
    std::array<char, 4> scratch{};
    std::size_t i = 0;
    while (i < wide.size()) {
        char32_t code = wide[i];
        std::size_t units = 1;
        // Joins a valid surrogate pair. For example, D840 DC00 gives 0x10000 + (0x40 << 10) + 0 =
        // 0x20000.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10U) + (wide[i + 1] - 0xDC00);
            units = 2;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (const Gb18030TwoByteForm* form = Gb18030TwoByteFormOf(code)) {
            out += static_cast<char>(form->lead);
            out += static_cast<char>(form->trail);
        } else if (const std::string_view four = Gb18030FourByteForm(code, scratch); !four.empty()) {
            out += four;
        } else {
            std::optional<std::string> gbk = NarrowGbk(wide.substr(i, units));
            if (!gbk) {
                return std::nullopt;
            }
            out += *gbk;
        }
        i += units;
    }
    return out;
}

enum class Encoding { Gbk, Gb18030, Utf8, Unknown };

// Any other name, including other spellings of these three, is Unknown and makes every conversion
// fail.
Encoding EncodingNamed(std::string_view name) {
    if (name == "GBK" || name == "CP936") {
        return Encoding::Gbk;
    }
    if (name == "GB18030") {
        return Encoding::Gb18030;
    }
    if (name == "UTF-8") {
        return Encoding::Utf8;
    }
    return Encoding::Unknown;
}

std::optional<std::wstring> Decode(std::string_view bytes, Encoding from) {
    switch (from) {
    case Encoding::Gbk:
        return WidenGbk(bytes);
    case Encoding::Gb18030:
        return WidenGb18030(bytes);
    case Encoding::Utf8:
        // The strict check runs before the code page, so UTF-8 is accepted only by IsValidUtf8's
        // rules.
        if (!IsValidUtf8(bytes)) {
            return std::nullopt;
        }
        return Widen(CP_UTF8, bytes);
    case Encoding::Unknown:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> Encode(std::wstring_view wide, Encoding to) {
    switch (to) {
    case Encoding::Gbk:
        return NarrowGbk(wide);
    case Encoding::Gb18030:
        return NarrowGb18030(wide);
    case Encoding::Utf8:
        return Narrow(CP_UTF8, wide);
    case Encoding::Unknown:
        break;
    }
    return std::nullopt;
}

// The length of the character at the start of non-empty bytes as the source encoding counts it.
std::size_t CharacterLength(std::string_view bytes, Encoding from) {
    // Length of one source character, used to cut the text in the replacing loop. For example,
    // GB18030 bytes 81 30 with only three bytes left give 3, and a GBK lead followed by any byte
    // gives 2.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (from == Encoding::Utf8) {
        return Utf8FaultLength(bytes);
    }
    if (lead < 0x81 || lead > 0xFE || bytes.size() < 2) {
        return 1;
    }
    const auto second = static_cast<unsigned char>(bytes[1]);
    return from == Encoding::Gb18030 && second >= 0x30 && second <= 0x39 ? std::min<std::size_t>(4, bytes.size()) : 2;
}

} // namespace

std::string ConvertEncoding(std::string_view bytes, const char* fromEncoding, const char* toEncoding) {
    if (bytes.empty()) {
        return {};
    }
    const Encoding to = EncodingNamed(toEncoding);
    // An unknown source name makes Decode return nullopt; the target name is checked only after
    // decoding.
    const std::optional<std::wstring> wide = Decode(bytes, EncodingNamed(fromEncoding));
    if (!wide || to == Encoding::Unknown) {
        return {};
    }
    return Encode(*wide, to).value_or(std::string());
}

std::string ConvertEncodingReplacing(std::string_view bytes, const char* fromEncoding, const char* toEncoding,
                                     std::string_view replacement) {
    const Encoding from = EncodingNamed(fromEncoding);
    const Encoding to = EncodingNamed(toEncoding);
    if (bytes.empty() || from == Encoding::Unknown || to == Encoding::Unknown) {
        return {};
    }
    // Whole text first; character by character only when some of it does not convert.
    if (std::string whole = ConvertEncoding(bytes, fromEncoding, toEncoding); !whole.empty()) {
        return whole;
    }
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = CharacterLength(bytes.substr(i), from);
        // Each piece is decoded and encoded on its own, so one failing character does not affect
        // its neighbours.
        std::optional<std::wstring> wide = Decode(bytes.substr(i, length), from);
        std::optional<std::string> converted = wide ? Encode(*wide, to) : std::nullopt;
        if (converted) {
            out += *converted;
            i += length;
        } else {
            out += replacement;
            // For GBK and GB18030 only the lead byte is skipped. The bytes after it are then read
            // again as the start of the next character, so a valid trail byte such as an ASCII one
            // is kept.
            i += from == Encoding::Utf8 ? length : 1;
        }
    }
    return out;
}

} // namespace morvane
