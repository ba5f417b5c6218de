#pragma once

#include <csignal>

namespace morvane {

// SIGINT and SIGTERM: the signals that ask a program to stop.
sigset_t StopSignalSet();

// Blocks SIGINT and SIGTERM in the calling thread. Threads started afterwards inherit the mask, so called first
// in main it leaves the signals to whoever waits for them with WaitForStopSignal. False when the mask cannot be
// set.
bool BlockStopSignals();

// Waits until SIGINT or SIGTERM (blocked by BlockStopSignals) arrives, and gives it.
int WaitForStopSignal();

} // namespace morvane
