#include "cli/run_mine.h"
#include "mining/cancel_token.h"
#include "tests/cli/mine_process.h"
#include "tests/cli/mine_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sstream>

namespace morvane {
namespace {

using test::Gbk;
using test::MineProcess;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;

// Every seed of up to three characters is answered with itself followed by 甲, 乙 and 丙 (and, for 七, 壳), so that
// runs go deep and filters have something to act on; 九 never gets an answer (status 503).
ScriptedReply GrowingReply(const RecordedRequest& request) {
    const std::string seed = test::RequestedSeed(request);
    if (seed.starts_with("九")) {
        return ScriptedReply{.status = 503, .body = "<html>busy</html>"};
    }
    if (seed.size() > 9) {
        return test::WordsReply({});
    }
    std::vector<std::string> words{seed + "甲", seed + "乙", seed + "丙"};
    if (seed.starts_with("七")) {
        words.push_back(seed + "壳");
    }
    return test::WordsReply(words);
}

const std::string kSeeds = "一\n二\n三\n\n四\n五\n六\n七\n八\n九\n十\n一\n";

class ResumeTest : public testing::Test {
protected:
    ResumeTest() {
        server.SetHandler(GrowingReply);
        test::WriteFileBytes(dir / "seeds.txt", kSeeds);
    }

    // Runs in-process; the output goes to dir/words.
    int Mine(std::vector<std::string> args, CancelToken* stop = nullptr) {
        args.insert(args.begin(), {"--service", server.BaseUrl(), "--pause", "0", "--quiet", "--output",
                                   (dir / "words").string(), (dir / "seeds.txt").string()});
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream errors;
        const int status = RunMine(args, in, out, errors, RunSettings{.stop = stop});
        err = errors.str();
        return status;
    }

    ScriptedServer server;
    TempDir dir;
    std::string err;
};

TEST_F(ResumeTest, aCompleteRunRemovesItsJournalAndResumeWithoutOneStartsAfresh) {
    ASSERT_EQ(Mine({"--format", "csv"}), kExitSuccess);
    const std::string whole = test::ReadFileBytes(dir / "words");
    EXPECT_FALSE(std::filesystem::exists(dir / "words.journal"));

    test::WriteFileBytes(dir / "words", "left from before\n");
    ASSERT_EQ(Mine({"--format", "csv", "--resume"}), kExitSuccess) << err;
    EXPECT_EQ(test::ReadFileBytes(dir / "words"), whole);
    EXPECT_FALSE(std::filesystem::exists(dir / "words.journal"));
}

// A run stopped half way and resumed writes what one run would have, and asks no seed whose words were written.
TEST_F(ResumeTest, aStoppedRunGoesOnWhereItStopped) {
    const std::vector<std::string> args{"--depth", "2", "--unique", "--exclude", "乙乙", "--retry", "1"};
    ASSERT_EQ(Mine(args), kExitSuccess);
    const std::string whole = test::ReadFileBytes(dir / "words");
    const std::size_t requests = server.Requests().size();

    // The stop comes from the service's side while it answers the tenth request.
    ScriptedServer second;
    CancelToken stop;
    second.SetHandler([&](const RecordedRequest& request) {
        if (second.Requests().size() == 10) {
            stop.Cancel();
        }
        return GrowingReply(request);
    });
    std::vector<std::string> all = args;
    all.insert(all.begin(), {"--service", second.BaseUrl()});
    ASSERT_EQ(Mine(all, &stop), kExitInterrupted);
    EXPECT_TRUE(std::filesystem::exists(dir / "words.journal"));
    EXPECT_LT(test::ReadFileBytes(dir / "words").size(), whole.size());
    const std::size_t before = second.Requests().size();

    all.emplace_back("--resume");
    ASSERT_EQ(Mine(all), kExitSuccess) << err;
    EXPECT_EQ(test::ReadFileBytes(dir / "words"), whole);
    EXPECT_LE(second.Requests().size(), requests + 1);
    EXPECT_GE(second.Requests().size(), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "words.journal"));
}

// Words the file lost while the journal kept them (a power cut before the file reached the disk) are written again.
TEST_F(ResumeTest, aFileThatLostWordsIsWrittenAgainFromTheJournal) {
    ASSERT_EQ(Mine({"--format", "csv", "--depth", "2"}), kExitSuccess);
    const std::string whole = test::ReadFileBytes(dir / "words");
    const std::size_t requests = server.Requests().size();

    for (const bool removed : {false, true}) {
        CancelToken stop;
        const std::size_t stopAt = server.Requests().size() + 8;
        server.SetHandler([&](const RecordedRequest& request) {
            if (server.Requests().size() == stopAt) {
                stop.Cancel();
            }
            return GrowingReply(request);
        });
        ASSERT_EQ(Mine({"--format", "csv", "--depth", "2"}, &stop), kExitInterrupted);
        server.SetHandler(GrowingReply);
        if (removed) {
            std::filesystem::remove(dir / "words");
        } else {
            const std::string kept = test::ReadFileBytes(dir / "words");
            test::WriteFileBytes(dir / "words", kept.substr(0, kept.size() / 2));
        }
        const std::size_t before = server.Requests().size();
        ASSERT_EQ(Mine({"--format", "csv", "--depth", "2", "--resume"}), kExitSuccess) << err;
        EXPECT_EQ(test::ReadFileBytes(dir / "words"), whole);
        EXPECT_LE(server.Requests().size() - before, requests - 7);
    }
}

TEST_F(ResumeTest, aJournalOfOtherSeedsOrOptionsIsRefused) {
    CancelToken stop;
    server.SetHandler([&](const RecordedRequest& request) {
        stop.Cancel();
        return GrowingReply(request);
    });
    ASSERT_EQ(Mine({"--format", "csv"}, &stop), kExitInterrupted);
    server.SetHandler(GrowingReply);
    const std::size_t requests = server.Requests().size();

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--format", "jsonl"}, {"--format", "csv", "--unique"}, {"--area", "1"}}) {
        std::vector<std::string> all = args;
        all.emplace_back("--resume");
        EXPECT_EQ(Mine(all), kExitUsage);
        EXPECT_EQ(err, "morvane-mine: " + (dir / "words.journal").string() +
                           " records a run of other seeds or options; run without --resume to start afresh\n");
    }
    test::WriteFileBytes(dir / "seeds.txt", "一\n");
    EXPECT_EQ(Mine({"--format", "csv", "--resume"}), kExitUsage);
    EXPECT_EQ(server.Requests().size(), requests);
}

