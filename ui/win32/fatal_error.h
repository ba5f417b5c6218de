#pragma once

#include "mining/text.h"

#include <cstddef>

namespace morvane::ui {

// Shows the fatal-error box (title "错误", the error icon, one OK button, no owner) on the calling thread, whichever
// it is, and once the user has pressed OK ends the process with exit status -1 without running the exit routine.
[[noreturn]] void ReportFatalError(const Text& message, int code);

// The size of the last allocation that failed on the calling thread; 0 if none did.
std::size_t LastFailedAllocationSize();

} // namespace morvane::ui
