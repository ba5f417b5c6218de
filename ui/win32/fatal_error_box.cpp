/*
 * Shows fatal-error text in a foreground message box with no owner, and wakes the GUI thread by
 * posting kShowPendingFatalError to m_postTarget.
 */
#include "ui/win32/fatal_error_box.h"

#include "ui/win32/wide_text.h"

#include <string>

namespace morvane::ui {

void Win32FatalErrorBox::Show(const Text& text) {
    const std::wstring wide = WideFromText(text);
    MessageBoxW(nullptr, wide.c_str(), L"错误", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void Win32FatalErrorBox::WakeGuiThread() {
    PostMessageW(m_postTarget, kShowPendingFatalError, 0, 0);
}

} // namespace morvane::ui
