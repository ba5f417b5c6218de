/*
 * Reads a recommendation request target into a word and area, and builds the JSON list reply.
 * ParseRecommendationTarget splits off path and query, picks the three known keys, percent-decodes
 * and checks them, and settles the status. RecommendationHandler::Handle refuses any status other
 * than 200, asks the index for ranks, and copies each ranked word's entry, escaped once in the
 * constructor, out of one shared text by offsets. RecommendationJson builds the same shape by
 * escaping the words it is given.
 */
#include "service/recommendation_api.h"

#include "common/json_string.h"
#include "common/text_rules.h"
#include "mining/encoding.h"
#include "mining/recommendations.h"

#include <algorithm>

namespace morvane {
namespace {

// The path of an origin-form or absolute-form target, without its query.
std::string_view TargetPath(std::string_view target, std::string_view& query) {
    // The fragment is dropped first, so a '?' after '#' starts no query.
    const std::size_t hash = target.find('#');
    target = target.substr(0, hash);
    const std::size_t question = target.find('?');
    // A target without '?' gives an empty query, which reads as no keys at all.
    query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    std::string_view path = target.substr(0, question);
    const std::size_t scheme = path.find("://");
    if (!path.starts_with('/') && scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
    return path;
}

// What every success reply holds around its entries.
constexpr std::string_view kListHead = R"({"success":"1","data":{"list":[)";
constexpr std::string_view kListTail = "]}}";

// One word's entry in the list: {"word":"..."}.
void AppendEntry(std::string& out, std::string_view word) {
    // The quotes around the word come from AppendJsonString, not from here.
    out += R"({"word":)";
    AppendJsonString(out, word);
    out += '}';
}

} // namespace

HttpReply RefusedRequestReply(int status) {
    return HttpReply{status, std::string(kFailureBody), kJsonContentType};
}

std::optional<std::string> PercentDecode(std::string_view value) {
    std::string decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            decoded += value[i];
            continue;
        }
        // A '%' needs two more bytes: a trailing "%4" or lone '%' fails the whole value.
        if (i + 2 >= value.size()) {
            return std::nullopt;
        }
        const int high = HexDigitValue(value[i + 1]);
        const int low = HexDigitValue(value[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Example: "%e4" gives 14*16+4 = 228; any byte value may result, and UTF-8 is checked
        // later where it matters.
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits just read so they are not copied as plain bytes.
        i += 2;
    }
    return decoded;
}

ParsedRecommendationTarget ParseRecommendationTarget(std::string_view target) {
    ParsedRecommendationTarget parsed;
    std::string_view query;
    // Only the path decides 404; the query plays no part in it.
    if (TargetPath(target, query) != kRecommendationPath) {
        parsed.status = 404;
        return parsed;
    }
    std::optional<std::string_view> areaText;
    std::optional<std::string_view> wordText;
    std::optional<std::string_view> encodingText;
    // Pairs split on '&'; an empty pair, as from "&&", has an empty key and is skipped like any
    // unknown key.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        // A key without '=' counts as present with an empty value: "word" alone gives an empty
        // word and 400, "ie" alone fails the encoding check.
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        std::optional<std::string_view>* slot = nullptr;
        if (key == "area_id") {
            slot = &areaText;
        } else if (key == "word") {
            slot = &wordText;
        } else if (key == "ie") {
            slot = &encodingText;
        } else {
            continue;
        }
        // Two values for one key leave no way to tell which one the client meant.
        if (slot->has_value()) {
            return parsed;
        }
        *slot = value;
    }
    // Each early return from here on leaves parsed.status at its default 400.
    if (!areaText || !wordText) {
        return parsed;
    }

    const std::optional<std::string> area = PercentDecode(*areaText);
    // area_id is decoded before it is read as a number, so "%31" counts as 1.
    const std::optional<int> areaId = area ? ParseDecimal<int>(*area, 0, kMaxAreaId) : std::nullopt;
    if (!areaId) {
        return parsed;
    }

    // ie may be left out; when given, only utf-8 or utf8 in any ASCII case passes.
    if (encodingText) {
        const std::optional<std::string> encoding = PercentDecode(*encodingText);
        if (!encoding ||
            (!EqualsIgnoringAsciiCase(*encoding, "utf-8") && !EqualsIgnoringAsciiCase(*encoding, "utf8"))) {
            return parsed;
        }
    }

    std::optional<std::string> word = PercentDecode(*wordText);
    // Checked after decoding, since percent-encoding can spell an empty word or bytes that are not
    // UTF-8.
    if (!word || word->empty() || !IsValidUtf8(*word)) {
        return parsed;
    }
    parsed.status = 200;
    parsed.query.word = std::move(*word);
    parsed.query.areaId = *areaId;
    return parsed;
}

std::string RecommendationJson(const std::vector<std::string_view>& words) {
    std::size_t size = kListHead.size() + kListTail.size();
    for (const std::string_view word : words) {
        size += word.size() + 14;
    }
    std::string json;
    json.reserve(size);
    json += kListHead;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Commas go only between entries, so no words give an empty list inside the frame.
        if (i > 0) {
            json += ',';
        }
        AppendEntry(json, words[i]);
    }
    json += kListTail;
    return json;
}

RecommendationHandler::RecommendationHandler(const WordIndex& index, std::size_t limit)
    : m_index(&index), m_limit(limit) {
    auto entries = std::make_shared<Entries>();
    // One offset more than words: the last marks the end of text, so every rank r spans starts[r]
    // to starts[r+1].
    entries->starts.reserve(index.Size() + 1);
    for (std::size_t rank = 0; rank < index.Size(); ++rank) {
        entries->starts.push_back(static_cast<std::uint32_t>(entries->text.size()));
        AppendEntry(entries->text, index.Word(rank));
    }
    entries->starts.push_back(static_cast<std::uint32_t>(entries->text.size()));
    // Filled completely before it becomes shared and const, so copies of the handler share one
    // read-only text.
    m_entries = std::move(entries);
}

HttpReply RecommendationHandler::Handle(std::string_view target) const {
    const ParsedRecommendationTarget parsed = ParseRecommendationTarget(target);
    if (parsed.status != 200) {
        return RefusedRequestReply(parsed.status);
    }
    // One vector per thread, cleared and reused each call, so concurrent calls need no lock and
    // keep its capacity.
    thread_local std::vector<std::uint32_t> ranks;
    ranks.clear();
    m_index->FindRanks(parsed.query.word, m_limit, ranks);

    const std::string& text = m_entries->text;
    const std::vector<std::uint32_t>& starts = m_entries->starts;
    // The list frame, one comma per rank (one more than needed) and each entry's span: two entries
    // of 20 and 30 bytes give the frame plus 2 plus 50.
    std::size_t size = kListHead.size() + kListTail.size() + ranks.size();
    for (const std::uint32_t rank : ranks) {
        size += starts[rank + 1] - starts[rank];
    }
    HttpReply reply{200, std::string(), kJsonContentType};
    reply.body.reserve(size);
    reply.body += kListHead;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        if (i > 0) {
            reply.body += ',';
        }
        // Copies the entry written for this rank in the constructor, so nothing is escaped per
        // request.
        reply.body.append(text, starts[ranks[i]], starts[ranks[i] + 1] - starts[ranks[i]]);
    }
    reply.body += kListTail;
    return reply;
}

} // namespace morvane
