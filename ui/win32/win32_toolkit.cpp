#include "ui/win32/win32_toolkit.h"

#include "ui/core/commands.h"
#include "ui/core/fatal_error.h"

#include <array>
#include <commctrl.h>
#include <uxtheme.h>

namespace morvane::ui {
namespace {

constexpr wchar_t kPostTargetClass[] = L"MorvanePostTarget";
constexpr UINT kRunTask = WM_APP + 1;

// Which command each button and the check box give when clicked.
struct Click {
    ControlId control;
    void (Commands::*command)();
};
constexpr std::array<Click, 6> kClicks{{
    {kStartButton, &Commands::Start},
    {kStopButton, &Commands::Stop},
    {kOutputToFile, &Commands::ChooseOutput},
    {kClearButton, &Commands::ClearSeeds},
    {kImportButton, &Commands::ImportResults},
    {kCopyButton, &Commands::CopyResults},
}};

} // namespace

Win32Toolkit::Win32Toolkit(HINSTANCE instance) : m_instance(instance) {
    // The common controls (the status bar among them) are registered before any window is made.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PostTargetProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kPostTargetClass;
    RegisterClassExW(&windowClass);
    m_postTarget = CreateWindowExW(0, kPostTargetClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    // From here on memory that runs out shows the box; this thread is the GUI thread.
    m_fatalErrorBox = std::make_unique<Win32FatalErrorBox>(m_postTarget);
    InstallFatalErrorBox(m_fatalErrorBox.get());
}

Win32Toolkit::~Win32Toolkit() {
    InstallFatalErrorBox(nullptr);
    if (m_postTarget != nullptr) {
        DestroyWindow(m_postTarget);
    }
}

LRESULT CALLBACK Win32Toolkit::PostTargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam); // NOLINT(performance-no-int-to-ptr)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == kRunTask) {
        auto* self = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(window, GWLP_USERDATA)); // NOLINT
        if (self != nullptr) {
            self->m_tasks.RunOldest();
        }
        return 0;
    }
    if (message == Win32FatalErrorBox::kShowPendingFatalError) {
        ShowPendingFatalError();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Toolkit::Post(std::function<void()> task) {
    m_tasks.Push(std::move(task));
    // One message per task, so the tasks run in the order queued.
    PostMessageW(m_postTarget, kRunTask, 0, 0);
}

WindowControls* Win32Toolkit::CreateMainWindow() {
    return m_window.Create(m_instance) ? &m_window : nullptr;
}

void Win32Toolkit::ConnectCommands(Commands& commands) {
    m_window.OnClicked([&commands](int id) {
        for (const Click& click : kClicks) {
            if (click.control == id) {
                (commands.*click.command)();
            }
        }
    });
}

void Win32Toolkit::SwitchOnThemedStyle() {
    // The manifest asks for version 6 of the common controls; this lets the visual style draw them and the frame.
    SetThemeAppProperties(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT);
}

void Win32Toolkit::ShowMainWindow() {
    ShowWindow(m_window.Handle(), SW_SHOW);
    UpdateWindow(m_window.Handle());
}

void Win32Toolkit::RunMessageLoop() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (m_window.PreTranslate(msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace morvane::ui
