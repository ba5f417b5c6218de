#pragma once

#include <functional>

namespace morvane::ui {

class Commands;
class WindowControls;

// What the window's logic needs from a toolkit beyond the controls: the GUI thread's queue and the window's life. A
// new toolkit implements this, WindowControls and the FatalErrorBox, which it installs on the GUI thread before
// anything else; its main calls RunWindowProgram.
class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;

    // Queues task for the GUI thread, behind every task queued before it; callable from any thread. A task still
    // queued when the message loop has ended may never run.
    virtual void Post(std::function<void()> task) = 0;

    // Creates the main window with every control in its initial state, not yet shown. Null when it cannot be
    // created. The window lives as long as the toolkit.
    virtual WindowControls* CreateMainWindow() = 0;
    // Routes the clicks of the window's buttons and check box to commands, from now on.
    virtual void ConnectCommands(Commands& commands) = 0;
    // Switches the themed control style on for the GUI thread's controls, those made later included.
    virtual void SwitchOnThemedStyle() = 0;
    // Shows the main window, centred on its screen.
    virtual void ShowMainWindow() = 0;
    // Runs the message loop until the main window has been closed.
    virtual void RunMessageLoop() = 0;
};

} // namespace morvane::ui
