/*
 * Runs the mining tool in process against a ScriptedServer and checks the bytes it writes, the
 * messages on standard error, the exit status and the seeds the server was asked.
 * RunMineTest::Mine puts the server address and a zero pause before each argument list, feeds the
 * input text as standard input, and collects the status and both outputs. The fixture's server
 * answers from kDictionary unless a test installs its own handler. Parameterised cases cover
 * formats, encodings, depth, uniqueness, filters and the limit on seed text. Single tests cover
 * progress, failing outputs, odd service replies, timeouts and stopping through a CancelToken.
 */
#include "cli/run_mine.h"
#include "cli/stoppable_input.h"
#include "mining/cancel_token.h"
#include "tests/cli/mine_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <new>
#include <sstream>
#include <streambuf>
#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

using test::DictionaryHandler;
using test::Gbk;
using test::RecordedRequest;
using test::RequestedSeeds;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;

// What the scripted service recommends for each seed.
const std::map<std::string, std::vector<std::string>> kDictionary = {
    {"手机", {"手机壳", "手机支架"}},
    {"旅游", {"旅游攻略", "手机旅游"}},
    {"手机壳", {"手机壳定制", "手机支架"}},
    {"手机支架", {"手机支架"}},
    {"咖啡", {"咖啡,拿铁", R"(\"猫屎\"咖啡)"}},
    // 鞍、 holds the bytes of 啊 in GBK across its two characters.
    {"鞍", {"鞍、", "啊、"}},
};

// The UTF-8 byte order mark: UTF-8 CSV output begins with it, while the GBK CSV case expects none.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// status starts at -1, so a result that was never filled in cannot pass for success.
struct MineResult {
    int status = -1;
    std::string out;
    std::string err;
};

class RunMineTest : public testing::Test {
protected:
    // Each test starts with the dictionary answers; tests that need other replies replace the
    // handler.
    RunMineTest() { server.SetHandler(DictionaryHandler(kDictionary)); }

    // Runs morvane-mine in-process against the scripted service, without pauses.
    MineResult Mine(std::vector<std::string> args, const std::string& input, const RunSettings& settings = {}) {
        // These come first, so options a test passes, such as its own --service, are read after
        // them. The zero pause keeps the run from waiting between requests.
        args.insert(args.begin(), {"--service", server.BaseUrl(), "--pause", "0"});
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        MineResult result;
        result.status = RunMine(args, in, out, err, settings);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    ScriptedServer server;
    TempDir dir;
};

struct EndToEndCase {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::vector<std::string> requests; // the seeds queried, in order (UTF-8)

