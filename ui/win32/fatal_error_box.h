#pragma once

#include "ui/core/fatal_error.h"

#include <windows.h>

namespace morvane::ui {

// The Win32 fatal-error box: a message box with no owner, brought to the foreground. The GUI thread is reached with
// a message of its own to a window of that thread, which needs no memory and comes through modal loops as well.
class Win32FatalErrorBox final : public FatalErrorBox {
public:
    // The message that postTarget's procedure answers with ShowPendingFatalError.
    static constexpr UINT kShowPendingFatalError = WM_APP + 2;

    explicit Win32FatalErrorBox(HWND postTarget) : m_postTarget(postTarget) {}

    void Show(const Text& text) override;
    void WakeGuiThread() override;

private:
    HWND m_postTarget;
};

} // namespace morvane::ui
