/*
 * Checks how the mining tool reads its command line and how a run refuses a bad one.
 * GoodOptionsTest parses each argument list with ParseMineArguments and compares the result with
 * default MineOptions changed by the case's lambda, so only the fields a case names may differ.
 * BadOptionsTest runs RunMine against a fresh ScriptedServer and requires the exact standard-error
 * line, the exit status, empty standard output and no request. The remaining tests cover which of
 * --help and --version wins, what they print, and that every option name has a resume rule that
 * the options fingerprint agrees with.
 */
#include "cli/mine_options.h"
#include "cli/run_mine.h"
#include "tests/cli/mine_test_support.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace morvane {
namespace {

using test::Gbk;
using test::ScriptedServer;

// One accepted command line: its arguments and the change that turns default options into the ones
// parsing must give.
struct GoodCase {
    std::string name;
    std::vector<std::string> args;
    std::function<void(MineOptions&)> expect; // turns the defaults into the expected options

    // Googletest prints a parameter through PrintTo, so a failing case is shown by its name rather
    // than as raw bytes.
    friend void PrintTo(const GoodCase& param, std::ostream* out) { *out << param.name; }
};

class GoodOptionsTest : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodOptionsTest, parsesToTheExpectedOptions) {
    const GoodCase& c = GetParam();
    const ParsedCommand command = ParseMineArguments(c.args);
    // Streaming the parse error makes a case that the parser refused show why it was refused.
    EXPECT_EQ(command.action, CommandAction::Run) << command.error;
    MineOptions expected;
    // Because the expectation starts from the defaults, any field that parsing changed but the
    // lambda did not makes the comparison below fail.
    c.expect(expected);
    EXPECT_EQ(command.options, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, GoodOptionsTest,
    testing::Values(
        GoodCase{"defaults", {}, [](MineOptions&) {}},
        GoodCase{"areaByName", {"--area", "北京"}, [](MineOptions& o) { o.areas = {1}; }},
        GoodCase{"areaByGbkName", {"--area", Gbk("台湾")}, [](MineOptions& o) { o.areas = {30}; }},
        GoodCase{"areaByNumberWithEquals", {"--area=30"}, [](MineOptions& o) { o.areas = {30}; }},
        GoodCase{"areaWithLeadingZero", {"--area", "07"}, [](MineOptions& o) { o.areas = {7}; }},
        GoodCase{"pauseZero", {"--pause", "0"}, [](MineOptions& o) { o.pause = std::chrono::milliseconds(0); }},
        GoodCase{"pauseLongest", {"--pause=86400000"}, [](MineOptions& o) { o.pause = kMaxSeedPause; }},
        GoodCase{"timeoutZeroIsNone", {"--timeout", "0"}, [](MineOptions& o) { o.timeout = kNoTimeout; }},
        GoodCase{"timeoutWithDecimals",
                 {"--timeout=0.25"},
                 [](MineOptions& o) { o.timeout = std::chrono::milliseconds(250); }},
        GoodCase{"timeoutLongest", {"--timeout", "86400.000"}, [](MineOptions& o) { o.timeout = kMaxRequestTimeout; }},
        GoodCase{"serviceTrailingSlashDropped",
                 {"--service", "http://127.0.0.1:8080/"},
                 [](MineOptions& o) { o.serviceBase = "http://127.0.0.1:8080"; }},
        GoodCase{"serviceIpv6AndHttps",
                 {"--service", "https://[::1]:8765"},
                 [](MineOptions& o) { o.serviceBase = "https://[::1]:8765"; }},
        GoodCase{"serviceHostName",
                 {"--service", "http://example.test"},
                 [](MineOptions& o) { o.serviceBase = "http://example.test"; }},
        GoodCase{"seedFile", {"seeds.txt"}, [](MineOptions& o) { o.seedFile = "seeds.txt"; }},
        GoodCase{"dashIsStandardInput", {"-"}, [](MineOptions& o) { o.seedFile = "-"; }},
        GoodCase{"doubleDashEndsOptions", {"--", "--odd-name"}, [](MineOptions& o) { o.seedFile = "--odd-name"; }},
        GoodCase{"everyFlag",
                 {"--gbk", "--unique", "--quiet", "--format", "csv", "--depth", "3", "--output", "out.txt"},
                 [](MineOptions& o) {
                     // The three flags take no value, so naming each of them is enough to set it.
                     o.gbk = o.unique = o.quiet = true;
                     o.format = WordFormat::Csv;
                     o.depth = 3;
                     o.outputFile = "out.txt";
                 }},
        GoodCase{"filtersRepeat",
                 {"--include", "壳", "--include=支架", "--exclude", "旅游"},
                 [](MineOptions& o) {
                     o.includes = {"壳", "支架"};
                     o.excludes = {"旅游"};
                 }},
        GoodCase{"gbkFilterWordsTakenAsBytes",
                 {"--include", Gbk("壳"), "--gbk"},
                 [](MineOptions& o) {
                     // The filter word comes before --gbk and is still accepted as GBK bytes, so
                     // the UTF-8 check of filter words can only happen after the whole command
                     // line is read. Without --gbk, bytes of this kind are refused, as
                     // filterWordNotUtf8 shows.
                     o.includes = {Gbk("壳")};
                     o.gbk = true;
                 }},
        GoodCase{"areasAddUpInOrderOnce",
                 {"--area", "2", "--area", "北京", "--area", "02"},
                 [](MineOptions& o) {
                     // Worked through: "2" adds 2 and "北京" adds 1, as areaByName shows. "02" reads
                     // as 2, which is already there and is dropped. That leaves {2, 1} in
                     // first-seen order.
                     o.areas = {2, 1};
                 }},
        GoodCase{"areaAllIsEveryRegion",
                 {"--area", "all"},
                 [](MineOptions& o) {
                     // Clearing first keeps the expectation independent of what the default list
                     // holds; "all" stands for the ids 0 to 30, which is 31 entries in ascending
                     // order.
                     o.areas.clear();
                     for (int id = 0; id <= 30; ++id) {
                         o.areas.push_back(id);
                     }
                 }},
        GoodCase{"retry", {"--retry", "3"}, [](MineOptions& o) { o.retries = 3; }},
        GoodCase{"jsonl", {"--format=jsonl"}, [](MineOptions& o) { o.format = WordFormat::Jsonl; }},
        GoodCase{"expandAppends", {"--expand", "m.txt"}, [](MineOptions& o) { o.expandFile = "m.txt"; }},
        GoodCase{"expandPrefixPrepends",
                 {"--expand-prefix", "m.txt"},
                 [](MineOptions& o) {
                     // --expand-prefix fills the same file field as --expand and differs only in
                     // the place, which --expand leaves at its default.
                     o.expandFile = "m.txt";
                     o.expandPlace = ExpandPlace::Prepend;
                 }},
        GoodCase{"resumeWithOutput",
                 {"--resume", "--output", "w.txt"},
                 [](MineOptions& o) {
                     // --resume is accepted only together with --output, as resumeWithoutOutput
                     // shows.
                     o.resume = true;
                     o.outputFile = "w.txt";
                 }}),
    test::CaseName());

// Help and version end the reading of arguments, so later arguments are never checked, even an
// unknown option or a depth of 0. An error met before them still wins.
TEST(CommandActionTest, helpAndVersionWinOverWhatFollowsThem) {
    EXPECT_EQ(ParseMineArguments({"--help", "--bogus"}).action, CommandAction::Help);
    EXPECT_EQ(ParseMineArguments({"--area", "1", "--version", "--depth", "0"}).action, CommandAction::Version);
    EXPECT_EQ(ParseMineArguments({"--bogus", "--help"}).action, CommandAction::UsageError);
}

// Help and version write only to standard output, leave standard error empty and exit with
// success.
TEST(CommandActionTest, helpAndVersionPrintToStandardOutputAndSucceed) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunMine({"--help"}, in, out, err), kExitSuccess);
    EXPECT_TRUE(out.str().starts_with("Usage: morvane-mine [options] [SEEDFILE]\n")) << out.str();
    // The usage text must name the default service address, whatever that address is.
    EXPECT_NE(out.str().find(DefaultServiceBase()), std::string::npos);
    EXPECT_EQ(err.str(), "");

    // Emptying the output stream first lets the pattern below see only what --version wrote.
    out.str("");
    EXPECT_EQ(RunMine({"--version"}, in, out, err), kExitSuccess);
    // regex_match needs the whole output to match: the program name, a version of three dotted
    // numbers, and exactly one newline.
    EXPECT_TRUE(std::regex_match(out.str(), std::regex("morvane-mine [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out.str();
}

struct BadCase {
    std::string name;
    std::vector<std::string> args;
    // The expected exit status: 2 for a usage error, 1 when the output file cannot be created.
    int status;
    std::string message; // the whole of standard error

    friend void PrintTo(const BadCase& param, std::ostream* out) { *out << param.name; }
};

// Each case gets its own server, so its request list starts empty and any request in it comes from
// that case.
class BadOptionsTest : public testing::TestWithParam<BadCase> {
protected:
    ScriptedServer server;
};

TEST_P(BadOptionsTest, failsWithOneLineAndMakesNoRequest) {
    const BadCase& c = GetParam();
    // With the scripted server and no pause, a command that was wrongly accepted would send a
    // request that gets recorded, and the test would not wait for it. The case's own arguments are
    // read after these.
    std::vector<std::string> args{"--service", server.BaseUrl(), "--pause", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Standard input holds a seed, so a run that was wrongly let through would have something to
    // ask.
    std::istringstream in("手机\n");
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(RunMine(args, in, out, err), c.status);

    EXPECT_EQ(err.str(), c.message);
    EXPECT_EQ(out.str(), "");
    // Every case must fail before any request, including the ones whose seed, expand or output
    // file cannot be opened.
    EXPECT_TRUE(server.Requests().empty());
}

// Nearly every case is a usage error with status 2, including seed and expand files that cannot be
// read. Only an output file that cannot be created gives status 1.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionsTest,
    testing::Values(
        BadCase{"unknownOption", {"--bogus"}, 2, "morvane-mine: unknown option '--bogus' (try --help)\n"},
        BadCase{"shortOption", {"-x"}, 2, "morvane-mine: unknown option '-x' (try --help)\n"},
        BadCase{"missingValue", {"--area"}, 2, "morvane-mine: option --area needs a value\n"},
        BadCase{"flagWithValue", {"--quiet=yes"}, 2, "morvane-mine: option --quiet takes no value\n"},
        BadCase{"areaOutOfRange",
                {"--area", "31"},
                2,
                "morvane-mine: unknown area '31' (use 0-30, a region name such as 北京, or all)\n"},
        BadCase{"areaNegative",
                {"--area", "-1"},
                2,
                "morvane-mine: unknown area '-1' (use 0-30, a region name such as 北京, or all)\n"},
        BadCase{"areaUnknownName",
                {"--area", "火星"},
                2,
                "morvane-mine: unknown area '火星' (use 0-30, a region name such as 北京, or all)\n"},
        BadCase{"pauseNegative",
                {"--pause", "-5"},
                2,
                "morvane-mine: bad pause '-5' (expected 0 to 86400000 milliseconds)\n"},
        BadCase{"pauseNotANumber",
                {"--pause", "fast"},
                2,
                "morvane-mine: bad pause 'fast' (expected 0 to 86400000 milliseconds)\n"},
        BadCase{"pauseTooLong",
                {"--pause", "86400001"},
                2,
                "morvane-mine: bad pause '86400001' (expected 0 to 86400000 milliseconds)\n"},
        BadCase{"pauseOverflows",
                {"--pause", "99999999999999999999999"},
                2,
                "morvane-mine: bad pause '99999999999999999999999' (expected 0 to 86400000 milliseconds)\n"},
        BadCase{"timeoutNegative",
                {"--timeout", "-1"},
                2,
                "morvane-mine: bad timeout '-1' (expected 0 to 86400 seconds, such as 60 or 0.5)\n"},
        BadCase{"timeoutTooLong",
                {"--timeout", "86400.001"},
                2,
                "morvane-mine: bad timeout '86400.001' (expected 0 to 86400 seconds, such as 60 or 0.5)\n"},
        BadCase{"timeoutFourDecimals",
                {"--timeout", "0.0001"},
                2,
                "morvane-mine: bad timeout '0.0001' (expected 0 to 86400 seconds, such as 60 or 0.5)\n"},
        BadCase{"timeoutWithUnit",
                {"--timeout", "5s"},
                2,
                "morvane-mine: bad timeout '5s' (expected 0 to 86400 seconds, such as 60 or 0.5)\n"},
        BadCase{
            "depthZero", {"--depth", "0"}, 2, "morvane-mine: bad depth '0' (expected a whole number of 1 or more)\n"},
        BadCase{"depthFraction",
                {"--depth", "1.5"},
                2,
                "morvane-mine: bad depth '1.5' (expected a whole number of 1 or more)\n"},
        BadCase{"formatUnknown",
                {"--format", "xml"},
                2,
                "morvane-mine: unknown format 'xml' (expected txt, csv or jsonl)\n"},
        BadCase{"serviceNotHttp",
                {"--service", "ftp://127.0.0.1"},
                2,
                "morvane-mine: bad service address 'ftp://127.0.0.1' (expected http://host[:port])\n"},
        BadCase{"serviceWithPath",
                {"--service", "http://127.0.0.1:8765/api"},
                2,
                "morvane-mine: bad service address 'http://127.0.0.1:8765/api' (expected http://host[:port])\n"},
        BadCase{"servicePortTooBig",
                {"--service", "http://127.0.0.1:65536"},
                2,
                "morvane-mine: bad service address 'http://127.0.0.1:65536' (expected http://host[:port])\n"},
        BadCase{"serviceNoHost",
                {"--service", "http://:80"},
                2,
                "morvane-mine: bad service address 'http://:80' (expected http://host[:port])\n"},
        BadCase{"twoSeedFiles", {"a.txt", "b.txt"}, 2, "morvane-mine: more than one seed file: 'b.txt'\n"},
        BadCase{"emptyOutputName", {"--output="}, 2, "morvane-mine: empty file name for --output\n"},
        BadCase{"filterWordNotUtf8",
                {"--include", "\xB0\xA1"},
                2,
                "morvane-mine: --include/--exclude word is not valid UTF-8 (with GBK text, try --gbk)\n"},
        BadCase{"missingSeedFile",
                {"/nonexistent/seeds.txt"},
                2,
                "morvane-mine: cannot read /nonexistent/seeds.txt: No such file or directory\n"},
        BadCase{"seedFileIsAFolder", {"/"}, 2, "morvane-mine: cannot read /: Is a directory\n"},
        BadCase{"retryTooMany", {"--retry", "101"}, 2, "morvane-mine: bad retry count '101' (expected 0 to 100)\n"},
        BadCase{"twoExpandFiles",
                {"--expand", "a", "--expand-prefix", "b"},
                2,
                "morvane-mine: only one --expand or --expand-prefix file\n"},
        BadCase{"missingExpandFile",
                {"--expand", "/nonexistent/m.txt"},
                2,
                "morvane-mine: cannot read /nonexistent/m.txt: No such file or directory\n"},
        BadCase{"resumeWithoutOutput",
                {"--resume"},
                2,
                "morvane-mine: --resume needs --output FILE, whose journal it goes on from\n"},
        BadCase{"outputCannotBeCreated",
                {"--output", "/nonexistent/out.txt"},
                1,
                "morvane-mine: cannot create /nonexistent/out.txt: No such file or directory\n"}),
    test::CaseName());

// Each option at a value other than its default, as a command line gives it.
const std::map<std::string_view, std::vector<std::string>> kOtherValues = {
    {"--service", {"--service", "http://127.0.0.1:9"}},
    {"--area", {"--area", "1"}},
    {"--output", {"--output", "words.txt"}},
    {"--gbk", {"--gbk"}},
    {"--pause", {"--pause", "1"}},
    {"--timeout", {"--timeout", "1"}},
    {"--depth", {"--depth", "2"}},
    {"--unique", {"--unique"}},
    {"--include", {"--include", "a"}},
    {"--exclude", {"--exclude", "a"}},
    {"--format", {"--format", "csv"}},
    {"--quiet", {"--quiet"}},
    {"--retry", {"--retry", "1"}},
    {"--expand", {"--expand", "modifiers.txt"}},
    {"--expand-prefix", {"--expand-prefix", "modifiers.txt"}},
    {"--resume", {"--output", "words.txt", "--resume"}},
    {"--help", {"--help"}},
    {"--version", {"--version"}},
};

// Every option is either one that shapes the output, which a journal records and a resumed run must repeat, or
// one that may change between a run and its resumption; the fingerprint of the options follows that. An option
// added to the command line fails here until it is given a value above (and a rule, which it needs to build).
TEST(ResumeRuleTest, everyOptionIsClassifiedAndTheFingerprintFollowsItsRule) {
    // The fingerprint of the default options is the baseline that each option's other value is
    // compared with.
    const std::string defaults = OptionsFingerprint(MineOptions{});
    for (const std::string_view name : MineOptionNames()) {
        SCOPED_TRACE(name);
        const std::optional<ResumeRule> rule = ResumeRuleOf(name);
        ASSERT_TRUE(rule.has_value());
        const auto other = kOtherValues.find(name);
        // An option listed by MineOptionNames but missing from kOtherValues fails here, so a new
        // option cannot pass unnoticed.
        ASSERT_NE(other, kOtherValues.end()) << "the test needs a value of the new option " << name;
        const ParsedCommand command = ParseMineArguments(other->second);
        // Every entry must parse. --resume is listed together with --output because on its own it
        // is a usage error.
        ASSERT_NE(command.action, CommandAction::UsageError) << command.error;
        // --help and --version give Help or Version rather than Run, so only the fingerprint check
        // below applies to them.
        if (command.action == CommandAction::Run) {
            EXPECT_NE(command.options, MineOptions{}) << "the value is the default";
        }
        // The fingerprint must change exactly for the options classed ShapesOutput. Such an option
        // whose value leaves the fingerprint unchanged fails here, and so does any other option
        // whose value changes it.
        EXPECT_EQ(OptionsFingerprint(command.options) != defaults, *rule == ResumeRule::ShapesOutput);
    }
    // A name that is not an option has no rule at all.
    EXPECT_FALSE(ResumeRuleOf("--no-such-option").has_value());
}

} // namespace
} // namespace morvane
