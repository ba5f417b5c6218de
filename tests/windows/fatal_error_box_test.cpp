// The Win32 window's fatal error under wine: memory that runs out in a job shows the real message box on the
// window's thread, with its title, text and OK button, once the job has unwound, and the program ends with exit
// code -1 once OK is pressed. The case runs in a process of its own, which it ends.
#include "common/wide_string.h"
#include "ui/core/commands.h"
#include "ui/core/fatal_error.h"
#include "ui/core/out_of_memory.h"
#include "ui/win32/main_window.h"
#include "ui/win32/win32_toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <windows.h>

namespace morvane::ui {
namespace {

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Answers the message box as a user would once it is up: prints its title, its text (a "/" for each line break)
// and the thread it came on to standard error, where the death test reads them, and presses OK.
LRESULT CALLBACK AnswerTheBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        auto* box = reinterpret_cast<HWND>(wParam); // NOLINT(performance-no-int-to-ptr)
        std::wstring windowClass(32, L'\0');
        windowClass.resize(static_cast<std::size_t>(GetClassNameW(box, windowClass.data(), 32)));
        if (windowClass == L"#32770") {
            std::string text = Utf8FromWide(WindowText(GetDlgItem(box, 0xFFFF)));
            for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
                text.replace(at, 2, "/");
            }
            std::fprintf(stderr, "box[%s|%s|%s]\n", Utf8FromWide(WindowText(box)).c_str(), text.c_str(),
                         OnGuiThread() ? "gui" : "other");
            std::fflush(stderr);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::atomic<std::size_t> g_failSize{0};

// Fails the first allocation of the chosen size off the GUI thread, once.
bool FailTheChosenSizeOffTheGuiThread(std::size_t bytes) {
    std::size_t expected = bytes;
    return bytes != 0 && !OnGuiThread() && g_failSize.compare_exchange_strong(expected, 0);
}

TEST(Win32FatalErrorDeathTest, memoryThatRunsOutInAJobShowsTheBoxOnTheWindowsThread) {
    EXPECT_EXIT(
        {
            Win32Toolkit toolkit(GetModuleHandleW(nullptr));
            auto* window = static_cast<MainWindow*>(toolkit.CreateMainWindow());
            ProgramState state;
            state.output.SetOutputMode(OutputMode::ResultList);
            Commands commands(*window, toolkit, state, RecommendationService("http://127.0.0.1:9"),
                              std::chrono::milliseconds(0));
            toolkit.ConnectCommands(commands);
            toolkit.ShowMainWindow();
            // The job's copy of this one seed line needs 5001 bytes on its worker; too long a seed to be sent, so no
            // request is made.
            window->SetSeedText(std::string(5000, 'a'));
            SetWindowsHookExW(WH_CBT, AnswerTheBox, nullptr, GetCurrentThreadId());
            g_failSize.store(5001);
            SetAllocationFailureInjector(FailTheChosenSizeOffTheGuiThread);
            SendMessageW(GetDlgItem(window->Handle(), MainWindow::kStartButton), BM_CLICK, 0, 0);
            toolkit.RunMessageLoop();
        },
        testing::ExitedWithCode(-1), "box\\[错误\\|运行时出错!//错误信息：分配 5001 字节内存失败!/\\|gui\\]");
}

} // namespace
} // namespace morvane::ui