struct KillCase {
    std::string name;
    std::vector<std::string> args;

    friend void PrintTo(const KillCase& param, std::ostream* stream) { *stream << param.name; }
};

class KillAndResumeTest : public ResumeTest, public testing::WithParamInterface<KillCase> {};

// The real program, killed with SIGKILL at random requests (seeded, so a failure can be replayed) and resumed each
// time, ends with the bytes of one uninterrupted run and asks at most one request again per kill.
TEST_P(KillAndResumeTest, endsByteForByteAsOneUninterruptedRun) {
    std::vector<std::string> args = GetParam().args;
    const std::filesystem::path seeds = dir / "seeds.txt";
    if (std::find(args.begin(), args.end(), "--gbk") != args.end()) {
        test::WriteFileBytes(seeds, Gbk(kSeeds));
    }
    args.insert(args.begin(), {"--service", server.BaseUrl(), "--pause", "0", "--quiet", seeds.string()});
    const auto run = [&](const std::filesystem::path& output, bool resume) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--output", output.string()});
        if (resume) {
            all.emplace_back("--resume");
        }
        return std::make_unique<MineProcess>(all);
    };
    ASSERT_EQ(run(dir / "whole", false)->Wait(), kExitSuccess);
    const std::string whole = test::ReadFileBytes(dir / "whole");
    const std::size_t total = server.Requests().size();
    ASSERT_GT(total, 20U);

    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(GetParam().name)));
    std::size_t kills = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 4 && !finished; ++attempt) {
        const std::size_t asked = server.Requests().size() - total;
        if (asked + 2 > total) {
            break;
        }
        // The resumed run asks at least the requests not yet asked, so this many more are sure to come, and one
        // after them.
        const std::size_t target =
            total + asked + std::uniform_int_distribution<std::size_t>(1, total - asked - 1)(random);
        auto process = run(dir / "resumed", attempt > 0);
        ASSERT_TRUE(server.WaitForRequests(target)) << "attempt " << attempt;
        process->Signal(SIGKILL);
        const int status = process->Wait();
        // The run may have got to its end before the signal came; then there is nothing left to resume.
        ASSERT_TRUE(status == test::SignalledBy(SIGKILL) || status == kExitSuccess) << status;
        finished = status == kExitSuccess;
        kills += finished ? 0 : 1;
    }
    if (!finished) {
        ASSERT_EQ(run(dir / "resumed", true)->Wait(), kExitSuccess);
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "resumed"), whole);
    EXPECT_FALSE(std::filesystem::exists(dir / "resumed.journal"));
    EXPECT_LE(server.Requests().size() - total, total + kills);
}

INSTANTIATE_TEST_SUITE_P(Forms, KillAndResumeTest,
                         testing::Values(KillCase{"txtTwoLevels", {"--depth", "2"}},
                                         KillCase{"csvTwoLevels", {"--format", "csv", "--depth", "2"}},
                                         KillCase{"jsonlAreasRetry",
                                                  {"--format", "jsonl", "--area", "1", "--area", "2", "--retry", "1"}},
                                         KillCase{"gbkUniqueFilters",
                                                  {"--gbk", "--depth", "3", "--unique", "--include", Gbk("甲"),
                                                   "--include", Gbk("壳"), "--exclude", Gbk("甲甲")}}),
                         test::CaseName());

} // namespace
} // namespace morvane
