// The six commands over the recording window, with no toolkit: each command runs on the test's GUI thread, as a
// click would, and the job's control operations come to that thread through the real boundary.
#include "mining/status_texts.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/core/recording_window.h"
#include "ui/core/commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace morvane::ui {
namespace {

using morvane::test::QueryValue;
using morvane::test::ReadFileBytes;
using morvane::test::RecordedRequest;
using morvane::test::ScriptedReply;
using morvane::test::ScriptedServer;
using morvane::test::TempDir;
using morvane::test::TwoWordsPerSeed;
using test::RecordingToolkit;

const Text kShouJi = "\xca\xd6\xbb\xfa"; // 手机

// Answers each seed with the words "<seed>1" and "<seed>2".
Text Mining(const char* percent) {
    // Builds the status shown while mining by putting the percent text between the shared prefix
    // and suffix, so Mining("50") is the text a job sets halfway through two seed lines.
    return Text(kStatusMiningPrefix) + percent + Text(kStatusMiningSuffix);
}

// The fixture's destructor body runs before any member is destroyed, so the job it ends can still
// reach the server, window and state; commands is declared last and so is destroyed first.
class CommandsTest : public testing::Test {
public:
    CommandsTest(const CommandsTest&) = delete;
    CommandsTest& operator=(const CommandsTest&) = delete;

protected:
    CommandsTest() {
        // Every test starts with two words per seed; tests that need a held or silent reply
        // replace the handler before Start.
        server.SetHandler(TwoWordsPerSeed);
        // Result-list output unless a test chooses the file, so words go to the result box by
        // default.
        state.output.SetOutputMode(OutputMode::ResultList);
        // The temporary folder is the program folder, which the save dialog opens in.
        state.programFolder = dir.Path().string();
    }
    ~CommandsTest() override {
        // Ends a job that is still running, on the GUI thread as Stop would, so no worker outlives
        // the objects it uses.
        Click([this] { commands.EndMiningJob(); });
    }

    // Runs command on the GUI thread, as a click does.
    void Click(const std::function<void()>& command) { toolkit.gui.Run(command); }
    void Start() {
        Click([this] { commands.Start(); });
    }
    void Stop() {
        Click([this] { commands.Stop(); });
    }
    void ChooseOutput(bool toFile) {
        // The check box is set before the command because ChooseOutput reads it; in result-list
        // mode no dialog opens.
        window.CheckOutputToFile(toFile);
        Click([this] { commands.ChooseOutput(); });
    }
    // Start in file output, choosing path in the save-file dialog.
    void StartIntoFile(const std::filesystem::path& path) {
        ChooseOutput(true);
        // The dialog's answer is queued before Start, which opens the save dialog when file output
        // is chosen.
        window.AnswerDialog(path.string());
        Start();
    }

