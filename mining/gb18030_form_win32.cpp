#include "mining/gb18030_form.h"
#include "mining/gb18030_tables.h"

#include <windows.h>

namespace morvane {

// The tables hold what GBK lacks or reads otherwise; the rest is code page 936's, outside its private use area.
std::string_view Gb18030Form(char32_t code, std::array<char, 4>& scratch) {
    if (code < 0x80 || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    if (const Gb18030TwoByteForm* form = Gb18030TwoByteFormOf(code)) {
        scratch[0] = static_cast<char>(form->lead);
        scratch[1] = static_cast<char>(form->trail);
        return {scratch.data(), 2};
    }
    if (const std::string_view four = Gb18030FourByteForm(code, scratch); !four.empty()) {
        return four;
    }
    if (code >= 0x10000 || (code >= 0xE000 && code <= 0xF8FF)) {
        return {};
    }
    const auto wide = static_cast<wchar_t>(code);
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, scratch.data(),
                                           static_cast<int>(scratch.size()), nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
        return {};
    }
    return {scratch.data(), static_cast<std::size_t>(length)};
}

} // namespace morvane
