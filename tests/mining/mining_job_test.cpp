#include "mining/mining_job.h"
#include "tests/support/fake_controls.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <new>

namespace morvane {
namespace {

using test::FakeControls;
using test::ReadFileBytes;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;
using test::WordsReply;

constexpr std::chrono::milliseconds kNoPause{0};

// The word= value of a recorded recommendation request.
std::string SeedOf(const RecordedRequest& request) {
    const auto begin = request.target.find("&word=") + 6;
    return request.target.substr(begin, request.target.find("&ie=") - begin);
}

// Answers each seed with the words "<seed>1" and "<seed>2" (ASCII seeds only).
ScriptedReply TwoWordsPerSeed(const RecordedRequest& request) {
    const std::string seed = SeedOf(request);
    return WordsReply({seed + "1", seed + "2"});
}

class MiningJobTest : public testing::Test {
protected:
    // Runs one whole job to its end on the test thread.
    bool RunJob(std::chrono::milliseconds pause = kNoPause) {
        CancelToken cancel;
        JobContext context{controls, &output, service, pause, cancel};
        return MiningJob(context);
    }

    ScriptedServer server;
    FakeControls controls;
    OutputTarget output;
    RecommendationService service{server.BaseUrl()};
    TempDir dir;
};

TEST_F(MiningJobTest, progressCountsEveryLineAndQueriesOnlyNonEmptyOnes) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "a\r\n\r\nb";

    EXPECT_TRUE(RunJob());

    EXPECT_EQ(controls.StatusTexts(), (std::vector<Text>{"\xd5\xfd\xd4\xda\xcd\xda(33.33333333333%)...",
                                                         "\xd5\xfd\xd4\xda\xcd\xda(66.66666666667%)...",
                                                         "\xd5\xfd\xd4\xda\xcd\xda(100%)...", Text(kStatusFinished)}));
    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(SeedOf(server.Requests()[0]), "a");
    EXPECT_EQ(SeedOf(server.Requests()[1]), "b");
    EXPECT_EQ(controls.KeywordTotals(), (std::vector<Text>{"2", "2", "4"}));
    EXPECT_EQ(controls.ResultText(), "a1\r\na2\r\nb1\r\nb2\r\n");
    EXPECT_EQ(controls.StartEnabledCount(), 1);
    EXPECT_EQ(controls.Progress(), (std::vector<std::string>{"0/3 a: a1,a2", "1/3 :", "2/3 b: b1,b2"}));
}

// A seed's progress comes once its words have been emitted and before its status text.
TEST_F(MiningJobTest, seedProgressComesBetweenTheWordsAndTheStatus) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "a";

    RunJob();

    const std::vector<std::string> operations = controls.Operations();
    auto next = operations.begin();
    for (const std::string_view expected :
         {"append:a2\r\n", "seedDone:0/1 a: a1,a2", "status:\xd5\xfd\xd4\xda\xcd\xda(100%)..."}) {
        next = std::find(next, operations.end(), expected);
        ASSERT_NE(next, operations.end()) << expected << " missing or out of order";
    }
}

TEST_F(MiningJobTest, regionSelectionGivesTheAreaIdOfEveryRequest) {
    controls.seedText = "a\r\nb\r\n";
    controls.regionSelection = 17;

    RunJob();

    ASSERT_EQ(server.Requests().size(), 2U);
    for (const RecordedRequest& request : server.Requests()) {
        EXPECT_NE(request.target.find("?area_id=17&word="), std::string::npos) << request.target;
    }
}

TEST_F(MiningJobTest, regionOutsideTheListSendsMinusOne) {
    controls.seedText = "a";
    controls.regionSelection = 31;

    RunJob();

    ASSERT_EQ(server.Requests().size(), 1U);
    EXPECT_NE(server.Requests()[0].target.find("?area_id=-1&word=a&"), std::string::npos);
}

TEST_F(MiningJobTest, emptySeedBoxEndsAtOnceWithoutRequestsOrTotal) {
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "";

    EXPECT_TRUE(RunJob());

    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(controls.StatusTexts(), std::vector<Text>{Text(kStatusFinished)});
    EXPECT_TRUE(controls.KeywordTotals().empty());
    EXPECT_EQ(controls.StartEnabledCount(), 1);
}

TEST_F(MiningJobTest, seedOfBlanksIsSentAndDuplicatesAreKept) {
    server.SetHandler([](const RecordedRequest&) { return WordsReply({"dup"}); });
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "  \r\nx\r\n";

    RunJob();

    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(SeedOf(server.Requests()[0]), "%20%20");
    EXPECT_EQ(controls.ResultText(), "dup\r\ndup\r\n");
    EXPECT_EQ(controls.KeywordTotals().back(), "2");
}

