#pragma once

#include "ui/core/posted_tasks.h"
#include "ui/core/window_toolkit.h"
#include "ui/win32/fatal_error_box.h"
#include "ui/win32/main_window.h"

#include <functional>
#include <memory>
#include <windows.h>

namespace morvane::ui {

// The Win32 toolkit: a message-only window receives the posted tasks, so that they run on the GUI thread in
// the order posted, also while a modal loop (the save-file dialog) runs, and the fatal error's call to the GUI
// thread; the main window and its message loop. Made first on the GUI thread: it installs the fatal-error box.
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

private:
    static LRESULT CALLBACK PostTargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    HWND m_postTarget = nullptr;
    MainWindow m_window;
    PostedTasks m_tasks;
    std::unique_ptr<Win32FatalErrorBox> m_fatalErrorBox; // installed while the toolkit lives
};

} // namespace morvane::ui
