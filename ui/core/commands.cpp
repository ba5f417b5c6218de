#include "ui/core/commands.h"

#include "mining/file_append.h"
#include "mining/status_texts.h"
#include "ui/core/fatal_error.h"
#include "ui/core/window_controls.h"

namespace morvane::ui {

Commands::Commands(WindowControls& window, WindowToolkit& toolkit, ProgramState& state, RecommendationService service,
                   std::chrono::milliseconds pause)
    : m_window(window), m_state(state), m_controls(window, toolkit), m_job(m_controls, state.output),
      m_worker(m_job, std::move(service), FixedPause(pause)) {}

Commands::~Commands() {
    EndMiningJob();
}

void Commands::Start() {
    if (m_state.output.OutputMode() == OutputMode::OutputFile) {
        // From the second Start on the dialog opens with the file chosen last.
        const SaveFileDialogSettings settings{.filterLabel = Text(kTextFileFilterLabel),
                                              .filterPattern = std::string(kTextFileFilterPattern),
                                              .folder = m_state.programFolder,
                                              .defaultSuffix = std::string(kTextFileSuffix),
                                              .fileName = m_state.output.OutputFilePath()};
        std::optional<std::string> chosen = m_window.RunSaveFileDialog(settings);
        if (!chosen) {
            m_window.SetStatusText(Text(kStatusChooseFile));
            return;
        }
        m_state.output.SetOutputFilePath(*chosen);
        // Without waiting for any other program. A file that cannot be had is left as it is; the job then appends
        // to it if it can open it later, or loses its words silently.
        CreateEmptyFile(*chosen);
        // Stays disabled for the rest of the run; later jobs in result-list output still fill it.
        m_window.EnableResultBox(false);
    }
    m_window.SetResultText({});
    m_window.EnableStart(false);
    // A thread that cannot be started leaves Start disabled; only Stop brings the window back to idle.
    m_worker.Start();
    m_window.SetStatusText(MiningStatusText(0, 1)); // 正在挖(0%)...
}

void Commands::Stop() {
    EndMiningJob();
    m_window.EnableStart(true);
    m_window.SetStatusText(Text(kStatusStopped));
}

void Commands::ChooseOutput() {
    m_state.output.SetOutputMode(m_window.ReadOutputToFile() ? OutputMode::OutputFile : OutputMode::ResultList);
}

void Commands::ClearSeeds() {
    m_window.SetSeedText({});
}

void Commands::ImportResults() {
    m_window.SetSeedText(m_window.ReadResultText());
}

void Commands::CopyResults() {
    m_window.PutOnClipboard(m_window.ReadResultText());
    m_window.SetStatusText(Text(kStatusCopied));
}

void Commands::EndMiningJob() {
    m_worker.EndMiningJob();
    // A job that ran out of memory has handed its fatal error over and waited for the end of the job; the box
    // shows now if the GUI thread's own event for it has not come yet.
    ShowPendingFatalError();
}

} // namespace morvane::ui