    ScriptedServer server;
    TempDir dir;
    RecordingToolkit toolkit;
    test::RecordingWindow& window = toolkit.window;
    ProgramState state;
    // No pause between requests, so a job runs as fast as the server answers.
    Commands commands{window, toolkit, state, RecommendationService(server.BaseUrl()), std::chrono::milliseconds(0)};
};

TEST_F(CommandsTest, wholeJobInResultListOutput) {
    // The blank line is a seed line that sends no request: three lines give 0, 33.33333333333,
    // 66.66666666667 and 100 percent, yet only two requests.
    window.TypeSeeds("a\r\n\r\n" + kShouJi);
    // The selected region reaches the server as area_id 17.
    window.SelectRegion(17);
    // Start empties this text first; its first operation is "results:" with no text.
    window.TypeResults("earlier results\r\n");

    Start();
    ASSERT_TRUE(window.WaitForJobEnd());

    EXPECT_EQ(window.StatusTexts(), (std::vector<Text>{Mining("0"), Mining("33.33333333333"), Mining("66.66666666667"),
                                                       Mining("100"), Text(kStatusFinished)}));
    EXPECT_EQ(window.ResultText(), "a1\r\na2\r\n" + kShouJi + "1\r\n" + kShouJi + "2\r\n");
    EXPECT_EQ(window.KeywordTotal(), "4");
    ASSERT_EQ(server.Requests().size(), 2U);
    // The GBK seed arrives in the query as the UTF-8 word.
    EXPECT_EQ(QueryValue(server.Requests()[1], "word"), "手机");
    EXPECT_EQ(QueryValue(server.Requests()[1], "area_id"), "17");
    EXPECT_TRUE(window.ResultBoxEnabled());
    EXPECT_EQ(window.OffThreadOperations(), 0);
    // Start's own steps come first, in order, before any of the job's.
    const std::vector<std::string> operations = window.Operations();
    // Start clears the results, disables Start and shows 0 percent on the GUI thread before the
    // job reads the seed box.
    ASSERT_GE(operations.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(operations.begin(), operations.begin() + 4),
              (std::vector<std::string>{"results:", "start:off", "status:" + Mining("0"), "readSeeds"}));
}

TEST_F(CommandsTest, wholeJobInFileOutputWritesGbkLinesAndDisablesTheResultBox) {
    // A trailing line break adds no third seed line: two lines give 0, 50 and 100 percent.
    window.TypeSeeds("a\r\n" + kShouJi + "\r\n");
    const auto path = dir / "words.txt";

    StartIntoFile(path);
    ASSERT_TRUE(window.WaitForJobEnd());

    EXPECT_EQ(ReadFileBytes(path), "a1\r\na2\r\n" + kShouJi + "1\r\n" + kShouJi + "2\r\n");
    EXPECT_EQ(window.StatusTexts(),
              (std::vector<Text>{Mining("0"), Mining("50"), Mining("100"), Text(kStatusFinished)}));
    EXPECT_TRUE(window.ResultText().empty());
    // In file output the words reach only the file, so the box stays empty and the total reads
    // "0".
    EXPECT_EQ(window.KeywordTotal(), "0");
    EXPECT_FALSE(window.ResultBoxEnabled());
    // The chosen path is kept in the program state for later file jobs.
    EXPECT_EQ(state.output.OutputFilePath(), path.string());
}

// Both dialogs open in the program folder; only the second is prefilled with the file chosen for
// the first job.
TEST_F(CommandsTest, saveDialogOpensInTheProgramFolderThenOnTheLastFile) {
    window.TypeSeeds("a");
    const auto path = dir / "words.txt";
    StartIntoFile(path);
    ASSERT_TRUE(window.WaitForJobEnd());
    StartIntoFile(path);
    ASSERT_TRUE(window.WaitForJobEnd());

    const std::vector<SaveFileDialogSettings> dialogs = window.Dialogs();
    ASSERT_EQ(dialogs.size(), 2U);
    for (const SaveFileDialogSettings& dialog : dialogs) {
        // The label is compared as GBK bytes, as the dialog receives it.
        EXPECT_EQ(dialog.filterLabel, "\xce\xc4\xb1\xbe\xce\xc4\xbc\xfe\xa3\xa8.txt\xa3\xa9"); // 文本文件（.txt）
        EXPECT_EQ(dialog.filterPattern, "*.txt");
        EXPECT_EQ(dialog.defaultSuffix, "txt");
        EXPECT_EQ(dialog.folder, dir.Path().string());
    }
    EXPECT_EQ(dialogs[0].fileName, "");
    EXPECT_EQ(dialogs[1].fileName, path.string());
}

TEST_F(CommandsTest, cancelledSaveDialogChangesNothingButTheStatus) {
    window.TypeSeeds("a");
    window.TypeResults("kept\r\n");
    ChooseOutput(true);
    // A cancelled dialog: Start must not begin a job.
    window.AnswerDialog(std::nullopt);

    Start();
    // Drain instead of WaitForJobEnd, because no job ever starts.
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(window.StatusTexts(), std::vector<Text>{Text(kStatusChooseFile)});
    EXPECT_EQ(window.ResultText(), "kept\r\n");
    EXPECT_TRUE(window.StartEnabled());
    EXPECT_TRUE(window.ResultBoxEnabled());
    EXPECT_TRUE(state.output.OutputFilePath().empty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CommandsTest, startOntoAnExistingFileEmptiesItBeforeTheFirstRequest) {
    const auto path = dir / "words.txt";
    morvane::test::WriteFileBytes(path, "old line\r\n");
    // Shared with the server's threads, which may outlive this test's body.
    struct FirstRequest {
        std::mutex mutex;
        std::optional<std::string> file;
    };
    auto first = std::make_shared<FirstRequest>();
    server.SetHandler([first, path](const RecordedRequest& request) {
        {
            std::lock_guard lock(first->mutex);
            // Only the first request's view of the file is kept; later requests see lines already
            // appended.
            if (!first->file) {
                first->file = ReadFileBytes(path);
            }
        }
        return TwoWordsPerSeed(request);
    });
    window.TypeSeeds("a");

    StartIntoFile(path);
    ASSERT_TRUE(window.WaitForJobEnd());

    std::lock_guard lock(first->mutex);
    // The old line was gone before the first request, so the file is emptied when the job starts,
    // not when the first words arrive.
    EXPECT_EQ(first->file, std::optional<std::string>(""));
    EXPECT_EQ(ReadFileBytes(path), "a1\r\na2\r\n");
}

TEST_F(CommandsTest, laterJobInResultListOutputFillsTheDisabledBox) {
    window.TypeSeeds("a");
    StartIntoFile(dir / "words.txt");
    ASSERT_TRUE(window.WaitForJobEnd());

    ChooseOutput(false);
    window.TypeSeeds("b");
    Start();
    ASSERT_TRUE(window.WaitForJobEnd());

    // The box was disabled by the file job and stays so, yet result-list words still fill it; the
    // file keeps only the first job's lines.
    EXPECT_FALSE(window.ResultBoxEnabled());
    EXPECT_EQ(window.ResultText(), "b1\r\nb2\r\n");
    EXPECT_EQ(window.KeywordTotal(), "2");
    EXPECT_EQ(ReadFileBytes(dir / "words.txt"), "a1\r\na2\r\n");
}

TEST_F(CommandsTest, emptySeedBoxAsksNothingAndKeepsTheTotal) {
    // Run on the GUI thread so the write is not counted as an off-thread operation.
    Click([this] { window.SetKeywordTotal("7"); });
    Start();
    ASSERT_TRUE(window.WaitForJobEnd());
    EXPECT_EQ(window.StatusTexts(), (std::vector<Text>{Mining("0"), Text(kStatusFinished)}));
    EXPECT_TRUE(server.Requests().empty());
    // With no seed the per-seed total update never runs, so the earlier total stays.
    EXPECT_EQ(window.KeywordTotal(), "7");
}

TEST_F(CommandsTest, stopWhileTheServiceIsSilentEndsTheJobAtOnceAndNothingOfItShows) {
    server.AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    window.TypeSeeds("a\r\nb");
    Start();
    // The first request is held open by the silent server, so the job is waiting inside it when
    // Stop comes.
    ASSERT_TRUE(server.WaitForRequests(1));

    Click([this] {
        commands.Stop();
        // Sealed in the same GUI task as Stop, so any operation the job makes afterwards counts as
        // stray.
        window.Seal();
    });
    // Frees the server's held connection so its threads can finish; the job no longer listens.
    server.DropOpenConnections();
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(window.StatusTexts(), (std::vector<Text>{Mining("0"), Text(kStatusStopped)}));
    EXPECT_EQ(window.StrayOperations(), 0);
    EXPECT_TRUE(window.StartEnabled());
    // The second seed is never asked for.
    EXPECT_EQ(server.Requests().size(), 1U);
    EXPECT_TRUE(window.ResultText().empty());
}

TEST_F(CommandsTest, stopWithNoJobOnlySaysSo) {
    Stop(); // before any Start
    EXPECT_TRUE(window.StartEnabled());

    window.TypeSeeds("a");
    Start();
    ASSERT_TRUE(window.WaitForJobEnd());
    Stop(); // after a job that ended by itself
    Stop(); // twice

    // Each Stop without a running job only sets the stopped status: once before the job and twice
    // after it finished.
    EXPECT_EQ(window.StatusTexts(),
              (std::vector<Text>{Text(kStatusStopped), Mining("0"), Mining("100"), Text(kStatusFinished),
                                 Text(kStatusStopped), Text(kStatusStopped)}));
    EXPECT_TRUE(window.StartEnabled());
    EXPECT_EQ(window.ResultText(), "a1\r\na2\r\n");
}

TEST_F(CommandsTest, clearImportAndCopyActOnTheBoxesTheySay) {
    window.TypeSeeds("a\r\nb");
    window.TypeResults("x\r\ny\r\n");

    Click([this] { commands.ClearSeeds(); });
    EXPECT_TRUE(window.SeedText().empty());
    EXPECT_EQ(window.ResultText(), "x\r\ny\r\n");

    // Import copies the result box into the seed box and sets no status.
    Click([this] { commands.ImportResults(); });
    EXPECT_EQ(window.SeedText(), "x\r\ny\r\n");
    EXPECT_EQ(window.ResultText(), "x\r\ny\r\n");
    EXPECT_TRUE(window.StatusTexts().empty());

    Click([this] { commands.CopyResults(); });
    EXPECT_EQ(window.Clipboard(), std::optional<Text>("x\r\ny\r\n"));
    window.TypeResults("");
    // Copy puts even an empty text on the clipboard and says it was copied each time.
    Click([this] { commands.CopyResults(); }); // an empty box is copied too
    EXPECT_EQ(window.Clipboard(), std::optional<Text>(""));
    EXPECT_EQ(window.StatusTexts(), (std::vector<Text>{Text(kStatusCopied), Text(kStatusCopied)}));

    // The imported results are the next job's seeds.
    window.TypeResults("x\r\ny\r\n");
    Click([this] { commands.ImportResults(); });
    Start();
    ASSERT_TRUE(window.WaitForJobEnd());
    ASSERT_EQ(server.Requests().size(), 2U);
    EXPECT_EQ(QueryValue(server.Requests()[0], "word"), "x");
    EXPECT_EQ(QueryValue(server.Requests()[1], "word"), "y");
}

TEST_F(CommandsTest, chooseOutputFollowsTheCheckBox) {
    ChooseOutput(true);
    EXPECT_EQ(state.output.OutputMode(), OutputMode::OutputFile);
    ChooseOutput(false);
    EXPECT_EQ(state.output.OutputMode(), OutputMode::ResultList);
    EXPECT_TRUE(window.Dialogs().empty()); // no dialog before the next Start
}

// The first seed's request waits until the test lets it go, so that the check box can change meanwhile. The gate
// is shared with the server's threads, which may outlive it.
class GatedService {
public:
    explicit GatedService(ScriptedServer& server) {
        // The gate is captured as a shared pointer copy, so the handler keeps it alive after this
        // object is gone.
        server.SetHandler([gate = m_gate](const RecordedRequest& request) {
            if (QueryValue(request, "word") == "a") {
                std::unique_lock lock(gate->mutex);
                // The predicate also covers a Release that happens before the wait begins.
                gate->open.wait(lock, [&] { return gate->released; });
            }
            return TwoWordsPerSeed(request);
        });
    }
    // Releases on destruction so that a held server thread is never left waiting.
    ~GatedService() { Release(); }
    GatedService(const GatedService&) = delete;
    GatedService& operator=(const GatedService&) = delete;

    void Release() {
        std::lock_guard lock(m_gate->mutex);
        m_gate->released = true;
        m_gate->open.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable open;
        bool released = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

TEST_F(CommandsTest, outputModeSwitchedDuringAJobTakesEffectForTheNextWords) {
    const auto path = dir / "words.txt";
    window.TypeSeeds("z");
    StartIntoFile(path); // the file of the last file-output job
    ASSERT_TRUE(window.WaitForJobEnd());

    ChooseOutput(false);
    window.TypeSeeds("a\r\nb");
    GatedService service(server);
    Start();
    // Two requests: "z" from the finished job and "a" from this one, held at the gate.
    ASSERT_TRUE(server.WaitForRequests(2)); // z, then a, now waiting
    // Switched while "a" is held, so both seeds' words go to the file chosen for the earlier job,
    // after its lines.
    ChooseOutput(true);                     // no dialog while a job runs
    service.Release();
    ASSERT_TRUE(window.WaitForJobEnd());

    EXPECT_EQ(ReadFileBytes(path), "z1\r\nz2\r\na1\r\na2\r\nb1\r\nb2\r\n");
    EXPECT_TRUE(window.ResultText().empty());
}

TEST_F(CommandsTest, switchingToFileOutputWithNoFileEverChosenLosesTheWords) {
    window.TypeSeeds("a\r\nb");
    GatedService service(server);
    Start();
    ASSERT_TRUE(server.WaitForRequests(1));
    // File output with an empty file path: the words that arrive afterwards reach neither box nor
    // file.
    ChooseOutput(true);
    service.Release();
    ASSERT_TRUE(window.WaitForJobEnd());

    EXPECT_TRUE(window.ResultText().empty());
    // The job still ends as finished.
    EXPECT_EQ(window.StatusTexts().back(), Text(kStatusFinished));
}

TEST_F(CommandsTest, endingTheJobDuringAFileJobKeepsWholeLinesAndSaysNothing) {
    const auto path = dir / "words.txt";
    auto asked = std::make_shared<std::atomic<int>>(0);
    server.SetHandler([asked](const RecordedRequest& request) {
        // The second seed's reply never comes: the job is waiting for it when the program shuts down.
        return asked->fetch_add(1) == 0 ? TwoWordsPerSeed(request) : ScriptedReply{.kind = ScriptedReply::Kind::Silent};
    });
    window.TypeSeeds("a\r\nb\r\nc");
    StartIntoFile(path);
    // "a" has been answered and "b" is held silent, so the file has the first seed's lines only.
    ASSERT_TRUE(server.WaitForRequests(2));
    // Counted now, to show that ending the job adds no status.
    const std::size_t statuses = window.StatusTexts().size();

    Click([this] {
        commands.EndMiningJob();
        // Sealed in the same GUI task as the end, so any later operation of the job is counted as
        // stray.
        window.Seal();
    });
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(ReadFileBytes(path), "a1\r\na2\r\n");
    EXPECT_EQ(window.StatusTexts().size(), statuses);
    EXPECT_EQ(window.StrayOperations(), 0);
    // The third seed is never asked for.
    EXPECT_EQ(server.Requests().size(), 2U);
}

} // namespace
} // namespace morvane::ui
