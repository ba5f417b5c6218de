/*
 * Lets a job's thread read and change the window's controls by posting each operation to the GUI
 * thread and waiting for its result. JobStarting stores the job's cancel token first; each reader
 * and writer then goes through RunOnGuiThread, which gives the default value of its result type
 * once that token is cancelled. AllocationFailed instead hands the failure over and keeps the
 * job's thread asleep until the job is cancelled.
 */
#include "ui/core/gui_thread_controls.h"

#include "mining/cancel_token.h"
#include "mining/pending_result.h"
#include "ui/core/out_of_memory.h"
#include "ui/core/window_controls.h"
#include "ui/core/window_toolkit.h"

#include <chrono>
#include <type_traits>

namespace morvane::ui {
namespace {

// What a void operation leaves as its result: only that it was done.
struct Done {};

} // namespace

GuiThreadControls::GuiThreadControls(WindowControls& window, WindowToolkit& toolkit)
    : m_window(window), m_toolkit(toolkit) {}

void GuiThreadControls::JobStarting(const std::shared_ptr<CancelToken>& cancel) {
    m_cancel = cancel;
}

template <typename Result, typename Operation> Result GuiThreadControls::RunOnGuiThread(Operation operation) {
    const std::shared_ptr<CancelToken> cancel = m_cancel;
    // Before JobStarting, or once the job is cancelled, nothing is posted and the caller gets
    // Result(): zero for a count, a selection or an id, and empty text.
    if (cancel == nullptr || cancel->IsCancelled()) {
        return Result();
    }
    using Stored = std::conditional_t<std::is_void_v<Result>, Done, Result>;
    // A void operation stores Done, so the waiting thread can still tell that the task has run.
    auto pending = std::make_shared<PendingResult<Stored>>();
    // The task holds the job's token and its result, never this object: it may run after both are gone, and then
    // it finds the job cancelled, since a job is ended before its controls and its window go.
    m_toolkit.Post([&window = m_window, cancel, pending, operation = std::move(operation)]() mutable {
        // A task that reaches the GUI thread after the job was cancelled leaves the window
        // untouched and finishes no result.
        if (cancel->IsCancelled()) {
            return;
        }
        if constexpr (std::is_void_v<Result>) {
            operation(window);
            pending->Finish(Done{});
        } else {
            pending->Finish(operation(window));
        }
    });
    std::optional<Stored> result = pending->Wait(*cancel);
    if constexpr (!std::is_void_v<Result>) {
        // A Wait that gives no result ends in the same default value as a cancelled job.
        return result ? std::move(*result) : Result();
    }
}

Text GuiThreadControls::ReadSeedText() {
    return RunOnGuiThread<Text>([](WindowControls& window) { return window.ReadSeedText(); });
}

void GuiThreadControls::AppendResultText(const Text& text) {
    RunOnGuiThread<void>([text](WindowControls& window) { window.AppendResultText(text); });
}

std::size_t GuiThreadControls::CountResultLines() {
    return RunOnGuiThread<std::size_t>([](WindowControls& window) { return window.CountResultLines(); });
}

int GuiThreadControls::ReadRegionSelection() {
    return RunOnGuiThread<int>([](WindowControls& window) { return window.ReadRegionSelection(); });
}

int GuiThreadControls::ReadAreaId(int position) {
    return RunOnGuiThread<int>([position](WindowControls& window) { return window.ReadAreaId(position); });
}

void GuiThreadControls::SetKeywordTotal(const Text& caption) {
    RunOnGuiThread<void>([caption](WindowControls& window) { window.SetKeywordTotal(caption); });
}

void GuiThreadControls::SetStatusText(const Text& text) {
    RunOnGuiThread<void>([text](WindowControls& window) { window.SetStatusText(text); });
}

void GuiThreadControls::EnableStart() {
    RunOnGuiThread<void>([](WindowControls& window) { window.EnableStart(true); });
}

// The loop checks the token again after each Sleep, so the job's thread stays here until the job
// is cancelled; with no token stored it returns at once.
void GuiThreadControls::AllocationFailed() {
    HandOverAllocationFailure();
    if (m_cancel != nullptr) {
        while (!m_cancel->IsCancelled()) {
            m_cancel->Sleep(std::chrono::hours(1));
        }
    }
}

} // namespace morvane::ui
