// The program's life over the recording toolkit: the order of start-up, the created handler, the loop and the
// shut-down, the program-wide values at each step, and the texts of the fatal-error box.
#include "mining/encoding.h"
#include "mining/status_texts.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/core/recording_window.h"
#include "ui/core/commands.h"
#include "ui/core/fatal_error_text.h"
#include "ui/core/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace morvane::ui {
namespace {

using morvane::test::ScriptedReply;
using morvane::test::ScriptedServer;
using morvane::test::TempDir;
using test::RecordingToolkit;

Text Gbk(std::string_view utf8) {
    return ConvertEncoding(utf8, "UTF-8", "GBK");
}

TEST(ProgramFolderTest, isThePathUpToTheLastSeparator) {
    struct Case {
        const char* file;
        const char* folder;
    };
    const std::vector<Case> cases{
        {"/opt/morvane/bin/morvane", "/opt/morvane/bin"},
        {"/morvane", ""}, // at the root: no separator at the end, so nothing is left
        {"/a b/程序/morvane", "/a b/程序"},
        {"morvane", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramFolderOf(c.file), c.folder) << c.file;
    }
}

TEST(FatalErrorTextTest, piecesAppearOnlyWhenTheyHaveSomethingToSay) {
    EXPECT_EQ(FatalErrorText("", 0), Gbk("运行时出错!\r\n\r\n"));
    EXPECT_EQ(FatalErrorText("", 5), Gbk("运行时出错!\r\n\r\n错误代码：5\r\n\r\n"));
    EXPECT_EQ(FatalErrorText("x", -3), Gbk("运行时出错!\r\n\r\n错误代码：-3\r\n\r\n错误信息：x\r\n"));
    EXPECT_EQ(FatalErrorText(AllocationFailureMessage(64), 0),
              Gbk("运行时出错!\r\n\r\n错误信息：分配 64 字节内存失败!\r\n"));
}

class ProgramLifeTest : public testing::Test {
public:
    ProgramLifeTest(const ProgramLifeTest&) = delete;
    ProgramLifeTest& operator=(const ProgramLifeTest&) = delete;

protected:
    ProgramLifeTest() {
        toolkit.outputModeNow = [] { return static_cast<int>(Program().output.OutputMode()); };
        // Left over from an earlier run in this process: start-up gives both their first values again.
        Program().output.SetOutputMode(OutputMode::OutputFile);
        Program().output.SetOutputFilePath("/earlier/words.txt");
    }
    ~ProgramLifeTest() override {
        std::error_code ignored;
        std::filesystem::current_path(m_folderBefore, ignored);
    }

    int Run() { return RunWindowProgram(toolkit, (dir / "morvane").string(), RecommendationService(server.BaseUrl())); }

    ScriptedServer server;
    TempDir dir;
    RecordingToolkit toolkit;

private:
    std::filesystem::path m_folderBefore = std::filesystem::current_path();
};

TEST_F(ProgramLifeTest, startUpCreatedHandlerLoopAndShutDownComeInOrder) {
    std::filesystem::path folderInLoop;
    OutputMode modeInLoop = OutputMode::NoMode;
    std::string pathInLoop = "unset";
    toolkit.loop = [&] {
        folderInLoop = std::filesystem::current_path();
        modeInLoop = Program().output.OutputMode();
        pathInLoop = Program().output.OutputFilePath();
    };

    EXPECT_EQ(Run(), 0);

    // The created handler chose result-list output before it switched the theme on, and both came before the
    // window showed.
    EXPECT_EQ(toolkit.Life(), (std::vector<std::string>{"create", "connect", "theme:1", "show", "loop"}));
    EXPECT_EQ(Program().programFolder, dir.Path().string());
    EXPECT_TRUE(std::filesystem::equivalent(folderInLoop, dir.Path()));
    EXPECT_EQ(modeInLoop, OutputMode::ResultList);
    EXPECT_EQ(pathInLoop, "");
    EXPECT_TRUE(toolkit.window.StatusTexts().empty());
}

TEST_F(ProgramLifeTest, aWindowThatCannotBeCreatedSkipsTheLoop) {
    toolkit.windowFails = true;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(toolkit.Life(), std::vector<std::string>{"create"});
    EXPECT_EQ(Program().output.OutputMode(), OutputMode::NoMode);
}

TEST_F(ProgramLifeTest, aJobRunningAtTheCloseIsEndedWithoutAWord) {
    server.AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    toolkit.window.TypeSeeds("a\r\nb");
    toolkit.loop = [&] {
        toolkit.gui.Run([&] { toolkit.commands->Start(); });
        ASSERT_TRUE(server.WaitForRequests(1));
        // The window closes here, while the job waits for the reply.
    };

    EXPECT_EQ(Run(), 0); // does not wait for the reply
    server.DropOpenConnections();
    ASSERT_TRUE(toolkit.gui.Drain());

    EXPECT_EQ(toolkit.window.StatusTexts(), std::vector<Text>{MiningStatusText(0, 1)});
    EXPECT_EQ(server.Requests().size(), 1U);
}

TEST(ProgramExitTest, exitRoutineReleasesTheOutputFilePath) {
    Program().output.SetOutputFilePath("/tmp/words.txt");
    OnProgramExit();
    EXPECT_TRUE(Program().output.OutputFilePath().empty());
}

} // namespace
} // namespace morvane::ui