TEST_F(MiningJobTest, fileOutputAppendsWholeLinesAndLeavesTheBoxEmpty) {
    server.SetHandler([](const RecordedRequest&) { return WordsReply({"\xe4\xb8\xad", "dup"}); });
    const auto path = dir / "words.txt";
    test::WriteFileBytes(path, "kept\r\n");
    output.SetOutputMode(OutputMode::OutputFile);
    output.SetOutputFilePath(path.string());
    controls.seedText = "a\r\nb";

    RunJob();

    EXPECT_EQ(ReadFileBytes(path), "kept\r\n\xd6\xd0\r\ndup\r\n\xd6\xd0\r\ndup\r\n");
    EXPECT_EQ(controls.ResultText(), "");
    EXPECT_EQ(controls.KeywordTotals(), (std::vector<Text>{"0", "0"}));
}

TEST_F(MiningJobTest, fileThatDoesNotExistLosesTheWordsAndIsNotCreated) {
    server.SetHandler(TwoWordsPerSeed);
    const auto path = dir / "missing.txt";
    output.SetOutputMode(OutputMode::OutputFile);
    output.SetOutputFilePath(path.string());
    controls.seedText = "a";

    EXPECT_TRUE(RunJob());

    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(controls.StatusTexts().back(), Text(kStatusFinished));
}

TEST_F(MiningJobTest, outputModeSwitchedDuringTheJobTakesEffectFromTheNextSeed) {
    const auto path = dir / "words.txt";
    test::WriteFileBytes(path, "");
    output.SetOutputFilePath(path.string());
    output.SetOutputMode(OutputMode::ResultList);
    server.SetHandler([&](const RecordedRequest& request) {
        if (SeedOf(request) == "b") {
            output.SetOutputMode(OutputMode::OutputFile);
        }
        return TwoWordsPerSeed(request);
    });
    controls.seedText = "a\r\nb";

    RunJob();

    EXPECT_EQ(controls.ResultText(), "a1\r\na2\r\n");
    EXPECT_EQ(ReadFileBytes(path), "b1\r\nb2\r\n");
}

