/*
 * Turns morvane-mine's arguments into a ParsedCommand holding MineOptions. ParseMineArguments
 * takes items from the command-line scanner over kOptions. It returns at the first error or at
 * --help or --version, and hands each other option to ApplyOption, which checks the value with the
 * parsers here. Checks that span several options run after the last item. RuleOf sorts options for
 * --resume by whether they change the written words, and OptionsFingerprint writes the same
 * output-shaping settings as text.
 */
#include "cli/mine_options.h"

#include "common/command_line.h"
#include "common/text_rules.h"
#include "mining/encoding.h"
#include "mining/region_table.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

namespace morvane {
namespace {

// The text must keep the @SERVICE@ marker: MineUsageText replaces it at the position find returns,
// and std::string::replace throws std::out_of_range when that position is npos.
constexpr std::string_view kHelpText =
    R"(Usage: morvane-mine [options] [SEEDFILE]

Mines long-tail keywords: for every line of SEEDFILE (standard input when it is absent or "-") asks the
recommendation service which words it recommends, and writes them in the order they come.

Options:
  --service URL      base address of the service: scheme, host, optional port
                     (default: @SERVICE@)
  --area ID|NAME     region: 0-30 or its name, e.g. 北京 (default: 0, 不限); repeatable, every seed is
                     asked for each area in turn; "all": the 31 regions
  --output FILE      create FILE empty, then append the words to it (default: standard output)
  --gbk              read seeds and write words as GBK with CR LF line ends, byte for byte the window's
                     output file (default: UTF-8 with LF)
  --pause MS         pause after each seed line, 0 to 86400000 milliseconds (default: 300)
  --timeout SECONDS  give up a request that has not been answered within SECONDS (up to 86400, with up
                     to three decimals), warn and go on with the next seed; 0: wait for ever (default: 60)
  --depth N          mine N levels: the words that level k writes are the seeds of level k+1 (default: 1)
  --unique           write each word once per run, and query each seed once
  --include WORD     keep only words that contain WORD; repeatable: any of them
  --exclude WORD     drop words that contain WORD; repeatable
  --format FORMAT    txt: one word a line (default); csv: a header row level,seed,word (level,seed,area,
                     word with several areas) and a row per word (UTF-8 with a byte-order mark, or GBK with
                     --gbk); jsonl: one JSON object a line with level, seed, area and word, always UTF-8
  --retry N          ask a seed whose request got no answer (no reply, a time-out, a broken reply, status
                     429 or 5xx) up to N more times, after the last seed of its level (default: 0)
  --expand FILE      also ask every seed with every line of FILE appended (such as a-z or 怎么)
  --expand-prefix FILE  the same with every line of FILE put before the seed
  --resume           with --output FILE: go on with the run that FILE.journal records, as if it had
                     never stopped; without a journal the run starts afresh
  --quiet            no progress on standard error
  --help             show this help and exit
  --version          show the version and exit

Seed lines end at LF; a CR before the LF is dropped. Empty lines count for progress and are not queried.
In UTF-8 mode a line holding a character that GBK lacks is skipped with a warning.
--include and --exclude take WORD in the chosen encoding. They and --unique apply to the written words;
the next level's seeds are the words the level wrote, and with --unique a seed already queried in this
run is not queried again. Words are written byte for byte with --gbk and converted from GB18030 to UTF-8
otherwise. Progress goes to standard error, in UTF-8.

Seed lines whose request failed or brought something other than a recommendation (no reply, a time-out,
an error page, a reply that is not UTF-8 or not JSON) are named in a warning, the first of each kind, and
counted at the end; the run goes on. A reply over 32 MiB is refused.

Exit status: 0 when the job ran to its end, 1 when the output cannot be written (a full disk keeps whole
lines) or memory runs out, 2 for a usage error, 130 after SIGINT or SIGTERM (words already written stay, as
whole lines).
)";

// Each value pairs with exactly one kOptions entry, and OptionId turns a scanned option back into
// its value.
enum class OptionKind {
    Service,
    Area,
    Output,
    Gbk,
    Pause,
    Timeout,
    Depth,
    Unique,
    Include,
    Exclude,
    Format,
    Quiet,
    Retry,
    Expand,
    ExpandPrefix,
    Resume,
    Help,
    Version,
};

// The size 18 must match the entry count; the third argument is true for each option whose help
// line shows a value.
constexpr std::array<KnownOption, 18> kOptions{{
    MakeOption("--service", OptionKind::Service, true),
    MakeOption("--area", OptionKind::Area, true),
    MakeOption("--output", OptionKind::Output, true),
    MakeOption("--gbk", OptionKind::Gbk, false),
    MakeOption("--pause", OptionKind::Pause, true),
    MakeOption("--timeout", OptionKind::Timeout, true),
    MakeOption("--depth", OptionKind::Depth, true),
    MakeOption("--unique", OptionKind::Unique, false),
    MakeOption("--include", OptionKind::Include, true),
    MakeOption("--exclude", OptionKind::Exclude, true),
    MakeOption("--format", OptionKind::Format, true),
    MakeOption("--quiet", OptionKind::Quiet, false),
    MakeOption("--retry", OptionKind::Retry, true),
    MakeOption("--expand", OptionKind::Expand, true),
    MakeOption("--expand-prefix", OptionKind::ExpandPrefix, true),
    MakeOption("--resume", OptionKind::Resume, false),
    MakeOption("--help", OptionKind::Help, false),
    MakeOption("--version", OptionKind::Version, false),
}};

// ShapesOutput marks options that change which words are written or how they look, Free those that
// change only where the run talks to, where it writes, its timing or what it shows.
ResumeRule RuleOf(OptionKind kind) {
    // No default: an option added to OptionKind does not build until it is placed here.
    switch (kind) {
    case OptionKind::Area:
    case OptionKind::Gbk:
    case OptionKind::Depth:
    case OptionKind::Unique:
    case OptionKind::Include:
    case OptionKind::Exclude:
    case OptionKind::Format:
    case OptionKind::Retry:
    case OptionKind::Expand:
    case OptionKind::ExpandPrefix:
        return ResumeRule::ShapesOutput;
    case OptionKind::Service:
    case OptionKind::Output:
    case OptionKind::Pause:
    case OptionKind::Timeout:
    case OptionKind::Quiet:
    case OptionKind::Resume:
    case OptionKind::Help:
    case OptionKind::Version:
        return ResumeRule::Free;
    }
    // Reached only for a value outside the enumerators; the stricter rule is returned.
    return ResumeRule::ShapesOutput;
}

// A decimal number of digits only (no sign, no blanks) that is at most max.
std::optional<long long> ParseCount(std::string_view text, long long max) {
    // The lower bound is 0, so every count parsed here is non-negative.
    return ParseDecimal<long long>(text, 0, max);
}

// A number of seconds, digits with up to three decimals ("60", "0.5"), at most max; in milliseconds.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text, std::chrono::milliseconds max) {
    // "0.5" gives whole "0" and fraction "5"; "60" has no point and an empty fraction; "1." is
    // refused because its fraction is empty.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) {
        return std::nullopt;
    }
    // The whole seconds are bounded by max in whole seconds; the exact bound is checked after the
    // thousandths are added.
    const std::optional<long long> seconds = ParseCount(whole, max.count() / 1000);
    std::string thousandths(fraction);
    // Padding to three digits makes "5" mean 500 thousandths rather than 5, so "0.5" becomes 500
    // ms.
    thousandths.resize(3, '0');
    const std::optional<long long> part = ParseCount(thousandths, 999);
    if (!seconds || !part) {
        return std::nullopt;
    }
    const std::chrono::milliseconds value(*seconds * 1000 + *part);
    // Catches values just over max in its last second: with max 86400000 ms, "86400.001" gives
    // 86400001 and is refused.
    if (value > max) {
        return std::nullopt;
    }
    return value;
}

