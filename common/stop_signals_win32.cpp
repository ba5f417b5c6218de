#include "common/stop_signals.h"

#include <condition_variable>
#include <mutex>
#include <windows.h>

namespace morvane {
namespace {

std::mutex g_mutex;
std::condition_variable g_arrived;
bool g_pending = false;
DWORD g_event = 0;

// Runs on a thread that the system starts for the event; true tells it that the event is handled.
BOOL WINAPI OnConsoleControl(DWORD event) {
    {
        const std::lock_guard lock(g_mutex);
        if (!g_pending) {
            g_pending = true;
            g_event = event;
        }
    }
    g_arrived.notify_all();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Once this returns the system ends the process at once; held here, the program stops in its own time
        // and its end from main ends this thread too (or the system's own deadline for the event does).
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

bool BlockStopSignals() {
    return SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != 0;
}

int WaitForStopSignal() {
    std::unique_lock lock(g_mutex);
    g_arrived.wait(lock, [] { return g_pending; });
    g_pending = false;
    return static_cast<int>(g_event);
}

const char* StopSignalName(int signal) {
    switch (static_cast<DWORD>(signal)) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console's closing";
    case CTRL_LOGOFF_EVENT:
        return "the logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "the shutdown";
    default:
        return "a console event";
    }
}

const char* StopRequestText() {
    return "Ctrl+C, Ctrl+Break or closing the console";
}

} // namespace morvane
