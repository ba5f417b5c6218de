#include "ui/core/fatal_error.h"

#include "ui/core/fatal_error_text.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace morvane::ui {
namespace {

std::atomic<FatalErrorBox*> g_box{nullptr};
std::atomic<std::thread::id> g_guiThread{};
// Set once the box is up: there is one box only.
std::atomic<bool> g_shown{false};

struct PendingFatalError {
    std::mutex mutex;
    std::optional<std::pair<Text, int>> error;
};

PendingFatalError& Pending() {
    static PendingFatalError pending;
    return pending;
}

// What a thread that is not to show the box does: wait for the process to end.
[[noreturn]] void WaitForTheEnd() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// On the GUI thread.
[[noreturn]] void ShowAndEnd(const Text& message, int code) {
    // One box only, whichever path gets here first. Coming back here while it shows means the box itself could not
    // get memory: the process ends without it.
    FatalErrorBox* box = g_box.load();
    if (box != nullptr && !g_shown.exchange(true)) {
        box->Show(FatalErrorText(message, code));
    }
    std::_Exit(-1);
}

} // namespace

void InstallFatalErrorBox(FatalErrorBox* box) {
    g_guiThread.store(std::this_thread::get_id());
    g_box.store(box);
}

bool OnGuiThread() {
    return g_guiThread.load() == std::this_thread::get_id();
}

void ReportFatalError(const Text& message, int code) {
    if (g_box.load() == nullptr || OnGuiThread()) {
        ShowAndEnd(message, code);
    }
    HandOverFatalError(message, code);
    WaitForTheEnd();
}

void HandOverFatalError(const Text& message, int code) {
    {
        PendingFatalError& pending = Pending();
        std::lock_guard lock(pending.mutex);
        if (!pending.error) {
            pending.error.emplace(message, code);
        }
    }
    if (FatalErrorBox* box = g_box.load(); box != nullptr) {
        box->WakeGuiThread();
    }
}

void ShowPendingFatalError() {
    if (g_shown.load()) {
        return; // called from inside the box's own loop: the box that shows ends the process once OK is pressed
    }
    std::optional<std::pair<Text, int>> error;
    {
        PendingFatalError& pending = Pending();
        std::lock_guard lock(pending.mutex);
        error = pending.error;
    }
    if (error) {
        ShowAndEnd(error->first, error->second);
    }
}

} // namespace morvane::ui
