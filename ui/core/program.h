#pragma once

#include "mining/recommendations.h"
#include "ui/core/program_state.h"

#include <string>
#include <string_view>

namespace morvane::ui {

class WindowToolkit;

// The program's values, for the whole run.
ProgramState& Program();

// The folder of the program file: its full path up to the last separator, that separator excluded
// ("/opt/morvane/bin/morvane" gives "/opt/morvane/bin", a program file at the root gives "").
std::string ProgramFolderOf(std::string_view programFile);

// The handler of the window's created event: result-list output, and the themed style on for the GUI thread.
void OnMainWindowCreated(ProgramState& state, WindowToolkit& toolkit);

// The exit routine, run once at a normal end: releases the output file's path.
void OnProgramExit();

// The window program's life over toolkit, on the GUI thread: start-up (ProgramFolder made the current folder, the
// program-wide values set, the exit routine registered), the main window with its commands, which ask service,
// the message loop, and the shut-down, which ends a running job before anything it uses goes. programFile is the
// program file's full path. Returns the exit status, 0 after a normal end.
int RunWindowProgram(WindowToolkit& toolkit, std::string_view programFile, RecommendationService service);

} // namespace morvane::ui
