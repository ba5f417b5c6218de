#pragma once

#include "mining/mining_job.h"
#include "mining/recommendations.h"
#include "ui/core/gui_thread_controls.h"
#include "ui/core/program_state.h"
#include "ui/core/window_job.h"

#include <chrono>
#include <string_view>

namespace morvane::ui {

class WindowControls;
class WindowToolkit;

// The save-file dialog's one filter: its label (GBK, 文本文件（.txt）) and the file names it shows.
inline constexpr std::string_view kTextFileFilterLabel = "\xce\xc4\xb1\xbe\xce\xc4\xbc\xfe\xa3\xa8.txt\xa3\xa9";
inline constexpr std::string_view kTextFileFilterPattern = "*.txt";
inline constexpr std::string_view kTextFileSuffix = "txt";

// The six commands behind the window's buttons and check box, and the worker they start and stop. Every command
// runs on the GUI thread and returns without waiting for the network, the pause or the worker's work. The disabled
// Start button is the only guard against a second job. Usage: created on the GUI thread once the window exists;
// the toolkit routes the clicks here (WindowToolkit::ConnectCommands).
class Commands {
public:
    // Jobs ask service; pause is the wait after every seed line.
    Commands(WindowControls& window, WindowToolkit& toolkit, ProgramState& state, RecommendationService service,
             std::chrono::milliseconds pause = kSeedPause);
    ~Commands();
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // Start: in file output asks for the file with the save-file dialog and creates it empty; clears the result
    // box, disables Start and starts a job on a new thread.
    void Start();
    // Stop: ends the running job at once, if there is one, enables Start and says so in the status bar.
    void Stop();
    // Choose output: file output while the check box is checked, the result list otherwise.
    void ChooseOutput();
    // Clear seeds: empties the seed box.
    void ClearSeeds();
    // Import results: the seed box takes the result box's whole text.
    void ImportResults();
    // Copy results: the result box's text goes to the clipboard as plain text.
    void CopyResults();

    // Ends the running job at once, without a word in the status bar (the shut-down's step).
    void EndMiningJob();

private:
    WindowControls& m_window;
    ProgramState& m_state;
    GuiThreadControls m_controls;
    WindowJob m_job;
    MiningWorker m_worker; // the thread of the last Start, while it runs
};

} // namespace morvane::ui