    friend void PrintTo(const EndToEndCase& param, std::ostream* stream) { *stream << param.name; }
};

class EndToEndTest : public RunMineTest, public testing::WithParamInterface<EndToEndCase> {};

TEST_P(EndToEndTest, writesTheExpectedBytesAfterTheExpectedRequests) {
    const EndToEndCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // --quiet turns the progress lines off, so standard error must stay empty in every case.
    args.emplace_back("--quiet");

    const MineResult result = Mine(args, c.input);

    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    // The seeds are compared in the order the server received them, in UTF-8 even for GBK runs.
    EXPECT_EQ(RequestedSeeds(server), c.requests);
}

// Worked through depthTwoQueriesEveryWordAgain: level 1 asks 手机 and 手机壳 and writes 手机壳, 手机支架,
// 手机壳定制 and 手机支架. Level 2 asks each of those four words again, duplicates included. It writes
// 手机壳定制 and 手机支架, then 手机支架, nothing for 手机壳定制, and 手机支架, eight lines in all. With --unique, each
// word is written and asked only once.
INSTANTIATE_TEST_SUITE_P(
    Runs, EndToEndTest,
    testing::Values(
        EndToEndCase{"txtUtf8", {}, "手机\n旅游\n", "手机壳\n手机支架\n旅游攻略\n手机旅游\n", {"手机", "旅游"}},
        EndToEndCase{"txtGbkByteForByte",
                     {"--gbk"},
                     Gbk("手机\r\n旅游\r\n"),
                     Gbk("手机壳\r\n手机支架\r\n旅游攻略\r\n手机旅游\r\n"),
                     {"手机", "旅游"}},
        EndToEndCase{"csvUtf8WithByteOrderMarkAndQuoting",
                     {"--format", "csv"},
                     "手机\n咖啡\n",
                     std::string(kBom) + "level,seed,word\n1,手机,手机壳\n1,手机,手机支架\n1,咖啡,\"咖啡,拿铁\"\n"
                                         "1,咖啡,\"\"\"猫屎\"\"咖啡\"\n",
                     {"手机", "咖啡"}},
        EndToEndCase{"csvGbk",
                     {"--format", "csv", "--gbk"},
                     Gbk("手机\r\n咖啡\r\n"),
                     Gbk("level,seed,word\r\n1,手机,手机壳\r\n1,手机,手机支架\r\n1,咖啡,\"咖啡,拿铁\"\r\n"
                         "1,咖啡,\"\"\"猫屎\"\"咖啡\"\r\n"),
                     {"手机", "咖啡"}},
        EndToEndCase{"depthTwoQueriesEveryWordAgain",
                     {"--depth", "2"},
                     "手机\n手机壳\n",
                     "手机壳\n手机支架\n手机壳定制\n手机支架\n手机壳定制\n手机支架\n手机支架\n手机支架\n",
                     {"手机", "手机壳", "手机壳", "手机支架", "手机壳定制", "手机支架"}},
        EndToEndCase{"depthTwoUniqueWritesAndQueriesOnce",
                     {"--depth", "2", "--unique"},
                     "手机\n手机壳\n",
                     "手机壳\n手机支架\n手机壳定制\n",
                     {"手机", "手机壳", "手机支架", "手机壳定制"}},
        EndToEndCase{"uniqueQueriesARepeatedSeedOnce",
                     {"--unique"},
                     "手机\n手机\n旅游\n",
                     "手机壳\n手机支架\n旅游攻略\n手机旅游\n",
                     {"手机", "旅游"}},
        EndToEndCase{"csvNamesLevelAndSeed",
                     {"--depth", "2", "--unique", "--format", "csv"},
                     "手机\n",
                     std::string(kBom) + "level,seed,word\n1,手机,手机壳\n1,手机,手机支架\n2,手机壳,手机壳定制\n",
                     {"手机", "手机壳", "手机支架"}},
        EndToEndCase{
            "depthEndsWhenNothingNewIsLeft", {"--depth", "5", "--unique"}, "手机支架\n", "手机支架\n", {"手机支架"}},
        EndToEndCase{"includeKeepsAnyOfThem",
                     {"--include", "支架", "--include", "攻略"},
                     "手机\n旅游\n",
                     "手机支架\n旅游攻略\n",
                     {"手机", "旅游"}},
        EndToEndCase{"excludeDrops", {"--exclude", "手机"}, "手机\n旅游\n", "旅游攻略\n", {"手机", "旅游"}},
        EndToEndCase{"nextLevelSeedsAreTheWrittenWords",
                     {"--depth", "2", "--include", "壳"},
                     "手机\n",
                     "手机壳\n手机壳定制\n",
                     {"手机", "手机壳"}},
        EndToEndCase{"gbkIncludeMatchesWholeCharacters",
                     {"--gbk", "--include", Gbk("啊")},
                     Gbk("鞍\r\n"),
                     Gbk("啊、\r\n"),
                     {"鞍"}},
        EndToEndCase{"utf8IncludeMatchesWholeCharacters", {"--include", "啊"}, "鞍\n", "啊、\n", {"鞍"}},
        EndToEndCase{"emptyLinesAreNotQueried",
                     {},
                     "手机\r\n\r\n旅游",
                     "手机壳\n手机支架\n旅游攻略\n手机旅游\n",
                     {"手机", "旅游"}},
        EndToEndCase{"noSeedsNoRequest", {}, "", "", {}}),
    test::CaseName());

TEST_F(RunMineTest, progressShowsTheStatusOfEverySeedLineThenTheEnd) {
    // Each of the three seed lines, the empty one included, advances the progress by a third. The
    // last line is the end message.
    const MineResult result = Mine({}, "手机\n\n旅游\n");
    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.err, "正在挖(33.33333333333%)...\n正在挖(66.66666666667%)...\n正在挖(100%)...\n停止挖！\n");
}

