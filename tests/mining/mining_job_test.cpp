#include "mining/mining_job.h"
#include "tests/support/recording_events.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>

namespace morvane {
namespace {

using test::RecordedRequest;
using test::RecordingEvents;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TwoWordsPerSeed;
using test::WordsReply;

constexpr std::chrono::milliseconds kNoPause{0};

// The word= value of a recorded recommendation request.
std::string SeedOf(const RecordedRequest& request) {
    const auto begin = request.target.find("&word=") + 6;
    return request.target.substr(begin, request.target.find("&ie=") - begin);
}

class MiningJobTest : public testing::Test {
protected:
    // Runs one whole job to its end on the test thread.
    bool RunJob(PausePolicy pause = FixedPause(kNoPause)) {
        CancelToken cancel;
        JobContext context{.events = events, .service = service, .pause = std::move(pause), .cancel = cancel};
        return MiningJob(context);
    }

    ScriptedServer server;
    RecordingEvents events;
    RecommendationService service{server.BaseUrl()};
};

// The events of every seed line come in one order: the request's outcome and words for a line that is not empty,
// then the line done with its counter; the input is taken once, first, and the end comes last.
TEST_F(MiningJobTest, everyLineIsReportedInOrderAndOnlyNonEmptyOnesAreAsked) {
    server.SetHandler(TwoWordsPerSeed);
    events.input.seeds = {"a", "", "b"};

    EXPECT_TRUE(RunJob());

    EXPECT_EQ(events.Events(), (std::vector<std::string>{"input", "asked:a", "words:a:a1,a2", "line:1/3 a", "line:2/3 ",
                                                         "asked:b", "words:b:b1,b2", "line:3/3 b", "finished"}));
    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(SeedOf(server.Requests()[0]), "a");
    EXPECT_EQ(SeedOf(server.Requests()[1]), "b");
}

TEST_F(MiningJobTest, emptyInputEndsAtOnceWithoutRequestsOrLines) {
    EXPECT_TRUE(RunJob());

    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"input", "finished"}));
}

// Empty lines are not asked, but each is a line done and takes its pause, also when no line is asked at all.
TEST_F(MiningJobTest, emptyLinesOnlyShowEveryLineAndTakeEveryPause) {
    events.input.seeds = {"", ""};
    std::vector<std::string> pauses;
    const PausePolicy pause = [&](const LineProgress& line) {
        pauses.push_back(std::to_string(line.counter) + "/" + std::to_string(line.total));
        return kNoPause;
    };

    EXPECT_TRUE(RunJob(pause));

    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"input", "line:1/2 ", "line:2/2 ", "finished"}));
    EXPECT_EQ(pauses, (std::vector<std::string>{"1/2", "2/2"}));
}

TEST_F(MiningJobTest, areaIdGoesWithEveryRequest) {
    for (const int areaId : {17, -1}) {
        RecordingEvents areaEvents;
        areaEvents.input = {.seeds = {"a", "b"}, .areaId = areaId};
        CancelToken cancel;
        JobContext context{.events = areaEvents, .service = service, .pause = FixedPause(kNoPause), .cancel = cancel};
        const std::size_t before = server.Requests().size();

        MiningJob(context);

        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_NE(requests[i].target.find("?area_id=" + std::to_string(areaId) + "&word="), std::string::npos)
                << requests[i].target;
        }
    }
}

TEST_F(MiningJobTest, seedOfBlanksIsSentAndDuplicatesAreKept) {
    server.SetHandler([](const RecordedRequest&) { return WordsReply({"dup", "x", "dup"}); });
    events.input.seeds = {"  ", "x"};

    RunJob();

    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(SeedOf(server.Requests()[0]), "%20%20");
    EXPECT_EQ(events.Words(), "dup\r\nx\r\ndup\r\ndup\r\nx\r\ndup\r\n");
}

TEST_F(MiningJobTest, everySeedIsReportedWithItsOutcomeAndTheJobGoesOn) {
    std::string closedBase;
    {
        const ScriptedServer closed;
        closedBase = closed.BaseUrl();
    }
    const RecommendationService unreachable(closedBase);
    events.input.seeds = {"a", "", "b"};
    CancelToken cancel;
    JobContext context{.events = events, .service = unreachable, .pause = FixedPause(kNoPause), .cancel = cancel};

    EXPECT_TRUE(MiningJob(context));

    ASSERT_EQ(events.Reports().size(), 2U);
    EXPECT_EQ(events.Reports()[0].first, "a");
    EXPECT_EQ(events.Reports()[0].second.outcome, QueryOutcome::NoReply);
    EXPECT_EQ(events.Reports()[1].first, "b");
    EXPECT_EQ(events.Reports()[1].second.outcome, QueryOutcome::NoReply);
    EXPECT_EQ(events.Events().back(), "finished");

    // An error page is a reply, but no recommendation; the next seed is asked all the same.
    server.SetHandler([](const RecordedRequest& request) {
        return SeedOf(request) == "a" ? ScriptedReply{.status = 404, .body = "<html>not here</html>"}
                                      : TwoWordsPerSeed(request);
    });
    RecordingEvents answered;
    answered.input.seeds = {"a", "b"};
    JobContext answeredContext{.events = answered, .service = service, .pause = FixedPause(kNoPause), .cancel = cancel};
    EXPECT_TRUE(MiningJob(answeredContext));
    ASSERT_EQ(answered.Reports().size(), 2U);
    EXPECT_EQ(answered.Reports()[0].second.outcome, QueryOutcome::ErrorStatus);
    EXPECT_EQ(answered.Reports()[0].second.httpStatus, 404);
    EXPECT_EQ(answered.Reports()[1].second.outcome, QueryOutcome::Recommendation);
    EXPECT_EQ(answered.Words(), "b1\r\nb2\r\n");
}

