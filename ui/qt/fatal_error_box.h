#pragma once

namespace morvane::ui {

// On the GUI thread, once the QApplication exists: installs the Qt fatal-error box (a QMessageBox), which the GUI
// thread reaches through Qt's event queue, for as long as this object lives (InstallFatalErrorBox). Declare it after
// the QApplication, so that it goes first: a fatal error after that ends the process without a box, as one before
// the window exists does, rather than in Qt's complaint that there is no application.
class QtFatalErrorBoxInstalled {
public:
    QtFatalErrorBoxInstalled();
    ~QtFatalErrorBoxInstalled();
    QtFatalErrorBoxInstalled(const QtFatalErrorBoxInstalled&) = delete;
    QtFatalErrorBoxInstalled& operator=(const QtFatalErrorBoxInstalled&) = delete;
};

} // namespace morvane::ui
