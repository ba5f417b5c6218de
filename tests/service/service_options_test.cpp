/*
 * Table-driven tests of the service's command-line parser, then checks of its usage and version
 * text and of how the corpus is chosen. Each CommandLineCase gives the arguments and the expected
 * action. Run cases are compared field by field against a ServiceOptions built from defaults by
 * With. UsageError cases are compared against the exact one-line message. The corpus tests write
 * small files into a temporary directory and call LoadServiceCorpus with a named path and a jieba
 * path. They trace which source wins, when a notice appears and when a failure is an error instead
 * of a fallback.
 */
#include "service/service_options.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Action = CommandAction;

struct CommandLineCase {
    const char* name;
    // Holds only the options, with no program name: the "defaults" case passes {} and gets Run,
    // and "positional" shows that a bare word is rejected.
    std::vector<std::string_view> args;
    Action action;
    ServiceOptions expected; // compared when action is Run
    std::string error;       // compared when action is UsageError
};

// Starts from a default-constructed ServiceOptions and applies one change, so a Run case states
// only the fields it expects to differ; "laterOverridesEarlier" expects the defaults with limit 7.
// The parameter is a plain function pointer, which the captureless lambdas in the table convert
// to.
ServiceOptions With(void (*change)(ServiceOptions&)) {
    ServiceOptions options;
    change(options);
    return options;
}

class ServiceCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ServiceCommandLineTest, parses) {
    const CommandLineCase& c = GetParam();
    const ServiceCommandLine parsed = ParseServiceCommandLine(c.args);
    // Asserted first so that a wrong action ends the case, with the parser's own error printed as
    // the reason; the field comparisons below mean nothing otherwise.
    ASSERT_EQ(parsed.action, c.action) << parsed.error;
    if (c.action == Action::Run) {
        // Fields are compared one by one rather than through an equality operator, so an option
        // added to ServiceOptions goes unchecked until it gets a line here and a case in the
        // table.
        EXPECT_EQ(parsed.options.listenHost, c.expected.listenHost);
        EXPECT_EQ(parsed.options.listenPort, c.expected.listenPort);
        EXPECT_EQ(parsed.options.corpusPath, c.expected.corpusPath);
        EXPECT_EQ(parsed.options.limit, c.expected.limit);
        EXPECT_EQ(parsed.options.threads, c.expected.threads);
        EXPECT_EQ(parsed.options.quiet, c.expected.quiet);
        EXPECT_EQ(parsed.options.maxConnections, c.expected.maxConnections);
        EXPECT_EQ(parsed.options.headerTimeout, c.expected.headerTimeout);
        EXPECT_EQ(parsed.options.idleTimeout, c.expected.idleTimeout);
        EXPECT_EQ(parsed.options.upstream, c.expected.upstream);
        EXPECT_EQ(parsed.options.proxy, c.expected.proxy);
        EXPECT_EQ(parsed.options.upstreamTimeout, c.expected.upstreamTimeout);
        EXPECT_EQ(parsed.options.upstreamPause, c.expected.upstreamPause);
        EXPECT_EQ(parsed.options.upstreamQueue, c.expected.upstreamQueue);
        EXPECT_EQ(parsed.options.cachePath, c.expected.cachePath);
        EXPECT_EQ(parsed.options.noCache, c.expected.noCache);
        EXPECT_EQ(parsed.options.cacheDays, c.expected.cacheDays);
    }
    // Help and Version cases check nothing beyond the action, so their expected and error entries
    // are left empty.
    if (c.action == Action::UsageError) {
        EXPECT_EQ(parsed.error, c.error);
        // A usage error must fit on one line, even when it quotes the offending argument back.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

// The cases also fix precedence. --help after valid options gives Help, but an invalid value
// before --help is reported first. A repeated option keeps its last value. Everything after "--"
// is an operand, so "--limit" there is an unexpected argument. --corpus with --upstream, and
// --cache without --upstream, are both rejected as combinations.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceCommandLineTest,
    testing::Values(
        CommandLineCase{"defaults", {}, Action::Run, ServiceOptions{}, ""},
        CommandLineCase{"listen",
                        {"--listen", "0.0.0.0:9000"},
                        Action::Run,
                        With([](ServiceOptions& o) {
                            o.listenHost = "0.0.0.0";
                            // The value splits into host and port; a host without a port, a host
                            // name, or a port above 65535 is a usage error.
                            o.listenPort = 9000;
                        }),
                        ""},
        CommandLineCase{"listenWithEquals",
                        {"--listen=127.0.0.2:0"},
                        Action::Run,
                        With([](ServiceOptions& o) {
                            o.listenHost = "127.0.0.2";
                            // Port 0 is accepted, the lower end of the 0 to 65535 range that the
                            // error message names.
                            o.listenPort = 0;
                        }),
                        ""},
        CommandLineCase{"listenIpv6",
                        {"--listen", "[::1]:8080"},
                        Action::Run,
                        With([](ServiceOptions& o) {
                            // The brackets around the IPv6 address are stripped from the stored
                            // host. Without brackets, "::1:80" is refused, and brackets around an
                            // IPv4 address are refused too.
                            o.listenHost = "::1";
                            o.listenPort = 8080;
                        }),
                        ""},
        CommandLineCase{"everyOption",
                        {"--corpus", "words.txt", "--limit", "5", "--threads=3", "--quiet"},
                        Action::Run,
                        With([](ServiceOptions& o) {
                            // The path is stored as given; only an empty value, as in "--corpus=",
                            // is refused.
                            o.corpusPath = "words.txt";
                            o.limit = 5;
                            // "--threads=3" uses the equals form; the accepted range is 1 to 64.
                            o.threads = 3;
                            // --quiet is a flag: it takes no value, and "--quiet=yes" is a usage
                            // error.
                            o.quiet = true;
                        }),
                        ""},
        CommandLineCase{"connectionsAndTimeouts",
                        {"--max-connections", "1", "--header-timeout=250", "--idle-timeout", "86400000"},
                        Action::Run,
                        With([](ServiceOptions& o) {
                            // The lower bound of 1 is itself valid; 0 and 1000001 are refused.
                            o.maxConnections = 1;
                            o.headerTimeout = std::chrono::milliseconds(250);
                            // 86,400,000 ms is 24 hours, the upper bound both timeout options
                            // accept; values carry no unit, so "60s" is refused.
                            o.idleTimeout = std::chrono::milliseconds(86'400'000);
                        }),
                        ""},
        CommandLineCase{"laterOverridesEarlier",
                        {"--limit", "5", "--limit", "7"},
                        Action::Run,
                        With([](ServiceOptions& o) { o.limit = 7; }),
                        ""},
        CommandLineCase{
            "limitBounds", {"--limit", "10000"}, Action::Run, With([](ServiceOptions& o) { o.limit = 10000; }), ""},
        CommandLineCase{"help", {"--limit", "5", "--help"}, Action::Help, {}, ""},
        CommandLineCase{"shortHelp", {"-h"}, Action::Help, {}, ""},
        CommandLineCase{"version", {"--version"}, Action::Version, {}, ""},
        CommandLineCase{"unknownOption", {"--port", "80"}, Action::UsageError, {}, "unknown option '--port'"},
        CommandLineCase{"unknownShortOption", {"-q"}, Action::UsageError, {}, "unknown option '-q'"},
        CommandLineCase{"positional", {"words.txt"}, Action::UsageError, {}, "unexpected argument 'words.txt'"},
        CommandLineCase{"operandAfterTheEndOfOptions",
                        {"--quiet", "--", "--limit"},
                        Action::UsageError,
                        {},
                        "unexpected argument '--limit'"},
        CommandLineCase{"missingValue", {"--corpus"}, Action::UsageError, {}, "option --corpus needs a value"},
        CommandLineCase{"emptyCorpus", {"--corpus="}, Action::UsageError, {}, "--corpus wants a file name"},
        CommandLineCase{"flagWithValue", {"--quiet=yes"}, Action::UsageError, {}, "option --quiet takes no value"},
        CommandLineCase{"errorBeforeHelpWins",
                        {"--limit", "0", "--help"},
                        Action::UsageError,
                        {},
                        "--limit wants a number from 1 to 10000, not '0'"},
        CommandLineCase{"limitTooLarge",
                        {"--limit", "10001"},
                        Action::UsageError,
                        {},
                        "--limit wants a number from 1 to 10000, not '10001'"},
        CommandLineCase{"limitNotANumber",
                        {"--limit", "ten"},
                        Action::UsageError,
                        {},
                        "--limit wants a number from 1 to 10000, not 'ten'"},
        CommandLineCase{"limitSigned",
                        {"--limit", "+5"},
                        Action::UsageError,
                        {},
                        "--limit wants a number from 1 to 10000, not '+5'"},
        CommandLineCase{"threadsZero",
                        {"--threads", "0"},
                        Action::UsageError,
                        {},
                        "--threads wants a number from 1 to 64, not '0'"},
        CommandLineCase{"noConnections",
                        {"--max-connections", "0"},
                        Action::UsageError,
                        {},
                        "--max-connections wants a number from 1 to 1000000, not '0'"},
        CommandLineCase{"tooManyConnections",
                        {"--max-connections=1000001"},
                        Action::UsageError,
                        {},
                        "--max-connections wants a number from 1 to 1000000, not '1000001'"},
        CommandLineCase{"headerTimeoutZero",
                        {"--header-timeout", "0"},
                        Action::UsageError,
                        {},
                        "--header-timeout wants milliseconds from 1 to 86400000, not '0'"},
        CommandLineCase{"idleTimeoutInSeconds",
                        {"--idle-timeout", "60s"},
                        Action::UsageError,
                        {},
                        "--idle-timeout wants milliseconds from 1 to 86400000, not '60s'"},
        CommandLineCase{"listenWithoutPort",
                        {"--listen", "127.0.0.1"},
                        Action::UsageError,
                        {},
                        "--listen wants ADDR:PORT with a numeric address (IPv6 in brackets) and a port from 0 to "
                        "65535, not '127.0.0.1'"},
        CommandLineCase{"listenPortTooLarge",
                        {"--listen", "127.0.0.1:65536"},
                        Action::UsageError,
                        {},
                        "--listen wants ADDR:PORT with a numeric address (IPv6 in brackets) and a port from 0 to "
                        "65535, not '127.0.0.1:65536'"},
        CommandLineCase{"listenHostName",
                        {"--listen", "localhost:80"},
                        Action::UsageError,
                        {},
                        "--listen wants ADDR:PORT with a numeric address (IPv6 in brackets) and a port from 0 to "
                        "65535, not 'localhost:80'"},
        CommandLineCase{"listenIpv6WithoutBrackets",
                        {"--listen", "::1:80"},
                        Action::UsageError,
                        {},
                        "--listen wants ADDR:PORT with a numeric address (IPv6 in brackets) and a port from 0 to "
                        "65535, not '::1:80'"},
        CommandLineCase{"gateway",
                        {"--upstream", "HTTPS://Example.COM:8443/", "--proxy", "socks5h://127.0.0.1:1080",
                         "--upstream-timeout", "5", "--upstream-pause=0", "--upstream-queue", "1", "--cache",
                         "c.sqlite", "--no-cache", "--cache-days", "7"},
                        Action::Run,
                        With([](ServiceOptions& o) {
                            o.upstream = "https://example.com:8443";
                            o.proxy = "socks5h://127.0.0.1:1080";
                            // This timeout counts seconds, from 1 to 86400, unlike the listen-side
                            // timeouts, which count milliseconds.
                            o.upstreamTimeout = std::chrono::seconds(5);
                            // A pause of 0 is accepted, while the queue and timeout options start
                            // at 1.
                            o.upstreamPause = std::chrono::milliseconds(0);
                            o.upstreamQueue = 1;
                            o.cachePath = "c.sqlite";
                            // --no-cache and --cache are taken together: both fields are set, and
                            // neither clears the other.
                            o.noCache = true;
                            o.cacheDays = 7;
                        }),
                        ""},
        CommandLineCase{"gatewayIpv6",
                        {"--upstream", "http://[::1]"},
                        Action::Run,
                        With([](ServiceOptions& o) { o.upstream = "http://[::1]"; }),
                        ""},
        CommandLineCase{"upstreamWithPath",
                        {"--upstream", "http://example.com/recomword"},
                        Action::UsageError,
                        {},
                        "--upstream wants http:// or https://, a host and an optional port, with no path, not "
                        "'http://example.com/recomword'"},
        CommandLineCase{"upstreamFtp",
                        {"--upstream", "ftp://example.com"},
                        Action::UsageError,
                        {},
                        "--upstream wants http:// or https://, a host and an optional port, with no path, not "
                        "'ftp://example.com'"},
        CommandLineCase{"upstreamWithCredentials",
                        {"--upstream", "http://user:pw@example.com"},
                        Action::UsageError,
                        {},
                        "--upstream wants http:// or https://, a host and an optional port, with no path, not "
                        "'http://user:pw@example.com'"},
        CommandLineCase{"upstreamPortZero",
                        {"--upstream", "http://example.com:0"},
                        Action::UsageError,
                        {},
                        "--upstream wants http:// or https://, a host and an optional port, with no path, not "
                        "'http://example.com:0'"},
        CommandLineCase{"proxyWithoutScheme",
                        {"--upstream", "http://a", "--proxy", "127.0.0.1:3128"},
                        Action::UsageError,
                        {},
                        "--proxy wants an http, https, socks4, socks4a, socks5 or socks5h URL, not '127.0.0.1:3128'"},
        CommandLineCase{"upstreamTimeoutZero",
                        {"--upstream", "http://a", "--upstream-timeout", "0"},
                        Action::UsageError,
                        {},
                        "--upstream-timeout wants seconds from 1 to 86400, not '0'"},
        CommandLineCase{"upstreamQueueZero",
                        {"--upstream", "http://a", "--upstream-queue", "0"},
                        Action::UsageError,
                        {},
                        "--upstream-queue wants a number from 1 to 1000000, not '0'"},
        CommandLineCase{"cacheDaysZero",
                        {"--upstream", "http://a", "--cache-days", "0"},
                        Action::UsageError,
                        {},
                        "--cache-days wants a number of days from 1 to 36500, not '0'"},
        CommandLineCase{"corpusWithUpstream",
                        {"--corpus", "words.txt", "--upstream", "http://a"},
                        Action::UsageError,
                        {},
                        "--corpus answers from a word list, not with --upstream"},
        CommandLineCase{"cacheWithoutUpstream",
                        {"--cache", "c.sqlite"},
                        Action::UsageError,
                        {},
                        "--cache goes with --upstream only"},
        CommandLineCase{"listenIpv4InBrackets",
                        {"--listen", "[127.0.0.1]:80"},
                        Action::UsageError,
                        {},
                        "--listen wants ADDR:PORT with a numeric address (IPv6 in brackets) and a port from 0 to "
                        "65535, not '[127.0.0.1]:80'"}),
    test::CaseName());

// The list mirrors the options the parser accepts. The search is a plain substring match, so
// "--cache" is also found inside "--cache-days" and "--upstream" inside "--upstream-timeout".
TEST(ServiceUsageTest, namesEveryOption) {
    const std::string usage = ServiceUsage();
    for (const char* option :
         {"--listen", "--corpus", "--limit", "--threads", "--max-connections", "--header-timeout", "--idle-timeout",
          "--quiet", "--upstream", "--proxy", "--upstream-timeout", "--upstream-pause", "--upstream-queue", "--cache",
          "--no-cache", "--cache-days", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(ServiceVersion().starts_with("morvane-recomd "));
}

TEST(LoadServiceCorpusTest, takesTheNamedFileThenJiebaThenTheBundledCorpus) {
    const test::TempDir dir;
    // The named file gives a word and a count, the jieba file a word, a count and a third field;
    // each yields exactly one word.
    test::WriteFileBytes(dir / "named.txt", "手机 3\n");
    test::WriteFileBytes(dir / "jieba.txt", "电脑 5 n\n");
    const std::string named = (dir / "named.txt").string();
    const std::string jieba = (dir / "jieba.txt").string();
    const std::string absent = (dir / "absent.txt").string();

    // With both files present, the named one wins and no notice is given.
    const ServiceCorpus fromNamed = LoadServiceCorpus(named, jieba);
    EXPECT_EQ(fromNamed.source, named);
    ASSERT_EQ(fromNamed.load.words.size(), 1U);
    EXPECT_EQ(fromNamed.load.words[0].word, "手机");
    EXPECT_EQ(fromNamed.notice, "");

    // An empty named path falls through to the jieba path.
    const ServiceCorpus fromJieba = LoadServiceCorpus("", jieba);
    EXPECT_EQ(fromJieba.source, jieba);
    ASSERT_EQ(fromJieba.load.words.size(), 1U);
    EXPECT_EQ(fromJieba.load.words[0].word, "电脑");

    // A jieba path that doesn't exist is not an error: the bundled corpus loads instead, and the
    // notice names the missing path.
    const ServiceCorpus bundled = LoadServiceCorpus("", absent);
    EXPECT_EQ(bundled.load.error, "");
    EXPECT_EQ(bundled.source, "the bundled corpus");
    EXPECT_EQ(bundled.load.words.size(), ParseCorpus(BundledCorpusText()).words.size());
    EXPECT_NE(bundled.notice.find(absent), std::string::npos) << bundled.notice;

    // Without a place for jieba's dictionary (Windows) the bundled corpus is the default, with nothing to excuse.
    const ServiceCorpus noJieba = LoadServiceCorpus("", "");
    // Compared with the previous load by word count, so both ways of reaching the bundled corpus
    // give the same words.
    EXPECT_EQ(noJieba.source, "the bundled corpus");
    EXPECT_EQ(noJieba.load.words.size(), bundled.load.words.size());
    EXPECT_EQ(noJieba.notice, "");
}

TEST(LoadServiceCorpusTest, aNamedCorpusThatFailsIsAnErrorNotAFallback) {
    const test::TempDir dir;
    // A word with no count, which the tests expect loading to reject.
    test::WriteFileBytes(dir / "broken.txt", "手机\n");
    const std::string broken = (dir / "broken.txt").string();
    const std::string missing = (dir / "missing.txt").string();

    // A named file that is missing gives an error rather than a fallback, even though the jieba
    // path given alongside would fail too.
    EXPECT_NE(LoadServiceCorpus(missing, "/nonexistent").load.error, "");
    // A jieba file that exists but doesn't parse is an error as well, not a reason to use the
    // bundled corpus, and it carries no notice.
    EXPECT_NE(LoadServiceCorpus("", broken).load.error, "");
    EXPECT_EQ(LoadServiceCorpus("", broken).notice, "");
}

} // namespace
} // namespace morvane
