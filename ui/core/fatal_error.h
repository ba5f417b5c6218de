#pragma once

#include "mining/text.h"

namespace morvane::ui {

// The fatal-error box as a toolkit shows it. Everything else about a fatal error (its text, the thread that shows
// it, one box only, the end of the process) is the program's own, below, the same whatever the toolkit.
class FatalErrorBox {
public:
    virtual ~FatalErrorBox() = default;

    // On the GUI thread: shows text (GBK, CR LF) in a modal box titled "错误" with the error icon and one OK
    // button, and returns once the user has pressed OK.
    virtual void Show(const Text& text) = 0;
    // From any thread, without waiting: has the GUI thread call ShowPendingFatalError at its next event, also while
    // a modal loop (a dialog) runs there.
    virtual void WakeGuiThread() = 0;
};

// On the GUI thread, once its toolkit can show a box: from now on the calling thread is the GUI thread and box the
// program's fatal-error box; null takes the box away again. box lives as long as it is installed.
void InstallFatalErrorBox(FatalErrorBox* box);

// True on the thread that installed the box.
bool OnGuiThread();

// The program's fatal error: FatalErrorText(message, code) in the box, shown on the GUI thread, and once the user
// has pressed OK the process ends at once with exit status -1 (255): the exit routine and every destructor are
// skipped, and a running job ends with the process. On the GUI thread the box shows at once; any other thread hands
// the error over to the GUI thread and waits there for the end. There is one box only, for the first error that
// gets to it; with no box installed the process ends at once.
[[noreturn]] void ReportFatalError(const Text& message, int code);

// For a job's thread, which must not wait for the GUI thread (that may be about to wait for the job): hands the
// error over to the GUI thread, which shows it at its next event or in ShowPendingFatalError, and returns. Of the
// errors handed over, the first is the one shown.
void HandOverFatalError(const Text& message, int code);

// On the GUI thread, at the event that WakeGuiThread asked for and once it has joined a job: shows the error handed
// over, if there is one, and then does not return. While the box shows already (its own loop runs events) it
// returns: that box ends the process.
void ShowPendingFatalError();

} // namespace morvane::ui