// Lines that are all empty ask nothing, but each shows its progress as in the window; no line at all shows only
// the end.
TEST_F(RunMineTest, emptyLinesShowTheirProgressAlsoWhenNoLineIsAsked) {
    // The empty input has no line, so only the end message shows. "\r\n\n" is two lines, so each
    // one is 50%.
    for (const auto& [input, progress] : {std::pair<std::string, std::string>{"\n", "正在挖(100%)...\n停止挖！\n"},
                                          {"\r\n\n", "正在挖(50%)...\n正在挖(100%)...\n停止挖！\n"},
                                          {"", "停止挖！\n"}}) {
        const MineResult result = Mine({}, input);
        EXPECT_EQ(result.status, kExitSuccess);
        EXPECT_EQ(result.err, progress) << "input " << testing::PrintToString(input);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RunMineTest, progressNamesEachLevel) {
    // Level 2 has two seed lines because level 1 wrote two words.
    const MineResult result = Mine({"--depth", "2"}, "手机\n");
    EXPECT_EQ(result.err, "level 1/2: 1 seed line\n正在挖(100%)...\n停止挖！\n"
                          "level 2/2: 2 seed lines\n正在挖(50%)...\n正在挖(100%)...\n停止挖！\n");
}

TEST_F(RunMineTest, progressOnATerminalIsOneLiveLine) {
    // On a terminal, the progress is one line redrawn with a carriage return and an
    // erase-to-end-of-line escape. It has 30 cells, 15 of them filled at 50%, and a count of the
    // words so far. A newline closes it before the end message.
    const MineResult result = Mine({}, "手机\n旅游\n", RunSettings{.errIsTerminal = true});
    EXPECT_EQ(result.err, "\r\x1b[K[------------------------------]   0%  0 words"
                          "\r\x1b[K[###############---------------]  50%  2 words"
                          "\r\x1b[K[##############################] 100%  4 words\n"
                          "停止挖！\n");
}

TEST_F(RunMineTest, areaGoesIntoEveryRequest) {
    // With no --area, the request carries area 0; 北京 gives 1.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "0"}, {{"--area", "北京"}, "1"}, {{"--area", "30"}, "30"}};
    for (const auto& [args, areaId] : cases) {
        // A fresh server for each case makes the count of two requests hold for that case alone.
        ScriptedServer fresh;
        std::vector<std::string> all{"--service", fresh.BaseUrl(), "--pause", "0", "--quiet"};
        all.insert(all.end(), args.begin(), args.end());
        std::istringstream in("手机\n旅游\n");
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(RunMine(all, in, out, err), kExitSuccess);
        ASSERT_EQ(fresh.Requests().size(), 2U);
        for (const RecordedRequest& request : fresh.Requests()) {
            EXPECT_EQ(test::RequestedAreaId(request), areaId) << request.target;
        }
    }
}

TEST_F(RunMineTest, outputFileIsEmptiedFirstAndHoldsTheWindowsFormat) {
    const std::filesystem::path file = dir / "words.txt";
    // The old line must be gone from the file, not have new lines appended after it.
    test::WriteFileBytes(file, "old line\r\n");

    const MineResult result = Mine({"--gbk", "--quiet", "--output", file.string()}, Gbk("手机\r\n"));

    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.out, "");
    // With --gbk, the file holds GBK bytes with CR LF line ends.
    EXPECT_EQ(test::ReadFileBytes(file), "\xca\xd6\xbb\xfa\xbf\xc7\r\n\xca\xd6\xbb\xfa\xd6\xa7\xbc\xdc\r\n");
}

