#include "ui/qt/fatal_error.h"

#include "ui/core/fatal_error_text.h"
#include "ui/qt/control_text.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace morvane::ui {
namespace {

std::atomic<std::thread::id> g_guiThread{};

struct PendingFatalError {
    std::mutex mutex;
    std::optional<std::pair<Text, int>> error;
};

PendingFatalError& Pending() {
    static PendingFatalError pending;
    return pending;
}

[[noreturn]] void ShowAndEnd(const Text& message, int code) {
    // One box only, whichever of the paths gets here first. Coming back here on the GUI thread means the box
    // itself could not get memory: the process ends without it. Another thread waits for the process to end.
    static std::atomic<bool> shown{false};
    if (shown.exchange(true)) {
        if (OnGuiThread()) {
            std::_Exit(-1);
        }
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), ToControlText(FatalErrorText(message, code)),
                    QMessageBox::Ok);
    box.exec();
    // Ends at once: the exit routine and every destructor are skipped, and a running job ends with the process.
    std::_Exit(-1);
}

} // namespace

void ReportFatalError(const Text& message, int code) {
    if (OnGuiThread()) {
        ShowAndEnd(message, code);
    }
    HandOverFatalError(message, code);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void HandOverFatalError(const Text& message, int code) {
    {
        PendingFatalError& pending = Pending();
        std::lock_guard lock(pending.mutex);
        if (!pending.error) {
            pending.error.emplace(message, code);
        }
    }
    if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr) {
        QMetaObject::invokeMethod(
            app, [] { ShowPendingFatalError(); }, Qt::QueuedConnection);
    }
}

void ShowPendingFatalError() {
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

void MarkGuiThread() {
    g_guiThread.store(std::this_thread::get_id());
}

bool OnGuiThread() {
    return g_guiThread.load() == std::this_thread::get_id();
}

} // namespace morvane::ui
