#pragma once

#include "ui/core/posted_tasks.h"
#include "ui/core/window_toolkit.h"
#include "ui/win32/main_window.h"

#include <functional>
#include <windows.h>

namespace morvane::ui {

// The Win32 toolkit: a message-only window receives the posted tasks, so that they run on the GUI thread in
// the order posted, also while a modal loop (the save-file dialog) runs; the main window and its message loop.
class Win32Toolkit final : public WindowToolkit {
public:
    explicit Win32Toolkit(HINSTANCE instance);
    ~Win32Toolkit() override;
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;

    void Post(std::function<void()> task) override;
    WindowControls* CreateMainWindow() override;
    void ConnectCommands(Commands& commands) override;
    void SwitchOnThemedStyle() override;
    void ShowMainWindow() override;
    void RunMessageLoop() override;
    void HandOverAllocationFailure() override;
    void ShowPendingFatalError() override;

private:
    static LRESULT CALLBACK PostTargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    HWND m_postTarget = nullptr;
    MainWindow m_window;
    PostedTasks m_tasks;
};

} // namespace morvane::ui
