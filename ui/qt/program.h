#pragma once

namespace morvane::ui {

// The whole Qt program: Qt's set-up, then the program's life (RunWindowProgram) over the Qt toolkit. Takes
// nothing from the command line but the program's own name. Returns the exit status, 0 after a normal end.
int RunProgram(int argc, char** argv);

} // namespace morvane::ui
