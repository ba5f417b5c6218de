// The Win32 window through a result-list job of many words, run by bench/windows_window_stall.sh under wine: the
// time of the whole job, and the longest time the GUI thread spent on one message (posted task, paint, the result
// box's own work) before it could take the next. The job asks the service at the base address given, with PAUSE_MS
// (0 unless given) after every seed line.
// Usage: window_stall_bench.exe BASE SEEDS RUNS [PAUSE_MS]  (SEEDS: a file of seed lines, GBK)
#include "mining/recommendations.h"
#include "ui/core/commands.h"
#include "ui/core/program.h"
#include "ui/win32/main_window.h"
#include "ui/win32/win32_toolkit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct RunFigures {
    Clock::duration job{};
    Clock::duration busy{}; // in all messages together
    std::size_t messages = 0;
    Clock::duration longestMessage{};
    UINT longestMessageId = 0;
    std::size_t lines = 0;
};

// Runs the window's message loop until Start is enabled again, timing every message from its removal from the
// queue to the end of its handling.
RunFigures RunOneJob(morvane::ui::MainWindow& window, morvane::ui::Commands& commands, const std::string& seeds) {
    window.SetSeedText(seeds);
    HWND start = GetDlgItem(window.Handle(), morvane::ui::MainWindow::kStartButton);
    RunFigures figures;
    const Clock::time_point began = Clock::now();
    commands.Start();
    while (IsWindowEnabled(start) == FALSE) {
        MSG msg{};
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE) {
            WaitMessage();
            continue;
        }
        const Clock::time_point taken = Clock::now();
        if (!window.PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const Clock::duration spent = Clock::now() - taken;
        figures.busy += spent;
        ++figures.messages;
        if (spent > figures.longestMessage) {
            figures.longestMessage = spent;
            figures.longestMessageId = msg.message;
        }
    }
    figures.job = Clock::now() - began;
    figures.lines = window.CountResultLines();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: window_stall_bench.exe BASE SEEDS RUNS [PAUSE_MS]\n", stderr);
        return 2;
    }
    std::ifstream seedFile(argv[2], std::ios::binary);
    const std::string seeds{std::istreambuf_iterator<char>(seedFile), std::istreambuf_iterator<char>()};
    const int runs = std::max(1, std::atoi(argv[3]));
    const std::chrono::milliseconds pause(argc == 5 ? std::max(0, std::atoi(argv[4])) : 0);

    morvane::ui::Win32Toolkit toolkit(GetModuleHandleW(nullptr));
    morvane::ui::ProgramState& state = morvane::ui::Program();
    auto* window = static_cast<morvane::ui::MainWindow*>(toolkit.CreateMainWindow());
    if (window == nullptr) {
        std::fputs("window_stall_bench: the window could not be made\n", stderr);
        return 1;
    }
    morvane::ui::Commands commands(*window, toolkit, state, morvane::RecommendationService(argv[1]), pause);
    toolkit.ConnectCommands(commands);
    morvane::ui::OnMainWindowCreated(state, toolkit);
    toolkit.ShowMainWindow();

    for (int run = 1; run <= runs; ++run) {
        const RunFigures figures = RunOneJob(*window, commands, seeds);
        std::printf("run %d: %zu lines, job %.0f ms, %zu messages taking %.0f ms, longest message %.1f ms (message "
                    "0x%04x)\n",
                    run, figures.lines, Milliseconds(figures.job), figures.messages, Milliseconds(figures.busy),
                    Milliseconds(figures.longestMessage), figures.longestMessageId);
        std::fflush(stdout);
    }
    commands.EndMiningJob();
    return 0;
}
