/*
 * Builds a quoted JSON string by appending each run of bytes that needs no escape at once, and
 * escaping only quotes, backslashes and control bytes.
 */
#include "common/json_string.h"

namespace morvane {

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out += '"';
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        // The plain run before this byte is written first; plainStart then skips the byte.
        out.append(text.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[byte >> 4U];
            out += kHex[byte & 0x0FU];
            break;
        }
    }
    out.append(text.substr(plainStart));
    out += '"';
}

std::string JsonString(std::string_view text) {
    std::string quoted;
    // Room for the text and its two quotes.
    quoted.reserve(text.size() + 2);
    AppendJsonString(quoted, text);
    return quoted;
}

} // namespace morvane