TEST_F(MiningJobTest, requestThatTimesOutIsReportedAndTheJobGoesOn) {
    server.SetHandler([](const RecordedRequest& request) {
        return SeedOf(request) == "a" ? ScriptedReply{.kind = ScriptedReply::Kind::Silent} : TwoWordsPerSeed(request);
    });
    events.input.seeds = {"a", "b"};
    const RecommendationService impatient(server.BaseUrl(), std::chrono::milliseconds(100));
    CancelToken cancel;
    JobContext context{.events = events, .service = impatient, .pause = FixedPause(kNoPause), .cancel = cancel};

    EXPECT_TRUE(MiningJob(context));

    ASSERT_EQ(events.Reports().size(), 2U);
    EXPECT_EQ(events.Reports()[0].second.outcome, QueryOutcome::TimedOut);
    EXPECT_EQ(events.Reports()[1].second.outcome, QueryOutcome::Recommendation);
    EXPECT_EQ(events.Words(), "b1\r\nb2\r\n");
}

class MiningWorkerTest : public MiningJobTest {
protected:
    MiningWorker worker{events, service, FixedPause(kNoPause)};
};

// The policy's wait is the job's pause: a stop ends it at once, and nothing of the job happens afterwards.
TEST_F(MiningWorkerTest, endMiningJobReachesThePause) {
    MiningWorker slow{events, service,
                      [](const LineProgress&) { return std::chrono::milliseconds(std::chrono::hours(1)); }};
    events.input.seeds = {"a", "b"};

    ASSERT_TRUE(slow.Start());
    ASSERT_TRUE(events.WaitForEvents(4)); // input, asked, words, line: now pausing
    slow.EndMiningJob();
    events.Seal();

    EXPECT_EQ(server.Requests().size(), 1U);
    EXPECT_EQ(events.StrayEvents(), 0);
    EXPECT_EQ(events.Events().back(), "line:1/2 a");
}

// A front end whose events wait for a busy GUI thread must still let the job end at once.
class BusyFrontEnd : public RecordingEvents {
public:
    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override { m_cancel = cancel; }
    void LineDone(const LineProgress& /*line*/) override {
        m_waiting.store(true);
        m_waiting.notify_all();
        // Stands for a GUI thread that never gets round to the event until the job is cancelled.
        while (!m_cancel->IsCancelled()) {
            m_cancel->Sleep(std::chrono::hours(1));
        }
    }
    void WaitUntilWaiting() const { m_waiting.wait(false); }

private:
    std::shared_ptr<CancelToken> m_cancel;
    std::atomic<bool> m_waiting{false};
};

TEST_F(MiningJobTest, endMiningJobReachesAFrontEndThatKeepsTheJobWaiting) {
    BusyFrontEnd busy;
    busy.input.seeds = {"a"};
    MiningWorker worker(busy, service, FixedPause(kNoPause));

    ASSERT_TRUE(worker.Start());
    busy.WaitUntilWaiting();
    worker.EndMiningJob();

    EXPECT_FALSE(worker.Wait());
    EXPECT_NE(busy.Events().back(), "finished");
}

// A job that runs out of memory is unwound and handed to the front end instead of ending the process.
class OutOfMemoryFrontEnd : public RecordingEvents {
public:
    void LineDone(const LineProgress& line) override {
        RecordingEvents::LineDone(line);
        throw std::bad_alloc();
    }
};

TEST_F(MiningJobTest, jobThatRunsOutOfMemoryIsHandedToTheFrontEnd) {
    OutOfMemoryFrontEnd frontEnd;
    frontEnd.input.seeds = {"a", "b"};
    MiningWorker worker(frontEnd, service, FixedPause(kNoPause));

    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Wait());

    EXPECT_EQ(frontEnd.Events().back(), "allocationFailed");
    EXPECT_EQ(server.Requests().size(), 1U); // the second seed was never asked
}

TEST_F(MiningWorkerTest, endMiningJobWithNoJobDoesNothing) {
    worker.EndMiningJob();
    worker.EndMiningJob();
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(MiningWorkerTest, jobThatRunsToItsEndReportsCompletion) {
    server.SetHandler(TwoWordsPerSeed);
    events.input.seeds = {"a"};

    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Wait());
    EXPECT_EQ(events.Words(), "a1\r\na2\r\n");
}

} // namespace
} // namespace morvane
