#include "ui/win32/wide_text.h"

#include "common/wide_string.h"
#include "mining/encoding.h"
#include "mining/text.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <windows.h>

namespace morvane {
namespace {

constexpr UINT kGbkCodePage = 936;

bool HasPrivateUse(std::wstring_view wide) {
    return std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0xE000 && c <= 0xF8FF; });
}

// A text of GBK characters only, as code page 936 decodes it in one pass: what the way through UTF-8 gives for
// it, at a third of the cost, which counts for a text of millions of characters. Nothing for a text with a
// GB18030 four-byte form, a byte sequence that code page 936 refuses or a character of the private use area: those
// take the way through UTF-8, which replaces them one by one.
std::optional<std::wstring> WideFromGbkOnly(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!IsGbkLeadByte(static_cast<unsigned char>(text[i])) || i + 1 >= text.size()) {
            ++i;
        } else if (IsGb18030FourByteSecond(static_cast<unsigned char>(text[i + 1])) && i + 3 < text.size()) {
            return std::nullopt;
        } else {
            i += 2;
        }
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) != length ||
        HasPrivateUse(wide)) {
        return std::nullopt;
    }
    return wide;
}

// UTF-16 of characters that GBK has, as code page 936 encodes it in one pass; nothing when a character is missing
// from it, is a surrogate or lies in the private use area (those become '?' one by one the way through UTF-8).
std::optional<std::string> GbkOnlyFromWide(std::wstring_view wide) {
    if (HasPrivateUse(wide)) {
        return std::nullopt;
    }
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault != FALSE) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(), length, nullptr,
                            &usedDefault) != length ||
        usedDefault != FALSE) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::wstring WideFromText(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (std::optional<std::wstring> wide = WideFromGbkOnly(text); wide) {
        return std::move(*wide);
    }
    return WideFromUtf8(ShownUtf8(text));
}

std::string TextFromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    if (std::optional<std::string> text = GbkOnlyFromWide(wide); text) {
        return std::move(*text);
    }
    return TextFromUtf8(Utf8FromWide(wide));
}

} // namespace morvane
