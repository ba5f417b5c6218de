#pragma once

#include "mining/text.h"
#include "ui/core/fatal_error_text.h"

#include <cstddef>

namespace morvane::ui {

// Shows the fatal-error box (title "错误", the error icon, one OK button) and, once the user has pressed OK,
// ends the process with exit status -1 without running the exit routine. On the GUI thread it shows the box at
// once; on any other thread it hands the box to the GUI thread and waits there.
[[noreturn]] void ReportFatalError(const Text& message, int code);

// For a worker that must not wait for the GUI thread (which may be about to wait for it): hands the fatal error
// to the GUI thread, which shows it at its next event or in ShowPendingFatalError, and returns.
void HandOverFatalError(const Text& message, int code);

// On the GUI thread, once it has joined a worker: shows a fatal error the worker handed over, if there is one,
// and then does not return.
void ShowPendingFatalError();

// Marks the calling thread as the GUI thread, for the threads that report a fatal error to tell where they are.
void MarkGuiThread();

// True on the thread MarkGuiThread was called on.
bool OnGuiThread();

} // namespace morvane::ui