// "http://host[:port]" or "https://...", host a name, an IPv4 address or a bracketed IPv6 address; one
// trailing slash is dropped because the request path is appended as is. Empty when url is no such address.
std::optional<std::string> NormaliseServiceBase(std::string_view url) {
    // The scheme is matched ignoring ASCII case, but the returned text keeps it as it was written.
    std::size_t pos = 0;
    if (StartsWithIgnoringAsciiCase(url, "http://")) {
        pos = 7;
    } else if (StartsWithIgnoringAsciiCase(url, "https://")) {
        pos = 8;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(pos);
    // The slash is cut from both views, so the returned url lacks it too; a second slash stays in
    // rest and fails the host or port check below.
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
        url.remove_suffix(1);
    }
    std::size_t hostEnd = 0;
    // A bracketed host may hold only hex digits, colons and dots; "[]" is refused because hostEnd
    // is then 1, and afterwards hostEnd points past the bracket.
    if (!rest.empty() && rest.front() == '[') {
        hostEnd = rest.find(']');
        if (hostEnd == std::string_view::npos || hostEnd == 1 ||
            !std::all_of(rest.begin() + 1, rest.begin() + static_cast<std::ptrdiff_t>(hostEnd),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
            return std::nullopt;
        }
        ++hostEnd;
    } else {
        // The host runs to the first colon or to the end, std::min turning npos into the size; any
        // slash or other character then fails the character check, so no path is accepted.
        hostEnd = std::min(rest.find(':'), rest.size());
        if (hostEnd == 0 || !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(hostEnd), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
            })) {
            return std::nullopt;
        }
    }
    const std::string_view portPart = rest.substr(hostEnd);
    if (!portPart.empty()) {
        if (portPart.front() != ':') {
            return std::nullopt;
        }
        const std::optional<long long> port = ParseCount(portPart.substr(1), 65535);
        if (!port || *port == 0) {
            return std::nullopt;
        }
    }
    return std::string(url);
}