TEST_F(RunMineTest, outputThatCannotBeWrittenEndsTheRun) {
    // Every write to /dev/full fails with no space left. The run therefore stops at its first
    // write, after asking only the first seed.
    const MineResult result = Mine({"--quiet", "--output", "/dev/full"}, "手机\n旅游\n");
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "morvane-mine: cannot write to /dev/full: No space left on device\n");
    EXPECT_EQ(RequestedSeeds(server), std::vector<std::string>{"手机"});
}

TEST_F(RunMineTest, standardOutputThatFailsEndsTheRun) {
    std::istringstream in("手机\n旅游\n");
    std::ostringstream out;
    std::ostringstream err;
    // Setting badbit beforehand makes the first write to standard output fail.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(RunMine({"--service", server.BaseUrl(), "--pause", "0", "--quiet"}, in, out, err), kExitFailure);
    EXPECT_EQ(err.str(), "morvane-mine: cannot write to standard output: write error\n");
}

// A stream buffer whose first write throws std::bad_alloc: memory that runs out inside the job, on its thread.
class OutOfMemoryOnce : public std::streambuf {
protected:
    // Both ways a stream writes go through ThrowOnce, so whichever comes first throws and every
    // later write succeeds.
    std::streamsize xsputn(const char* /*data*/, std::streamsize count) override {
        ThrowOnce();
        return count;
    }
    int_type overflow(int_type c) override {
        ThrowOnce();
        return traits_type::not_eof(c);
    }

private:
    void ThrowOnce() {
        if (!m_thrown) {
            m_thrown = true;
            throw std::bad_alloc();
        }
    }

    bool m_thrown = false;
};

TEST_F(RunMineTest, jobThatRunsOutOfMemorySaysSoAndFails) {
    OutOfMemoryOnce buffer;
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit); // the stream lets the buffer's exception through
    std::istringstream in("手机\n旅游\n");
    std::ostringstream err;

    // The exception rises inside the job while it writes the first seed's words. The run reports
    // it as out of memory and fails, having asked only 手机.
    EXPECT_EQ(RunMine({"--service", server.BaseUrl(), "--pause", "0", "--quiet"}, in, out, err), kExitFailure);
    EXPECT_EQ(err.str(), "morvane-mine: out of memory\n");
    EXPECT_EQ(RequestedSeeds(server), std::vector<std::string>{"手机"});
}

