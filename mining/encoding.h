#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// Converts bytes from one encoding to another, both named as iconv names them ("GBK", "UTF-8", "GB18030"),
// in one step. Strict: an invalid sequence, a sequence cut off at the end or a character the target cannot
// represent gives the empty result, never a part. Empty input gives empty output.
std::string ConvertEncoding(std::string_view bytes, const char* fromEncoding, const char* toEncoding);

// Converts bytes as ConvertEncoding does, but puts replacement in place of every character that is invalid in
// the source or that the target cannot represent, and converts the rest: never an empty result for a non-empty
// input. A UTF-8 source skips a whole faulty sequence per replacement (its first byte and the continuation bytes
// after it, up to the length the first byte claims); any other source skips one byte.
std::string ConvertEncodingReplacing(std::string_view bytes, const char* fromEncoding, const char* toEncoding,
                                     std::string_view replacement);

// A core text (GBK, with the four-byte GB18030 forms that a reply's \u escapes can give) as UTF-8 for showing:
// the four-byte forms are decoded as GB18030, the runs between them as GBK (GB18030 lacks GBK's one-byte euro sign
// 0x80); bytes that do not decode show as U+FFFD.
std::string ShownUtf8(std::string_view text);

// The core's text for UTF-8 that a user typed or pasted: a character that GBK lacks becomes '?', as an ANSI edit
// box would show it; the rest of the text is kept.
std::string TextFromUtf8(std::string_view utf8);

// The length of the faulty UTF-8 sequence at the start of non-empty bytes: its first byte and the continuation bytes
// after it, up to the length the first byte claims; what a replacing conversion skips per replacement.
std::size_t Utf8FaultLength(std::string_view bytes);

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

} // namespace morvane