// The area id named by text: its number 0-30, or the region's name in UTF-8 or in GBK.
std::optional<int> ParseArea(std::string_view text) {
    // A number is tried first, so names are compared only for text that is not 0 to kMaxAreaId.
    if (const std::optional<long long> id = ParseCount(text, kMaxAreaId)) {
        return static_cast<int>(*id);
    }
    for (std::size_t i = 0; i < RegionTable.size(); ++i) {
        // A region's index in RegionTable is its id; comparing with the GBK form lets GBK text
        // name a region as well.
        if (text == RegionTable[i] || text == ConvertEncoding(RegionTable[i], "UTF-8", "GBK")) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

ParsedCommand UsageError(std::string message) {
    ParsedCommand command;
    command.action = CommandAction::UsageError;
    command.error = std::move(message);
    return command;
}

// Applies one option and its value to options; an error message, or empty when it is good.
std::string ApplyOption(OptionKind kind, std::string_view name, const std::string& value, MineOptions& options,
                        bool& areaGiven) {
    // Quotes the value for the error messages below.
    const std::string quoted = "'" + value + "'";
    switch (kind) {
    case OptionKind::Service:
        if (std::optional<std::string> base = NormaliseServiceBase(value)) {
            options.serviceBase = std::move(*base);
            return {};
        }
        return "bad service address " + quoted + " (expected http://host[:port])";
    case OptionKind::Area:
        // areaGiven lives across calls, so only the first --area clears the default list.
        if (!areaGiven) {
            options.areas.clear(); // the first --area replaces the default
            areaGiven = true;
        }
        // "all" replaces everything named before it; areas named after it are already present and
        // add nothing.
        if (value == "all") {
            options.areas.clear();
            for (int id = 0; id <= kMaxAreaId; ++id) {
                options.areas.push_back(id);
            }
            return {};
        }
        if (const std::optional<int> area = ParseArea(value)) {
            // A region named twice is asked once, where it was first named.
            if (std::find(options.areas.begin(), options.areas.end(), *area) == options.areas.end()) {
                options.areas.push_back(*area);
            }
            return {};
        }
        return "unknown area " + quoted + " (use 0-30, a region name such as 北京, or all)";
    case OptionKind::Output:
        if (value.empty()) {
            return "empty file name for --output";
        }
        options.outputFile = value;
        return {};
    case OptionKind::Pause:
        if (const std::optional<long long> pause = ParseCount(value, kMaxSeedPause.count())) {
            options.pause = std::chrono::milliseconds(*pause);
            return {};
        }
        return "bad pause " + quoted + " (expected 0 to 86400000 milliseconds)";
    case OptionKind::Timeout:
        if (const std::optional<std::chrono::milliseconds> timeout = ParseSeconds(value, kMaxRequestTimeout)) {
            options.timeout = *timeout;
            return {};
        }
        return "bad timeout " + quoted + " (expected 0 to 86400 seconds, such as 60 or 0.5)";
    case OptionKind::Depth:
        // The upper bound of int's maximum keeps the cast to int exact, and depth 0 is refused.
        if (const std::optional<long long> depth = ParseCount(value, std::numeric_limits<int>::max());
            depth && *depth >= 1) {
            options.depth = static_cast<int>(*depth);
            return {};
        }
        return "bad depth " + quoted + " (expected a whole number of 1 or more)";
    case OptionKind::Include:
        options.includes.push_back(value);
        return {};
    case OptionKind::Exclude:
        options.excludes.push_back(value);
        return {};
    case OptionKind::Format:
        if (value == "txt") {
            options.format = WordFormat::Txt;
            return {};
        }
        if (value == "csv") {
            options.format = WordFormat::Csv;
            return {};
        }
        if (value == "jsonl") {
            options.format = WordFormat::Jsonl;
            return {};
        }
        return "unknown format " + quoted + " (expected txt, csv or jsonl)";
    case OptionKind::Retry:
        if (const std::optional<long long> retries = ParseCount(value, kMaxRetries)) {
            options.retries = static_cast<int>(*retries);
            return {};
        }
        return "bad retry count " + quoted + " (expected 0 to " + std::to_string(kMaxRetries) + ")";
    case OptionKind::Expand:
    case OptionKind::ExpandPrefix:
        if (value.empty()) {
            return "empty file name for " + std::string(name);
        }
        // A second file of either kind is refused, whichever option brought the first.
        if (!options.expandFile.empty()) {
            return "only one --expand or --expand-prefix file";
        }
        options.expandFile = value;
        options.expandPlace = kind == OptionKind::Expand ? ExpandPlace::Append : ExpandPlace::Prepend;
        return {};
    case OptionKind::Resume:
        options.resume = true;
        return {};
    case OptionKind::Gbk:
        options.gbk = true;
        return {};
    case OptionKind::Unique:
        options.unique = true;
        return {};
    case OptionKind::Quiet:
        options.quiet = true;
        return {};
    case OptionKind::Help:
    // Help and Version return earlier in ParseMineArguments, so the message below is reached only
    // if ApplyOption is called with them directly.
    case OptionKind::Version:
        break;
    }
    return "option " + std::string(name) + " is not handled";
}

} // namespace

ParsedCommand ParseMineArguments(const std::vector<std::string>& args) {
    ParsedCommand command;
    MineOptions& options = command.options;
    bool seedFileGiven = false;
    bool areaGiven = false;
    CommandLineScanner scanner(std::vector<std::string_view>(args.begin(), args.end()), kOptions);
    while (const std::optional<CommandLineItem> item = scanner.Next()) {
        switch (item->kind) {
        case CommandLineItem::Kind::UnknownOption:
            return UsageError(item->error + " (try --help)");
        case CommandLineItem::Kind::BadOption:
            return UsageError(item->error);
        case CommandLineItem::Kind::Operand:
            // Only one operand is allowed: the seed file.
            if (seedFileGiven) {
                return UsageError("more than one seed file: '" + std::string(item->value) + "'");
            }
            options.seedFile = item->value;
            seedFileGiven = true;
            // Skips the option handling below, which needs item->option.
            continue;
        case CommandLineItem::Kind::Option:
            break;
        }
        const auto kind = OptionId<OptionKind>(*item->option);
        // Returns at once, so arguments after --help or --version are not checked; errors before
        // them have already returned.
        if (kind == OptionKind::Help || kind == OptionKind::Version) {
            command.action = kind == OptionKind::Help ? CommandAction::Help : CommandAction::Version;
            return command;
        }
        if (std::string error = ApplyOption(kind, item->option->name, std::string(item->value), options, areaGiven);
            !error.empty()) {
            return UsageError(std::move(error));
        }
    }
    // The journal lives beside the output file as FILE.journal, so there is nothing to resume from
    // without a file.
    if (options.resume && options.outputFile.empty()) {
        return UsageError("--resume needs --output FILE, whose journal it goes on from");
    }
    // Without --gbk the words are UTF-8, and the filter words are compared with them byte for
    // byte, so they must be UTF-8 too; with --gbk any bytes are kept.
    if (!options.gbk) {
        for (const std::vector<std::string>* words : {&options.includes, &options.excludes}) {
            for (const std::string& word : *words) {
                if (!IsValidUtf8(word)) {
                    return UsageError("--include/--exclude word is not valid UTF-8 (with GBK text, try --gbk)");
                }
            }
        }
    }
    return command;
}

std::vector<std::string_view> MineOptionNames() {
    std::vector<std::string_view> names;
    names.reserve(kOptions.size());
    // Names come out in kOptions order.
    for (const KnownOption& option : kOptions) {
        names.push_back(option.name);
    }
    return names;
}

// An unknown name gives std::nullopt rather than a rule.
std::optional<ResumeRule> ResumeRuleOf(std::string_view name) {
    for (const KnownOption& option : kOptions) {
        if (option.name == name) {
            return RuleOf(OptionId<OptionKind>(option));
        }
    }
    return std::nullopt;
}

// Only ShapesOutput options are written; the area order counts, so "--area 3 --area 0" and "--area
// 0 --area 3" differ, and an expand file is recorded only by whether there is one.
std::string OptionsFingerprint(const MineOptions& options) {
    // The seed and modifier files' bytes go into the run's fingerprint apart (RunFingerprint), not their names.
    std::string text = "areas";
    for (const int area : options.areas) {
        text += " " + std::to_string(area);
    }
    text += "\ngbk " + std::to_string(static_cast<int>(options.gbk));
    text += "\nformat " + std::to_string(static_cast<int>(options.format));
    text += "\ndepth " + std::to_string(options.depth);
    text += "\nunique " + std::to_string(static_cast<int>(options.unique));
    text += "\nretry " + std::to_string(options.retries);
    text += "\nexpand " + std::to_string(static_cast<int>(options.expandPlace)) + " " +
            std::to_string(static_cast<int>(!options.expandFile.empty()));
    for (const auto& [name, words] : {std::pair{"\ninclude ", &options.includes}, {"\nexclude ", &options.excludes}}) {
        for (const std::string& word : *words) {
            // Each word is prefixed with its byte length, so words holding spaces or newlines
            // cannot run into the next entry: "ab" gives "2:ab" while "a" and "b" give "1:a" and
            // "1:b".
            text += name + std::to_string(word.size()) + ":" + word;
        }
    }
    return text;
}

std::string MineUsageText() {
    std::string text(kHelpText);
    const std::string_view marker = "@SERVICE@";
    text.replace(text.find(marker), marker.size(), DefaultServiceBase());
    return text;
}

std::string MineVersionText() {
    // MORVANE_VERSION is a string macro that must be defined at build time.
    return std::string("morvane-mine ") + MORVANE_VERSION + "\n";
}

} // namespace morvane