TEST_F(MiningJobTest, outputFileDeletedDuringTheJobLosesTheRestSilently) {
    const auto path = dir / "words.txt";
    test::WriteFileBytes(path, "");
    output.SetOutputFilePath(path.string());
    output.SetOutputMode(OutputMode::OutputFile);
    std::string fileAfterFirstSeed;
    server.SetHandler([&](const RecordedRequest& request) {
        if (SeedOf(request) == "b") {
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

TEST_F(MiningJobTest, everySeedIsReportedWithItsOutcomeAndTheJobGoesOn) {
    std::string closedBase;
    {
        const ScriptedServer closed;
        closedBase = closed.BaseUrl();
    }
    const RecommendationService unreachable(closedBase);
    controls.seedText = "a\r\n\r\nb";
    CancelToken cancel;
    JobContext context{controls, &output, unreachable, kNoPause, cancel};

    EXPECT_TRUE(MiningJob(context));

    ASSERT_EQ(controls.Reports().size(), 2U);
    EXPECT_EQ(controls.Reports()[0].first, "a");
    EXPECT_EQ(controls.Reports()[0].second.outcome, QueryOutcome::NoReply);
    EXPECT_EQ(controls.Reports()[1].first, "b");
    EXPECT_EQ(controls.Reports()[1].second.outcome, QueryOutcome::NoReply);
    EXPECT_EQ(controls.StatusTexts().back(), Text(kStatusFinished));

    // An error page is a reply, but no recommendation; the next seed is asked all the same.
    server.SetHandler([](const RecordedRequest& request) {
        return SeedOf(request) == "a" ? ScriptedReply{.status = 404, .body = "<html>not here</html>"}
                                      : TwoWordsPerSeed(request);
    });
    output.SetOutputMode(OutputMode::ResultList);
    FakeControls answeredControls;
    answeredControls.seedText = "a\r\nb";
    JobContext answeredContext{answeredControls, &output, service, kNoPause, cancel};
    EXPECT_TRUE(MiningJob(answeredContext));
    ASSERT_EQ(answeredControls.Reports().size(), 2U);
    EXPECT_EQ(answeredControls.Reports()[0].second.outcome, QueryOutcome::ErrorStatus);
    EXPECT_EQ(answeredControls.Reports()[0].second.httpStatus, 404);
    EXPECT_EQ(answeredControls.Reports()[1].second.outcome, QueryOutcome::Recommendation);
    EXPECT_EQ(answeredControls.ResultText(), "b1\r\nb2\r\n");
}

TEST_F(MiningJobTest, requestThatTimesOutIsReportedAndTheJobGoesOn) {
    server.SetHandler([](const RecordedRequest& request) {
        return SeedOf(request) == "a" ? ScriptedReply{.kind = ScriptedReply::Kind::Silent} : TwoWordsPerSeed(request);
    });
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "a\r\nb";
    const RecommendationService impatient(server.BaseUrl(), std::chrono::milliseconds(100));
    CancelToken cancel;
    JobContext context{controls, &output, impatient, kNoPause, cancel};

    EXPECT_TRUE(MiningJob(context));

    ASSERT_EQ(controls.Reports().size(), 2U);
    EXPECT_EQ(controls.Reports()[0].second.outcome, QueryOutcome::TimedOut);
    EXPECT_EQ(controls.Reports()[1].second.outcome, QueryOutcome::Recommendation);
    EXPECT_EQ(controls.ResultText(), "b1\r\nb2\r\n");
}

TEST_F(MiningJobTest, unknownOutputModeWritesNothing) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::NoMode);
    controls.seedText = "a";

    RunJob();

    EXPECT_EQ(controls.ResultText(), "");
    EXPECT_EQ(controls.KeywordTotals(), std::vector<Text>{"0"});
}

TEST_F(MiningJobTest, laterEditsOfTheSeedBoxDoNotReachARunningJob) {
    server.SetHandler([&](const RecordedRequest& request) {
        controls.SetSeedText("changed");
        return TwoWordsPerSeed(request);
    });
    controls.seedText = "a\r\nb";

    RunJob();

    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(SeedOf(server.Requests()[1]), "b");
}

class MiningWorkerTest : public MiningJobTest {
protected:
    MiningWorker worker{controls, output, service, kNoPause};
};

TEST_F(MiningWorkerTest, endMiningJobReachesThePause) {
    MiningWorker slow{controls, output, service, std::chrono::hours(1)};
    controls.seedText = "a\r\nb";

    ASSERT_TRUE(slow.Start());
    // seeds, region, area id, report, progress, status, total: now pausing
    ASSERT_TRUE(controls.WaitForOperations(7));
    slow.EndMiningJob();

    EXPECT_EQ(server.Requests().size(), 1U);
    EXPECT_EQ(controls.StatusTexts().size(), 1U);
}

// A front end whose operations wait for a busy GUI thread must still let the job end at once.
class BusyFrontEnd : public FakeControls {
public:
    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override { m_cancel = cancel; }
    void SetStatusText(const Text& text) override {
        m_waiting.store(true);
        m_waiting.notify_all();
        // Stands for a GUI thread that never gets round to the operation until the job is cancelled.
        while (!m_cancel->IsCancelled()) {
            m_cancel->Sleep(std::chrono::hours(1));
        }
        (void)text; // dropped: the job was cancelled before the operation ran
    }
    void WaitUntilWaiting() const { m_waiting.wait(false); }

private:
    std::shared_ptr<CancelToken> m_cancel;
    std::atomic<bool> m_waiting{false};
};

TEST_F(MiningJobTest, endMiningJobReachesAControlOperationWaitingForTheFrontEnd) {
    BusyFrontEnd busy;
    busy.seedText = "a";
    MiningWorker worker(busy, output, service, kNoPause);

    ASSERT_TRUE(worker.Start());
    busy.WaitUntilWaiting();
    worker.EndMiningJob();

    EXPECT_EQ(busy.StartEnabledCount(), 0);
}

// A job that runs out of memory is unwound and handed to the front end instead of ending the process.
class OutOfMemoryFrontEnd : public FakeControls {
public:
    void SetStatusText(const Text& text) override {
        FakeControls::SetStatusText(text);
        throw std::bad_alloc();
    }
    void AllocationFailed() override { ++allocationFailures; }

    std::atomic<int> allocationFailures{0};
};

TEST_F(MiningJobTest, jobThatRunsOutOfMemoryIsHandedToTheFrontEnd) {
    OutOfMemoryFrontEnd frontEnd;
    frontEnd.seedText = "a\r\nb";
    MiningWorker worker(frontEnd, output, service, kNoPause);

    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Wait());

    EXPECT_EQ(frontEnd.allocationFailures.load(), 1);
    EXPECT_EQ(server.Requests().size(), 1U); // the second seed was never asked
    EXPECT_EQ(frontEnd.StartEnabledCount(), 0);
}

TEST_F(MiningWorkerTest, endMiningJobWithNoJobDoesNothing) {
    worker.EndMiningJob();
    worker.EndMiningJob();
    EXPECT_TRUE(controls.Operations().empty());
}

TEST_F(MiningWorkerTest, jobThatRunsToItsEndReportsCompletion) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::ResultList);
    controls.seedText = "a";

    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Wait());
    EXPECT_EQ(controls.ResultText(), "a1\r\na2\r\n");
}

} // namespace
} // namespace morvane
