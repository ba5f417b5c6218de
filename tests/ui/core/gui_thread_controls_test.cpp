// The one thread boundary between a job and the GUI thread, with a thread of the test's own as the GUI thread: the
// order of the operations, the end of the waiting when the job is cancelled, and no operation of an ended job
// taking effect, also when it was left queued behind a busy GUI thread.
#include "mining/cancel_token.h"
#include "mining/mining_job.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/core/recording_window.h"
#include "ui/core/gui_thread_controls.h"
#include "ui/core/window_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace morvane::ui {
namespace {

using morvane::test::QueryValue;
using morvane::test::ReadFileBytes;
using morvane::test::RecordedRequest;
using morvane::test::ScriptedReply;
using morvane::test::ScriptedServer;
using morvane::test::TempDir;
using morvane::test::TwoWordsPerSeed;
using morvane::test::WordsReply;
using test::RecordingToolkit;
using test::RecordingWindow;

constexpr std::chrono::milliseconds kNoPause{0};

// Answers each seed with the words "<seed>1" and "<seed>2".
class GuiThreadControlsTest : public testing::Test {
protected:
    // Ends the job on the GUI thread, as Stop does, and from then on counts every operation as a stray one.
    void EndOnGuiThread(MiningWorker& job) {
        toolkit.gui.Run([&] {
            job.EndMiningJob();
            window.Seal();
        });
    }

    ScriptedServer server;
    RecordingToolkit toolkit;
    RecordingWindow& window = toolkit.window;
    GuiThreadControls controls{window, toolkit};
    OutputTarget output;
    WindowJob windowJob{controls, output};
    MiningWorker worker{windowJob, RecommendationService(server.BaseUrl()), FixedPause(kNoPause)};
};

TEST_F(GuiThreadControlsTest, operationsRunOnTheGuiThreadInOrderWhileTheWorkerWaits) {
    auto cancel = std::make_shared<CancelToken>();
    controls.JobStarting(cancel);
    window.TypeSeeds("a\r\nb");
    Text seeds;
    std::size_t lines = 0;
    std::thread job([&] {
        seeds = controls.ReadSeedText();
        controls.SetStatusText("\xb2\xe2"); // 测
        controls.AppendResultText("x\r\n");
        controls.AppendResultText("y\r\n");
        lines = controls.CountResultLines();
        controls.SetKeywordTotal(std::to_string(lines));
        controls.EnableStart();
    });
    job.join(); // every operation has run: the worker waited for each

    EXPECT_EQ(seeds, "a\r\nb");
    EXPECT_EQ(lines, 2U);
    EXPECT_EQ(window.Operations(), (std::vector<std::string>{"readSeeds", "status:\xb2\xe2", "append:x\r\n",
                                                             "append:y\r\n", "countResults", "total:2", "start:on"}));
    EXPECT_EQ(window.OffThreadOperations(), 0);
}

// The GUI thread here never gets round to the operation before the cancel: cancelling must free the worker all the
// same, and the operation must not run afterwards, not even once a later job has started.
TEST_F(GuiThreadControlsTest, cancelledJobStopsWaitingAndItsQueuedOperationNeverRuns) {
    toolkit.gui.Hold();
    auto first = std::make_shared<CancelToken>();
    controls.JobStarting(first);
    std::atomic<bool> returned{false};
    std::thread job([&] {
        controls.SetStatusText("stale");
        controls.AppendResultText("stale\r\n");
        returned.store(true);
    });
    ASSERT_TRUE(toolkit.gui.WaitForQueued(1));
    first->Cancel();
    job.join(); // does not hang: the worker stopped waiting
    EXPECT_TRUE(returned.load());

    controls.JobStarting(std::make_shared<CancelToken>());
    toolkit.gui.Release();
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(toolkit.gui.TasksRun(), 1U); // the one queued, dropped when its turn came
    EXPECT_TRUE(window.Operations().empty());
}

TEST_F(GuiThreadControlsTest, operationsOfACancelledJobGiveDefaultsAtOnce) {
    auto cancel = std::make_shared<CancelToken>();
    cancel->Cancel();
    controls.JobStarting(cancel);
    window.TypeSeeds("a");
    toolkit.gui.Hold(); // a wait would never end: a default result proves none happened
    EXPECT_TRUE(controls.ReadSeedText().empty());
    EXPECT_EQ(controls.CountResultLines(), 0U);
    EXPECT_EQ(controls.ReadRegionSelection(), 0);
    toolkit.gui.Release();
    ASSERT_TRUE(toolkit.gui.Drain());
    EXPECT_EQ(toolkit.gui.TasksRun(), 0U);
}

// The job waits for one trip to the GUI thread per seed, not per word: a seed's words are one append there.
TEST_F(GuiThreadControlsTest, aSeedsWordsReachTheWindowInOneOperation) {
    server.SetHandler([](const RecordedRequest& request) {
        const std::string seed = QueryValue(request, "word");
        return WordsReply({seed + "1", seed + "2", seed + "1"});
    });
    output.SetOutputMode(OutputMode::ResultList);
    window.TypeSeeds("a\r\nb");

    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Wait());
    ASSERT_TRUE(toolkit.gui.Drain());

