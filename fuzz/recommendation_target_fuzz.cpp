// Feeds arbitrary request targets to morvane-recomd's reading of a recommendation request, as the server hands
// them over: exactly as sent, nothing decoded. Checks the outcome against the rules written out plainly: 404 for
// another path; 200 only with a non-empty UTF-8 word and an area from 0 to 30, each given once; and that the
// word and area it reads are what a plain percent-decoding of the query gives.
#include "fuzz/fuzz_check.h"
#include "mining/encoding.h"
#include "mining/recommendations.h"
#include "service/recommendation_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morvane::fuzz::Check;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding as RFC 3986 has it, '+' left alone; empty for a '%' without two hex digits.
std::optional<std::string> Decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

// The values given for key in query, in order.
std::vector<std::string_view> Values(std::string_view query, std::string_view key) {
    std::vector<std::string_view> values;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            values.push_back(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        }
        start = end + 1;
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const morvane::ParsedRecommendationTarget parsed = morvane::ParseRecommendationTarget(target);
    Check(parsed.status == 200 || parsed.status == 400 || parsed.status == 404, "status is 200, 400 or 404");

    // An origin-form target: the path up to '?' or '#'.
    const std::string_view beforeFragment = target.substr(0, target.find('#'));
    const std::size_t question = beforeFragment.find('?');
    const std::string_view path = beforeFragment.substr(0, question);
    if (path.starts_with('/')) {
        Check((parsed.status == 404) == (path != morvane::kRecommendationPath), "404 exactly for another path");
    }
    if (parsed.status != 200) {
        return 0;
    }
    Check(!parsed.query.word.empty() && morvane::IsValidUtf8(parsed.query.word), "the word is non-empty UTF-8");
    Check(parsed.query.areaId >= 0 && parsed.query.areaId <= morvane::kMaxAreaId, "the area is 0 to 30");
    if (path.starts_with('/')) {
        const std::string_view query =
            question == std::string_view::npos ? std::string_view() : beforeFragment.substr(question + 1);
        const std::vector<std::string_view> words = Values(query, "word");
        const std::vector<std::string_view> areas = Values(query, "area_id");
        Check(words.size() == 1 && areas.size() == 1 && Values(query, "ie").size() <= 1, "each key given once");
        Check(Decode(words[0]) == parsed.query.word, "the word is the query's, percent-decoded, '+' kept");
        const std::optional<std::string> area = Decode(areas[0]);
        Check(area && !area->empty() && area->find_first_not_of("0123456789") == std::string::npos,
              "the area is digits only");
        const std::size_t digits = area->find_first_not_of('0');
        Check((digits == std::string::npos ? "0" : area->substr(digits)) == std::to_string(parsed.query.areaId),
              "the area is the query's number");
    }
    return 0;
}
