// The Win32 window's GUI thread under wine with lines of any length, run by bench/windows_long_lines.sh: the
// longest time it spent on one message (before it could take the next) while a 5 MiB line without a space is
// pasted into the seed list, while a job takes a reply word of 1,000,000 characters, while Copy results and Import
// results move that word, and while Stop and Esc end a job with both boxes full. The service is the scripted
// loopback server of the tests.
// Usage: window_long_lines_bench.exe
#include "common/wide_string.h"
#include "mining/recommendations.h"
#include "tests/support/scripted_server.h"
#include "ui/core/commands.h"
#include "ui/core/program.h"
#include "ui/win32/main_window.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_toolkit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;
using morvane::ui::MainWindow;

std::wstring LongLine(std::size_t length) {
    std::wstring line;
    constexpr std::wstring_view kPattern = L"手机abc电脑xyz";
    while (line.size() < length) {
        line += kPattern.substr(0, std::min(kPattern.size(), length - line.size()));
    }
    return line;
}

bool userDelayOver = false; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

struct Stall {
    double longestMs = 0;
    UINT message = 0;
    double allMs = 0;
};

// Runs the messages, timing each from its removal from the queue to the end of its handling, until done holds and
// the queue is empty.
Stall RunUntil(MainWindow& window, const std::function<bool()>& done) {
    Stall stall;
    const Clock::time_point began = Clock::now();
    for (;;) {
        MSG msg{};
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE) {
            if (done()) {
                break;
            }
            WaitMessage();
            continue;
        }
        const Clock::time_point taken = Clock::now();
        if (!window.PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const double spent = std::chrono::duration<double, std::milli>(Clock::now() - taken).count();
        if (spent > stall.longestMs) {
            stall.longestMs = spent;
            stall.message = msg.message;
        }
    }
    stall.allMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    return stall;
}

void Report(const char* phase, const Stall& stall) {
    std::printf("%-44s longest message %7.1f ms (0x%04x), %8.0f ms in all\n", phase, stall.longestMs, stall.message,
                stall.allMs);
    std::fflush(stdout);
}

void PutOnClipboard(HWND owner, const std::wstring& text) {
    OpenClipboard(owner);
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

} // namespace

int main() {
    morvane::test::ScriptedServer server;
    morvane::ui::Win32Toolkit toolkit(GetModuleHandleW(nullptr));
    morvane::ui::ProgramState& state = morvane::ui::Program();
    auto* window = static_cast<MainWindow*>(toolkit.CreateMainWindow());
    if (window == nullptr) {
        std::fputs("window_long_lines_bench: the window could not be made\n", stderr);
        return 1;
    }
    morvane::ui::Commands commands(*window, toolkit, state, morvane::RecommendationService(server.BaseUrl()),
                                   std::chrono::milliseconds(0));
    toolkit.ConnectCommands(commands);
    morvane::ui::OnMainWindowCreated(state, toolkit);
    toolkit.ShowMainWindow();
    HWND seeds = GetDlgItem(window->Handle(), MainWindow::kSeedBox);
    HWND start = GetDlgItem(window->Handle(), MainWindow::kStartButton);
    const auto click = [window](int id) { PostMessageW(GetDlgItem(window->Handle(), id), BM_CLICK, 0, 0); };
    const auto idle = [] { return true; };
    RunUntil(*window, idle);

    PutOnClipboard(window->Handle(), LongLine((std::size_t{5} << 20U) / sizeof(wchar_t)));
    SetFocus(seeds);
    PostMessageW(seeds, WM_PASTE, 0, 0);
    Report("paste a 5 MiB line into the seed list", RunUntil(*window, idle));
    PostMessageW(seeds, WM_CHAR, L'x', 0);
    Report("type a character after it", RunUntil(*window, idle));

    window->SetSeedText(morvane::TextFromWide(L"手机"));
    server.SetHandler([&toolkit](const morvane::test::RecordedRequest&) {
        toolkit.Post([] {});
        return morvane::test::WordsReply({morvane::Utf8FromWide(LongLine(1'000'000)), "手机壳"});
    });
    click(MainWindow::kStartButton);
    Report("a job with a 1,000,000-character word", RunUntil(*window, [start] { return IsWindowEnabled(start); }));
    click(MainWindow::kCopyButton);
    Report("Copy results", RunUntil(*window, idle));
    click(MainWindow::kImportButton);
    Report("Import results", RunUntil(*window, idle));
    click(MainWindow::kStartButton);
    Report("Start: the job reads the imported word", RunUntil(*window, [start] { return IsWindowEnabled(start); }));
    PutOnClipboard(window->Handle(), LongLine((std::size_t{5} << 20U) / sizeof(wchar_t)));
    SendMessageW(seeds, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    PostMessageW(seeds, WM_PASTE, 0, 0);
    Report("paste it into an empty seed list", RunUntil(*window, idle));
    // A user's click comes some 200 ms after the paste at the earliest; the window's timers run meanwhile.
    userDelayOver = false;
    SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        userDelayOver = true;
    });
    Report("the 200 ms after the paste", RunUntil(*window, [] { return userDelayOver; }));
    click(MainWindow::kStartButton);
    Report("Start: the job reads the pasted 5 MiB line", RunUntil(*window, [start] { return IsWindowEnabled(start); }));

    server.SetHandler([&toolkit](const morvane::test::RecordedRequest&) {
        toolkit.Post([] {});
        return morvane::test::ScriptedReply{.kind = morvane::test::ScriptedReply::Kind::Silent};
    });
    window->SetSeedText(morvane::TextFromWide(L"手机\r\n" + LongLine(std::size_t{5} << 20U)));
    click(MainWindow::kStartButton);
    RunUntil(*window, [&server] { return !server.Requests().empty(); });
    click(MainWindow::kStopButton);
    Report("Stop with both boxes full", RunUntil(*window, [start] { return IsWindowEnabled(start); }));
    click(MainWindow::kStartButton);
    RunUntil(*window, [&server] { return server.Requests().size() >= 2; });
    HWND handle = window->Handle();
    // For comparison: wine on an X server without a window manager holds any top-level window's destruction
    // while it waits for a window manager's answer.
    HWND plain = CreateWindowExW(0, L"STATIC", L"plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    RunUntil(*window, idle);
    PostMessageW(plain, WM_CLOSE, 0, 0);
    Report("closing a plain window of wine's, for comparison", RunUntil(*window, [plain] { return !IsWindow(plain); }));
    PostMessageW(seeds, WM_KEYDOWN, VK_ESCAPE, 0);
    Report("Esc with both boxes full", RunUntil(*window, [handle] { return IsWindow(handle) == FALSE; }));
    commands.EndMiningJob();
    return 0;
}
