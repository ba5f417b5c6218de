#pragma once

#include <csignal>

namespace morvane {

#ifndef _WIN32
// SIGINT and SIGTERM: the signals that ask a program to stop.
sigset_t StopSignalSet();
#endif

// Blocks SIGINT and SIGTERM in the calling thread. Threads started afterwards inherit the mask, so called first
// in main it leaves the signals to whoever waits for them with WaitForStopSignal. False when the mask cannot be
// set. On Windows it installs a console control handler instead: Ctrl+C, Ctrl+Break and the closing of the
// console, the logoff and the shutdown are then stop requests.
bool BlockStopSignals();

// Waits until SIGINT or SIGTERM (blocked by BlockStopSignals) arrives, and gives it; on Windows, until a console
// control event arrives, and gives that.
int WaitForStopSignal();

// What WaitForStopSignal gave, for a log line: "SIGINT", "SIGTERM"; on Windows "Ctrl+C", "Ctrl+Break", ...
const char* StopSignalName(int signal);

// How a user asks the program to stop, for a usage text: "SIGINT or SIGTERM"; on Windows "Ctrl+C, Ctrl+Break or
// closing the console".
const char* StopRequestText();

} // namespace morvane
