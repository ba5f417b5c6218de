// The window's side of a job over fake controls that act at once: the control operations in the order the window
// shows them, and where a seed's words go.
#include "mining/cancel_token.h"
#include "mining/mining_job.h"
#include "mining/status_texts.h"
#include "tests/support/fake_controls.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "ui/core/window_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace morvane::ui {
namespace {

using morvane::test::FakeControls;
using morvane::test::QueryValue;
using morvane::test::ReadFileBytes;
using morvane::test::RecordedRequest;
using morvane::test::ScriptedReply;
using morvane::test::ScriptedServer;
using morvane::test::TempDir;
using morvane::test::TwoWordsPerSeed;
using morvane::test::WordsReply;

// 正在挖(
const Text kMining = "\xd5\xfd\xd4\xda\xcd\xda(";

// Answers each seed with the words "<seed>1" and "<seed>2" (ASCII seeds only).
class WindowJobTest : public testing::Test {
protected:
    // Runs one whole job over the fake controls to its end on the test thread.
    bool RunJob() {
        auto cancel = std::make_shared<CancelToken>();
        job.JobStarting(cancel);
        JobContext context{.events = job, .service = service, .pause = FixedPause({}), .cancel = *cancel};
        return MiningJob(context);
    }

    ScriptedServer server;
    FakeControls controls;
    OutputTarget output;
    WindowJob job{controls, output};
    RecommendationService service{server.BaseUrl()};
    TempDir dir;
};

// The seed box and the region are read first; after every line the status and then the total; at the end the
// finished status and Start. A seed's words are one append.
TEST_F(WindowJobTest, controlOperationsComeInTheWindowsOrder) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "a\r\n\r\nb";

    EXPECT_TRUE(RunJob());

    EXPECT_EQ(controls.Operations(),
              (std::vector<std::string>{"readSeeds", "readRegion", "readAreaId", "append:a1\r\na2\r\n",
                                        "status:" + kMining + "33.33333333333%)...", "countResults", "total:2",
                                        "status:" + kMining + "66.66666666667%)...", "countResults", "total:2",
                                        "append:b1\r\nb2\r\n", "status:" + kMining + "100%)...", "countResults",
                                        "total:4", "status:" + Text(kStatusFinished), "enableStart"}));
    EXPECT_EQ(controls.ResultText(), "a1\r\na2\r\nb1\r\nb2\r\n");
}

TEST_F(WindowJobTest, regionSelectionGivesTheAreaIdOfEveryRequest) {
    for (const auto& [selection, areaId] : {std::pair{17, "17"}, {31, "-1"}}) {
        controls.seedText = "a\r\nb\r\n";
        controls.regionSelection = selection;
        const std::size_t before = server.Requests().size();

        RunJob();

        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_EQ(QueryValue(requests[i], "area_id"), areaId);
        }
    }
}

TEST_F(WindowJobTest, emptySeedBoxEndsAtOnceWithoutRequestsOrTotal) {
    output.SetOutputMode(OutputMode::ResultList);

    EXPECT_TRUE(RunJob());

    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(controls.StatusTexts(), std::vector<Text>{Text(kStatusFinished)});
    EXPECT_TRUE(controls.KeywordTotals().empty());
    EXPECT_EQ(controls.StartEnabledCount(), 1);
}

// A seed box of empty lines only asks nothing, but shows every line's progress and total.
TEST_F(WindowJobTest, emptyLinesOnlyShowEveryLinesProgress) {
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "\r\n\r\n";

    EXPECT_TRUE(RunJob());

    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(controls.StatusTexts(),
              (std::vector<Text>{kMining + "50%)...", kMining + "100%)...", Text(kStatusFinished)}));
    EXPECT_EQ(controls.KeywordTotals(), (std::vector<Text>{"0", "0"}));
}

// One append per seed leaves the box as one append per word would: each word and CR LF, in order, duplicates kept.
// A seed that brings nothing appends nothing.
TEST_F(WindowJobTest, aSeedsWordsAreOneAppendOfWholeLines) {
    server.SetHandler([](const RecordedRequest& request) {
        return QueryValue(request, "word") == "none" ? WordsReply({}) : WordsReply({"dup", "x", "dup"});
    });
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "a\r\nnone\r\nb";

    RunJob();

    std::vector<std::string> appends;
    for (const std::string& operation : controls.Operations()) {
        if (operation.starts_with("append:")) {
            appends.push_back(operation);
        }
    }
    EXPECT_EQ(appends, (std::vector<std::string>{"append:dup\r\nx\r\ndup\r\n", "append:dup\r\nx\r\ndup\r\n"}));
    EXPECT_EQ(controls.ResultText(), "dup\r\nx\r\ndup\r\ndup\r\nx\r\ndup\r\n");
    EXPECT_EQ(controls.KeywordTotals(), (std::vector<Text>{"3", "3", "6"}));
}