TEST_F(RunMineTest, invalidUtf8SeedsAreAUsageErrorWithAHintAndNoRequest) {
    const MineResult result = Mine({}, "手机\n" + Gbk("旅游") + "\n");
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_EQ(result.err, "morvane-mine: seed text is not valid UTF-8 (line 2); if it is GBK, try --gbk\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(server.Requests().empty());
}

// Zero bytes without end, as /dev/zero gives them.
class EndlessZeros final : public std::streambuf {
protected:
    // Each call hands out the same 4096 zeros again and never reports the end of input, so reading
    // never finishes on its own.
    int_type underflow() override {
        setg(m_zeros.data(), m_zeros.data(), m_zeros.data() + m_zeros.size());
        // The return value is the next character, which is a zero byte.
        return 0;
    }

private:
    std::array<char, 4096> m_zeros{};
};

// Seed text over the limit, from the seed file or standard input, endless or not, is a usage error before anything
// is asked, and never takes much more memory than the limit; text of the limit runs. A small limit stands for the
// real one.
struct SeedSizeCase {
    std::string name;
    std::string seedFile; // empty: standard input; "seeds.txt" is made in the test's folder
    std::size_t size = 0; // the bytes of seed text ("手机", then empty lines); 0: endless zero bytes
    std::string message;  // the usage error, after "morvane-mine: " (a leading "seeds.txt" is the made file's path)

    friend void PrintTo(const SeedSizeCase& param, std::ostream* stream) { *stream << param.name; }
};

// A small limit keeps text over it cheap to build.
constexpr std::size_t kTestSeedLimit = 10'000;

class SeedSizeTest : public RunMineTest, public testing::WithParamInterface<SeedSizeCase> {};

TEST_P(SeedSizeTest, seedTextOverTheLimitIsAUsageError) {
    const SeedSizeCase& c = GetParam();
    // The text is 手机 and a newline, padded with newlines up to size. At size 0 it becomes empty,
    // and only the endless cases use that size.
    std::string text = "手机\n";
    text.resize(c.size, '\n');
    std::vector<std::string> args{"--service", server.BaseUrl(), "--pause", "0", "--quiet"};
    std::string seedFile = c.seedFile;
    // "seeds.txt" marks a file written in the test's folder. Any other non-empty name, such as
    // /dev/zero, is passed as it is.
    if (seedFile == "seeds.txt") {
        seedFile = (dir / "seeds.txt").string();
        test::WriteFileBytes(seedFile, text);
    }
    if (!seedFile.empty()) {
        args.push_back(seedFile);
    }
    EndlessZeros zeros;
    std::istringstream given(text);
    // Standard input is endless zeros only when no seed file is given and size is 0. Otherwise it
    // is the given text, which the file cases never read.
    std::istream in(c.seedFile.empty() && c.size == 0 ? static_cast<std::streambuf*>(&zeros) : given.rdbuf());
    std::ostringstream out;
    std::ostringstream err;

    const int status = RunMine(args, in, out, err, RunSettings{.maxSeedBytes = kTestSeedLimit});

    // An empty message marks a case at the limit itself, which must run and ask the server.
    if (c.message.empty()) {
        EXPECT_EQ(status, kExitSuccess) << err.str();
        EXPECT_FALSE(server.Requests().empty());
        return;
    }
    std::string message = c.message;
    // The placeholder file name in the message becomes the real path given on the command line.
    if (message.starts_with("seeds.txt")) {
        message.replace(0, std::string_view("seeds.txt").size(), seedFile);
    }
    EXPECT_EQ(status, kExitUsage);
    EXPECT_EQ(err.str(), "morvane-mine: " + message + "\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(server.Requests().empty());
}

// Exactly 10000 bytes runs and 10001 is refused. The endless sources must be refused too, so
// reading has to stop at the limit rather than at the end of input.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SeedSizeTest,
    testing::Values(
        SeedSizeCase{"endlessDevice", "/dev/zero", 0, "/dev/zero is larger than 10000 bytes"},
        SeedSizeCase{"fileOneByteOver", "seeds.txt", kTestSeedLimit + 1, "seeds.txt is larger than 10000 bytes"},
        SeedSizeCase{"fileOfTheLimit", "seeds.txt", kTestSeedLimit, ""},
        SeedSizeCase{"endlessStandardInput", "", 0, "standard input is larger than 10000 bytes"},
        SeedSizeCase{"standardInputOneByteOver", "", kTestSeedLimit + 1, "standard input is larger than 10000 bytes"},
        SeedSizeCase{"standardInputOfTheLimit", "", kTestSeedLimit, ""}),
    test::CaseName());

TEST_F(RunMineTest, lineWithACharacterGbkLacksIsSkippedWithAWarningButCounted) {
    const MineResult result = Mine({}, "手机\n😀咖啡\n旅游\n");
    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.err, "morvane-mine: line 2 holds a character that GBK lacks; skipped\n"
                          "正在挖(33.33333333333%)...\n正在挖(66.66666666667%)...\n正在挖(100%)...\n停止挖！\n");
    EXPECT_EQ(RequestedSeeds(server), (std::vector<std::string>{"手机", "旅游"}));
    EXPECT_EQ(result.out, "手机壳\n手机支架\n旅游攻略\n手机旅游\n");
}

