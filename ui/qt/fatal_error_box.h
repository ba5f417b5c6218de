#pragma once

namespace morvane::ui {

// On the GUI thread, once the QApplication exists: installs the Qt fatal-error box (a QMessageBox), which the GUI
// thread reaches through Qt's event queue, for the rest of the run (InstallFatalErrorBox).
void InstallQtFatalErrorBox();

} // namespace morvane::ui
