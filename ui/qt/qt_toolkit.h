#pragma once

#include "ui/core/posted_tasks.h"
#include "ui/core/window_toolkit.h"
#include "ui/qt/main_window.h"
#include "ui/qt/main_window_controls.h"

#include <QObject>
#include <functional>
#include <memory>

namespace morvane::ui {

// The window program's toolkit in Qt 6 Widgets: the GUI thread's queue is Qt's event queue, the main window is
// MainWindow and the theme ThemedStyle; the fatal-error box is QtFatalErrorBoxInstalled's. Usage: made on the GUI
// thread once the QApplication exists; RunWindowProgram(toolkit, ...) does the rest.
class QtToolkit final : public QObject, public WindowToolkit {
public:
    QtToolkit();
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    // Runs task on the GUI thread when Qt's event loop comes to it, and only while this object lives.
    void Post(std::function<void()> task) override;
    WindowControls* CreateMainWindow() override;
    void ConnectCommands(Commands& commands) override;
    void SwitchOnThemedStyle() override;
    void ShowMainWindow() override;
    void RunMessageLoop() override;

    // The window CreateMainWindow made; null before.
    MainWindow* Window() const { return m_window.get(); }

private:
    // The tasks travel in a queue of our own, under a lock of our own, so that everything they hold passes from
    // the worker to the GUI thread under a synchronisation that the thread sanitizer sees; Qt's posted event
    // only says that there is one more task.
    PostedTasks m_tasks;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MainWindowControls> m_controls;
    std::unique_ptr<QObject> m_commandsContext; // the connections to the current commands go with it
};

} // namespace morvane::ui