TEST_F(RunMineTest, serviceThatDoesNotReplyIsNamedOnceThenCounted) {
    std::string closedBase;
    {
        // The server is destroyed at the end of this block, so nothing listens at its address
        // afterwards.
        const ScriptedServer closed;
        closedBase = closed.BaseUrl();
    }
    // Three non-empty lines get no reply. The first is named with its line number, and the rest
    // appear only in the closing count of 3. The empty line is not asked, and the status stays
    // success.
    const MineResult result = Mine({"--quiet", "--service", closedBase}, "手机\n\n旅游\n咖啡\n");
    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.err, "morvane-mine: no reply from the recommendation service for line 1; is it running at the "
                          "address --service names?\n"
                          "morvane-mine: 3 seed lines got no reply from the service\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(RunMineTest, requestThatTimesOutIsNamedAndTheRunGoesOn) {
    // Only 手机 is answered; every other request gets no reply at all.
    server.SetHandler([](const RecordedRequest& request) {
        return test::RequestedSeed(request) == "手机" ? test::WordsReply({"手机壳"})
                                                      : ScriptedReply{.kind = ScriptedReply::Kind::Silent};
    });
    const MineResult result = Mine({"--quiet", "--timeout", "0.1"}, "旅游\n手机\n咖啡\n");
    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.out, "手机壳\n");
    EXPECT_EQ(result.err, "morvane-mine: no reply from the recommendation service for line 1 within 0.1 s (--timeout); "
                          "going on with the next seed\n"
                          "morvane-mine: 2 seed lines got no reply within 0.1 s\n");
    EXPECT_EQ(RequestedSeeds(server), (std::vector<std::string>{"旅游", "手机", "咖啡"}));
}

// Each kind of reply that is no recommendation is named once, with the first seed line that got it, and counted
// at the end when it came again; the run goes on and its status stays 0.
TEST_F(RunMineTest, repliesThatAreNoRecommendationAreNamedOncePerKindThenCounted) {
    const std::map<std::string, ScriptedReply> replies = {
        {"a", ScriptedReply{.status = 404, .body = "<html><body>Not Found</body></html>"}},
        {"b", ScriptedReply{.status = 500, .body = "failure"}},
        {"c", ScriptedReply{.body = "<!DOCTYPE html>\n<html></html>"}},
        {"d", ScriptedReply{.body = Gbk(R"({"success":"1","data":{"list":[{"word":"手机"}]}})")}},
        {"e", test::WordsReply({"😀"})},
        {"f", ScriptedReply{.body = "words: none"}},
        {"g", ScriptedReply{.body = R"(["手机"])"}},
    };
    server.SetHandler([&](const RecordedRequest& request) {
        const auto found = replies.find(test::RequestedSeed(request));
        return found != replies.end() ? found->second : test::WordsReply({"手机壳"});
    });

    const MineResult result = Mine({"--quiet"}, "手机\na\nb\nc\nd\ne\nf\ng\na\nf\n");

    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.out, "手机壳\n");
    EXPECT_EQ(result.err,
              "morvane-mine: the recommendation service answered line 2 with status 404, not a recommendation; is "
              "--service the right address?\n"
              "morvane-mine: the recommendation service answered line 4 with an HTML page, not a recommendation; is "
              "--service the right address?\n"
              "morvane-mine: the reply of the recommendation service for line 5 is not UTF-8 text; no words from it\n"
              "morvane-mine: the reply of the recommendation service for line 6 holds a character that GBK lacks, "
              "which leaves the whole reply unreadable; no words from it\n"
              "morvane-mine: the reply of the recommendation service for line 7 is not JSON; no words from it\n"
              "morvane-mine: the reply of the recommendation service for line 8 is JSON but not a recommendation; "
              "no words from it\n"
              "morvane-mine: 3 seed lines got an error status from the service\n"
              "morvane-mine: 2 seed lines got a reply that is not JSON\n");
}

