#pragma once

#include "ui/core/job_controls.h"

#include <memory>

namespace morvane::ui {

class WindowControls;
class WindowToolkit;

// The window's JobControls: the one place where a job's thread meets the GUI thread. Every operation the job
// issues on its worker is posted to the GUI thread through the toolkit, carried out there on the window's
// controls in the order issued, while the worker waits for it. Once the job is cancelled the worker stops waiting
// at once, and an operation of that job still queued then never runs, also when a later job has started
// meanwhile: each operation checks the cancellation of the job that issued it. The window's commands end a job on
// the GUI thread, so a job found uncancelled there stays so while its operation runs. Usage: created on the GUI
// thread beside the window and handed to the WindowJob, whose worker calls JobStarting; a job is ended before the
// window goes.
class GuiThreadControls final : public JobControls {
public:
    GuiThreadControls(WindowControls& window, WindowToolkit& toolkit);

    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override;
    Text ReadSeedText() override;
    void AppendResultText(const Text& text) override;
    std::size_t CountResultLines() override;
    int ReadRegionSelection() override;
    int ReadAreaId(int position) override;
    void SetKeywordTotal(const Text& caption) override;
    void SetStatusText(const Text& text) override;
    void EnableStart() override;
    // Hands the allocation failure over to the GUI thread for the fatal-error box (HandOverAllocationFailure) and
    // waits until the process ends or the job is ended.
    void AllocationFailed() override;

private:
    // Runs operation(window) on the GUI thread and returns its result; a default result once the job is cancelled.
    template <typename Result, typename Operation> Result RunOnGuiThread(Operation operation);

    WindowControls& m_window;
    WindowToolkit& m_toolkit;
    std::shared_ptr<CancelToken> m_cancel; // the running job's; set before its thread starts
};

} // namespace morvane::ui
