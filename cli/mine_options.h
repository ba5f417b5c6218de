#pragma once

#include "common/command_line.h"
#include "mining/mining_job.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// How long one request may take before the run goes on with the next seed, unless --timeout says otherwise.
inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{60'000};

// The longest --timeout accepted (one day).
inline constexpr std::chrono::milliseconds kMaxRequestTimeout{86'400'000};

// How morvane-mine lays out the words it writes.
enum class WordFormat {
    Txt,   // one word a line
    Csv,   // a header row level,seed,word (level,seed,area,word over several areas) and a row per word
    Jsonl, // one JSON object per line: level, seed, area and word, always UTF-8
};

// How --expand puts each modifier line to a seed.
enum class ExpandPlace {
    Append,  // seed + modifier (--expand)
    Prepend, // modifier + seed (--expand-prefix)
};

// The settings of one morvane-mine run, as its command line gives them.
struct MineOptions {
    std::string seedFile;                           // empty or "-": standard input
    std::string serviceBase = DefaultServiceBase(); // scheme, host and optional port, no trailing slash
    std::vector<int> areas{0}; // each seed is asked for each, in this order; --area all: every region
    std::string outputFile;    // empty: standard output
    bool gbk = false;          // GBK with CR LF instead of UTF-8 with LF, for seeds and words
    std::chrono::milliseconds pause = kSeedPause;
    std::chrono::milliseconds timeout = kDefaultRequestTimeout; // per request; kNoTimeout for none
    int depth = 1;
    bool unique = false;
    std::vector<std::string> includes; // in the chosen encoding, as given
    std::vector<std::string> excludes;
    WordFormat format = WordFormat::Txt;
    bool quiet = false;
    int retries = 0;        // --retry: more tries for a seed whose request failed for want of an answer
    std::string expandFile; // --expand / --expand-prefix: a file of modifier lines; empty for none
    ExpandPlace expandPlace = ExpandPlace::Append;
    bool resume = false; // --resume: go on from FILE.journal of an earlier run with --output FILE

    bool operator==(const MineOptions&) const = default;
};

// Whether an option changes what a run asks and writes. A journal records a run under the options that shape its
// output and refuses to go on under others; the rest (where the service is, how fast, how talkative, where the
// journal is) may change between a run and its resumption.
enum class ResumeRule {
    ShapesOutput,
    Free,
};

// Every option of the command line, as typed ("--area").
std::vector<std::string_view> MineOptionNames();

// The resume rule of the option named name (as typed); nothing for a name that is no option.
std::optional<ResumeRule> ResumeRuleOf(std::string_view name);

// The options that shape what a run asks and writes, as one text: a journal made under other ones is refused.
std::string OptionsFingerprint(const MineOptions& options);

// The outcome of reading a command line: the action, the options of a run, or a one-line usage error.
struct ParsedCommand {
    CommandAction action = CommandAction::Run;
    MineOptions options;
    std::string error; // for UsageError: one line without the program name or line break
};

// Reads morvane-mine's arguments (without the program name). Options may be given as "--name value" or
// "--name=value"; "--" ends the options. --help and --version win over whatever follows them.
ParsedCommand ParseMineArguments(const std::vector<std::string>& args);

// The text that --help prints.
std::string MineUsageText();

// The text that --version prints.
std::string MineVersionText();

// The most --retry accepted.
inline constexpr int kMaxRetries = 100;

// The longest pause after a seed line that --pause accepts (one day).
inline constexpr std::chrono::milliseconds kMaxSeedPause{86'400'000};

} // namespace morvane
