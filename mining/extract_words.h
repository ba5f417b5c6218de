#pragma once

#include "mining/text.h"

#include <string_view>

namespace morvane {

// How ExtractWords found a reply text.
enum class ReplyReading {
    Recommendation, // a root object with a string success: the service's shape, whatever success says
    NotJson,        // no JSON value by the GBK reading rules (an empty text included)
    OtherJson,      // JSON, but not a root object with a string success
    TooLarge,       // JSON whose parsed form would take more than kMaxJsonTreeBytes
};

// Reads reply as JSON by the GBK reading rules and appends every non-empty word of data.list, in list order,
// when success is the string "1". Never removes from words; a reply of any other shape appends nothing.
ReplyReading ExtractWords(std::string_view reply, WordList& words);

} // namespace morvane
