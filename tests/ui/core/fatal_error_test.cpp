// The one out-of-memory policy over the recording toolkit and a box that prints what it shows: whichever thread runs
// out of memory, the box shows on the GUI thread with the size that failed, and the process ends with exit status
// 255 once OK is pressed. Each case runs in a process of its own, which it ends.
#include "mining/encoding.h"
#include "tests/ui/core/recording_window.h"
#include "ui/core/commands.h"
#include "ui/core/fatal_error.h"
#include "ui/core/out_of_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <thread>

namespace morvane::ui {
namespace {

using test::RecordingToolkit;

// Prints what it shows to standard error, where the death test reads it ("box[text|thread]", the text in UTF-8
// with "/" for each line break, the thread "gui" or "other"), and presses OK at once. A lost wake-up leaves the
// box to the GUI thread's next call of ShowPendingFatalError.
class PrintingBox final : public FatalErrorBox {
public:
    PrintingBox(RecordingToolkit& toolkit, bool wakes) : m_toolkit(toolkit), m_wakes(wakes) {}

    void Show(const Text& text) override {
        std::string shown = ConvertEncoding(text, "GBK", "UTF-8");
        for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
            shown.replace(at, 2, "/");
        }
        const bool onGui = OnGuiThread() && m_toolkit.gui.OnThread();
        std::fprintf(stderr, "box[%s|%s]\n", shown.c_str(), onGui ? "gui" : "other");
        std::fflush(stderr);
    }

    void WakeGuiThread() override {
        if (!m_wokenOnce.exchange(true)) {
            woken.set_value();
        }
        if (m_wakes) {
            m_toolkit.Post([] { ShowPendingFatalError(); });
        }
    }

    std::promise<void> woken; // set at the first wake-up

private:
    RecordingToolkit& m_toolkit;
    bool m_wakes;
    std::atomic<bool> m_wokenOnce{false};
};

std::atomic<std::size_t> g_failSize{0};

// Fails the first allocation of the chosen size off the GUI thread, once.
bool FailTheChosenSizeOffTheGuiThread(std::size_t bytes) {
    std::size_t expected = bytes;
    return bytes != 0 && !OnGuiThread() && g_failSize.compare_exchange_strong(expected, 0);
}

// Fails the first allocation of the chosen size, once, wherever it is.
bool FailTheChosenSize(std::size_t bytes) {
    std::size_t expected = bytes;
    return bytes != 0 && g_failSize.compare_exchange_strong(expected, 0);
}

// The window with its commands over the recording toolkit, the box installed on its GUI thread.
struct WindowProgram {
    explicit WindowProgram(bool wakes) : box(toolkit, wakes) {
        toolkit.gui.Run([this] { InstallFatalErrorBox(&box); });
        state.output.SetOutputMode(OutputMode::ResultList);
    }

    // Starts a job whose one seed line the worker copies into 5001 bytes, and fails that allocation: a seed too long
    // to be sent, so no request is made. The GUI thread reads the seed box into 5001 bytes first, and may.
    void StartAJobThatRunsOutOfMemory() {
        toolkit.window.TypeSeeds(std::string(5000, 'a'));
        g_failSize.store(5001);
        SetAllocationFailureInjector(FailTheChosenSizeOffTheGuiThread);
        toolkit.gui.Run([this] { commands.Start(); });
    }

    RecordingToolkit toolkit;
    PrintingBox box;
    ProgramState state;
    Commands commands{toolkit.window, toolkit, state, RecommendationService("http://127.0.0.1:9"),
                      std::chrono::milliseconds(0)};
};

// The process ended as _Exit(-1) ends it: exit status 255 on POSIX, the exit code -1 on Windows.
bool EndedWithMinusOne(int status) {
    return testing::ExitedWithCode(255)(status) || testing::ExitedWithCode(-1)(status);
}

// Waits for the end of the process, which the box brings; a minute without it is a failure (the case returns, so
// it did not die), not a hang.
void WaitForTheEnd() {
    std::promise<void> never;
    never.get_future().wait_for(std::chrono::minutes(1));
}

TEST(OutOfMemoryDeathTest, theBoxShowsOnTheGuiThreadAndTheProcessEndsWith255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sized = "box\\[运行时出错!//错误信息：分配 5001 字节内存失败!/\\|gui\\]";
    struct Case {
        const char* name;
        std::function<void()> runOut;
        std::string shown;
    };
    const std::array<Case, 4> cases{{
        {"a job's worker: the job unwinds and hands the failure over",
         [] {
             WindowProgram program(true);
             program.StartAJobThatRunsOutOfMemory();
             WaitForTheEnd();
         },
         sized},
        {"a job's worker whose wake-up is lost: Stop joins the job, which waits for it, and shows the box",
         [] {
             WindowProgram program(false);
             program.StartAJobThatRunsOutOfMemory();
             program.box.woken.get_future().wait();
             program.toolkit.gui.Run([&] { program.commands.Stop(); });
             WaitForTheEnd();
         },
         sized},
        {"the GUI thread: the box at once",
         [] {
             WindowProgram program(true);
             g_failSize.store(64);
             SetAllocationFailureInjector(FailTheChosenSize);
             program.toolkit.gui.Run([] {
                 // Called directly: a new-expression whose memory is unused may be left out by the compiler.
                 void* memory = ::operator new(64);
                 ::operator delete(memory);
             });
             WaitForTheEnd();
         },
         "box\\[运行时出错!//错误信息：分配 64 字节内存失败!/\\|gui\\]"},
        {"std::bad_alloc at the top of another thread: no size is known there",
         [] {
             WindowProgram program(true);
             std::thread([] { throw std::bad_alloc(); }).detach();
             WaitForTheEnd();
         },
         "box\\[运行时出错!//错误信息：分配内存失败!/\\|gui\\]"},
    }};
    for (const Case& c : cases) {
        EXPECT_EXIT(c.runOut(), EndedWithMinusOne, c.shown) << c.name;
    }
}

TEST(OutOfMemoryDeathTest, anErrorReportedOffTheGuiThreadIsShownThereWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WindowProgram program(true);
            std::thread([] { ReportFatalError("x", 7); }).detach();
            WaitForTheEnd();
        },
        EndedWithMinusOne, "box\\[运行时出错!//错误代码：7//错误信息：x/\\|gui\\]");
}

} // namespace
} // namespace morvane::ui