    // the seed box, the region and its area id; per seed the append, the status, the count and the total; the end
    const std::vector<std::string> operations = window.Operations();
    EXPECT_EQ(operations.size(), 3U + 2 * 4 + 2);
    EXPECT_EQ(toolkit.gui.TasksRun(), operations.size());
    EXPECT_EQ(operations[3], "append:a1\r\na2\r\na1\r\n");
    EXPECT_EQ(operations[7], "append:b1\r\nb2\r\nb1\r\n");
    EXPECT_EQ(window.ResultText(), "a1\r\na2\r\na1\r\nb1\r\nb2\r\nb1\r\n");
    EXPECT_EQ(window.KeywordTotal(), "6");
    EXPECT_EQ(window.OffThreadOperations(), 0);
}

TEST_F(GuiThreadControlsTest, endMiningJobWhileTheServerIsSilentStopsEverything) {
    server.AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    output.SetOutputMode(OutputMode::ResultList);
    window.TypeSeeds("a\r\nb");

    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(server.WaitForRequests(1));
    EndOnGuiThread(worker);
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(server.Requests().size(), 1U);
    EXPECT_TRUE(window.StatusTexts().empty());
    EXPECT_FALSE(worker.Wait());
    EXPECT_EQ(window.StrayOperations(), 0);
}

// Stop comes in while the GUI thread has an operation of the job queued: EndMiningJob does not wait for it, and the
// operation is dropped when its turn comes.
TEST_F(GuiThreadControlsTest, operationLeftQueuedByAnEndedJobIsDropped) {
    server.SetHandler(TwoWordsPerSeed);
    output.SetOutputMode(OutputMode::ResultList);
    window.TypeSeeds("a");
    toolkit.gui.Hold();
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(toolkit.gui.WaitForQueued(1)); // the job waits for its seed box to be read

    EndOnGuiThread(worker);
    toolkit.gui.Release();
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(window.StrayOperations(), 0);
    EXPECT_EQ(toolkit.gui.TasksRun(), 1U);
    EXPECT_TRUE(window.Operations().empty());
    EXPECT_TRUE(server.Requests().empty());
}

// Starts and ends jobs at random moments against replies of every kind, with the GUI thread now and then busy at
// the stop; after each EndMiningJob nothing of that job may happen, and the output file must hold whole lines only.
TEST_F(GuiThreadControlsTest, startStopCyclesAtRandomMomentsLeaveNoStrayEffects) {
    TempDir dir;
    std::mt19937 random(20261211); // fixed seed: a failure can be replayed
    std::atomic<int> replyKind{0};
    server.SetHandler([&](const RecordedRequest& request) {
        switch (replyKind.load()) {
        case 0:
            return TwoWordsPerSeed(request);
        case 1:
            return ScriptedReply{.kind = ScriptedReply::Kind::Silent};
        default:
            ScriptedReply drip = TwoWordsPerSeed(request);
            drip.kind = ScriptedReply::Kind::Drip;
            drip.dripInterval = std::chrono::milliseconds(0);
            return drip;
        }
    });
    const auto path = dir / "words.txt";
    output.SetOutputFilePath(path.string());

    for (int cycle = 0; cycle < 200; ++cycle) {
        RecordingToolkit cycleToolkit;
        RecordingWindow& cycleWindow = cycleToolkit.window;
        GuiThreadControls cycleControls(cycleWindow, cycleToolkit);
        WindowJob cycleJob(cycleControls, output);
        cycleWindow.TypeSeeds("a\r\n\r\nb\r\nc");
        cycleToolkit.gui.Run([&] { cycleWindow.EnableStart(false); }); // as Start leaves it
        morvane::test::WriteFileBytes(path, "");
        output.SetOutputMode(cycle % 2 == 0 ? OutputMode::ResultList : OutputMode::OutputFile);
        const int kind = static_cast<int>(random() % 3);
        replyKind.store(kind);
        MiningWorker cycleWorker(cycleJob, RecommendationService(server.BaseUrl()),
                                 FixedPause(std::chrono::milliseconds(random() % 2)));
        const std::size_t requestsBefore = server.Requests().size();

        ASSERT_TRUE(cycleWorker.Start());
        // The moment to stop: after a random number of the job's own steps. A silent server holds the job after
        // its first three reads, so there the moment is at most "the request has arrived".
        const auto steps = [&cycleWindow](std::size_t count) {
            return [&cycleWindow, count] {
                return cycleWindow.Operations().size() >= 1 + count || cycleWindow.StartEnabled();
            };
        };
        if (kind == 1) {
            const auto moment = random() % 5;
            if (moment < 4) {
                cycleWindow.WaitUntil(steps(moment));
            } else {
                server.WaitForRequests(requestsBefore + 1);
            }
        } else {
            cycleWindow.WaitUntil(steps(random() % 16));
        }
        // Now and then the GUI thread is busy at the stop, with an operation of the job left in its queue.
        if (random() % 4 == 0) {
            cycleToolkit.gui.Hold();
        }
        cycleToolkit.gui.Run([&] {
            cycleWorker.EndMiningJob();
            cycleWindow.Seal();
        });
        cycleToolkit.gui.Release();
        ASSERT_TRUE(cycleToolkit.gui.Drain()) << "cycle " << cycle;
        server.DropOpenConnections();

        ASSERT_EQ(cycleWindow.StrayOperations(), 0) << "cycle " << cycle;
        ASSERT_EQ(cycleWindow.OffThreadOperations(), 0) << "cycle " << cycle;
        const std::string file = ReadFileBytes(path);
        ASSERT_TRUE(file.empty() || file.ends_with("\r\n")) << "cycle " << cycle;
        const std::string box = cycleWindow.ResultText();
        ASSERT_TRUE(box.empty() || box.ends_with("\r\n")) << "cycle " << cycle;
    }
}

} // namespace
} // namespace morvane::ui