TEST_F(WindowJobTest, fileOutputAppendsWholeLinesAndLeavesTheBoxEmpty) {
    server.SetHandler([](const RecordedRequest&) { return WordsReply({"\xe4\xb8\xad", "dup"}); });
    const auto path = dir / "words.txt";
    morvane::test::WriteFileBytes(path, "kept\r\n");
    output.SetOutputMode(OutputMode::OutputFile);
    output.SetOutputFilePath(path.string());
    controls.seedText = "a\r\nb";

    RunJob();

    EXPECT_EQ(ReadFileBytes(path), "kept\r\n\xd6\xd0\r\ndup\r\n\xd6\xd0\r\ndup\r\n");
    EXPECT_EQ(controls.ResultText(), "");
    EXPECT_EQ(controls.KeywordTotals(), (std::vector<Text>{"0", "0"}));
}

TEST_F(WindowJobTest, fileThatDoesNotExistLosesTheWordsAndIsNotCreated) {
    server.SetHandler(TwoWordsPerSeed);
    const auto path = dir / "missing.txt";
    output.SetOutputMode(OutputMode::OutputFile);
    output.SetOutputFilePath(path.string());
    controls.seedText = "a";

    EXPECT_TRUE(RunJob());

    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(controls.StatusTexts().back(), Text(kStatusFinished));
}

TEST_F(WindowJobTest, outputModeSwitchedDuringTheJobTakesEffectFromTheNextSeed) {
    const auto path = dir / "words.txt";
    morvane::test::WriteFileBytes(path, "");
    output.SetOutputFilePath(path.string());
    output.SetOutputMode(OutputMode::ResultList);
    server.SetHandler([&](const RecordedRequest& request) {
        if (QueryValue(request, "word") == "b") {
            output.SetOutputMode(OutputMode::OutputFile);
        }
        return TwoWordsPerSeed(request);
    });
    controls.seedText = "a\r\nb";

    RunJob();

    EXPECT_EQ(controls.ResultText(), "a1\r\na2\r\n");
    EXPECT_EQ(ReadFileBytes(path), "b1\r\nb2\r\n");
}

TEST_F(WindowJobTest, outputFileDeletedDuringTheJobLosesTheRestSilently) {
    const auto path = dir / "words.txt";
    morvane::test::WriteFileBytes(path, "");
    output.SetOutputFilePath(path.string());
    output.SetOutputMode(OutputMode::OutputFile);
    std::string fileAfterFirstSeed;
    server.SetHandler([&](const RecordedRequest& request) {
        if (QueryValue(request, "word") == "b") {
            fileAfterFirstSeed = ReadFileBytes(path);
            std::filesystem::remove(path);
        }
        return TwoWordsPerSeed(request);
    });
    controls.seedText = "a\r\nb\r\nc";

    EXPECT_TRUE(RunJob());

    EXPECT_EQ(fileAfterFirstSeed, "a1\r\na2\r\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(server.Requests().size(), 3U);
    EXPECT_EQ(controls.StatusTexts().back(), Text(kStatusFinished));
}

TEST_F(WindowJobTest, noOutputModeWritesNothing) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::NoMode);
    controls.seedText = "a";

    RunJob();

    EXPECT_EQ(controls.ResultText(), "");
    EXPECT_EQ(controls.KeywordTotals(), std::vector<Text>{"0"});
}

TEST_F(WindowJobTest, laterEditsOfTheSeedBoxDoNotReachARunningJob) {
    server.SetHandler([&](const RecordedRequest& request) {
        controls.SetSeedText("changed");
        return TwoWordsPerSeed(request);
    });
    controls.seedText = "a\r\nb";

    RunJob();

    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(QueryValue(server.Requests()[1], "word"), "b");
}

// Memory that ran out while a reply was read is the program's fatal error; the job goes on only until it is ended.
TEST_F(WindowJobTest, memoryThatRanOutInAReplyIsTheFatalError) {
    auto cancel = std::make_shared<CancelToken>();
    job.JobStarting(cancel);

    job.SeedAsked("a", QueryReport{.outcome = QueryOutcome::TimedOut});
    EXPECT_EQ(controls.AllocationFailures(), 0);
    job.SeedAsked("a", QueryReport{.outcome = QueryOutcome::OutOfMemory});
    EXPECT_EQ(controls.AllocationFailures(), 1);
}

} // namespace
} // namespace morvane::ui
