/*
 * Turns raw seed bytes into one GBK seed per line plus the line as shown, checking the encoding
 * first. Lines that cannot become seeds are recorded in skipped with their 1-based number and left
 * empty. SkippedLineMessage turns such a record into a warning.
 */
#include "cli/seed_input.h"

#include "common/text_rules.h"
#include "mining/encoding.h"

#include <optional>

namespace morvane {
namespace {

// Cuts input at LF; a CR right before an LF belongs to the line break.
std::vector<std::string_view> CutAtLineFeeds(std::string_view input) {
    std::vector<std::string_view> lines;
    // The loop stops once input is empty, so "a\r\nb\n" gives just "a" and "b", with no empty last
    // line.
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        // A CR is dropped only before an LF: a final "b\r" with no LF keeps its CR.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

SeedInput DecodeSeedInput(std::string_view input, bool gbk) {
    SeedInput result;
    if (!gbk) {
        if (input.starts_with(kUtf8ByteOrderMark)) {
            input.remove_prefix(kUtf8ByteOrderMark.size());
        }
        if (!IsValidUtf8(input)) {
            std::size_t lineNumber = 1;
            for (const std::string_view line : CutAtLineFeeds(input)) {
                if (!IsValidUtf8(line)) {
                    break;
                }
                ++lineNumber;
            }
            result.error =
                "seed text is not valid UTF-8 (line " + std::to_string(lineNumber) + "); if it is GBK, try --gbk";
            return result;
        }
    }
    const std::vector<std::string_view> lines = CutAtLineFeeds(input);
    result.lines.seeds.reserve(lines.size());
    result.lines.shown.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        Text seed;
        std::optional<SkipReason> skip;
        // The NUL check comes first, so it wins over the encoding checks in both modes.
        if (line.find('\0') != std::string_view::npos) {
            skip = SkipReason::NulByte;
        } else if (gbk) {
            // GBK text must convert; a stray lead byte would also hide the line break from the job.
            if (!line.empty() && ConvertEncoding(line, "GBK", "UTF-8").empty()) {
                skip = SkipReason::InvalidGbk;
            } else {
                seed = line;
            }
        } else {
            seed = ConvertEncoding(line, "UTF-8", "GBK");
            // An empty line converts to empty and stays an empty seed, but it is not listed as
            // skipped.
            if (!line.empty() && seed.empty()) {
                skip = SkipReason::NotInGbk;
            }
        }
        if (skip) {
            result.skipped.push_back({i + 1, *skip});
            seed.clear();
        }
        result.lines.seeds.push_back(std::move(seed));
        // Every line, skipped or not, keeps its entry in shown, so seeds and shown stay
        // index-aligned.
        result.lines.shown.emplace_back(line);
    }
    return result;
}

std::string SkippedLineMessage(const SkippedLine& line) {
    const std::string where = "line " + std::to_string(line.lineNumber);
    switch (line.reason) {
    case SkipReason::NotInGbk:
        return where + " holds a character that GBK lacks; skipped";
    case SkipReason::InvalidGbk:
        return where + " is not valid GBK; skipped";
    case SkipReason::NulByte:
        return where + " holds a NUL byte; skipped";
    }
    // Reached only for a reason value outside the enum.
    return where + " skipped";
}

} // namespace morvane