TEST_F(RunMineTest, seedTooLongToSendIsNamedAndNotSent) {
    // 220 characters make a request that would pass 2047 characters. Unlike the reply kinds above,
    // each such line is named, and neither is sent.
    std::string longSeed;
    for (int i = 0; i < 220; ++i) {
        longSeed += "中";
    }
    const MineResult result = Mine({"--quiet"}, "手机\n" + longSeed + "\n旅游\n" + longSeed + "\n");
    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.err, "morvane-mine: line 2 is too long to ask the service: its request would pass 2047 "
                          "characters; not sent\n"
                          "morvane-mine: line 4 is too long to ask the service: its request would pass 2047 "
                          "characters; not sent\n");
    EXPECT_EQ(RequestedSeeds(server), (std::vector<std::string>{"手机", "旅游"}));
    EXPECT_EQ(result.out, "手机壳\n手机支架\n旅游攻略\n手机旅游\n");
}

TEST_F(RunMineTest, wordsOutsideGbkAreWrittenAsUtf8) {
    // \u escapes of characters that GBK lacks come through as four-byte GB18030 forms.
    server.AnswerAll(test::WordsReply({R"(\ud83d\ude00\u20ac\u00e9)"}));
    const MineResult result = Mine({"--quiet"}, "手机\n");
    // The three characters are written in UTF-8, although GBK has none of them.
    EXPECT_EQ(result.out, "😀€é\n");
}

TEST_F(RunMineTest, stopWhileTheServiceIsSilentKeepsWholeLinesAndEndsAtOnce) {
    // 手机 is answered and every other seed gets no reply, so the run waits on 旅游.
    server.SetHandler([](const RecordedRequest& request) {
        return test::RequestedSeed(request) == "手机" ? test::WordsReply({"手机壳", "手机支架"})
                                                      : ScriptedReply{.kind = ScriptedReply::Kind::Silent};
    });
    CancelToken stop;
    MineResult result;
    // The run has no --quiet, so the progress and the stop message show on standard error.
    std::thread run([&] { result = Mine({}, "手机\n旅游\n咖啡\n", RunSettings{.stop = &stop}); });
    // The second request is 旅游, which never gets a reply, so the stop must end that wait at once.
    ASSERT_TRUE(server.WaitForRequests(2));
    stop.Cancel();
    run.join();

    EXPECT_EQ(result.status, kExitInterrupted);
    EXPECT_EQ(result.out, "手机壳\n手机支架\n");
    EXPECT_EQ(result.err, "正在挖(33.33333333333%)...\n强制停止！\n");
    EXPECT_EQ(server.Requests().size(), 2U);
}

TEST_F(RunMineTest, stopWhileWaitingForSeedsEndsTheRead) {
    std::array<int, 2> pipe{};
    // Nothing is ever written to this pipe, so a read of it blocks until something ends it.
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
    CancelToken stop;
    int status = -1;
    std::ostringstream out;
    std::ostringstream err;
    std::thread run([&] {
        // The input buffer reads the pipe and watches the same token that the run gets.
        StoppableInputBuffer buffer(pipe[0], &stop);
        std::istream in(&buffer);
        status = RunMine({"--service", server.BaseUrl()}, in, out, err, RunSettings{.stop = &stop});
    });
    // Nothing is ever written: the read ends only through the stop, whether it began before it or not.
    stop.Cancel();
    run.join();
    ::close(pipe[0]);
    ::close(pipe[1]);

    EXPECT_EQ(status, kExitInterrupted);
    EXPECT_EQ(out.str(), "");
    // No seed was read, so nothing is asked and nothing is written.
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace morvane
