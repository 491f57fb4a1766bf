// Windows: Ctrl-C, Ctrl-Break and the console's close, log-off and shut-down
// set the stop flag. The system ends the process once the handler returns
// from a close, so the handler waits, for at most the grace the system
// allows, until the program has reached its end and cleaned up.
#include "platform/StopSignals.h"

#include <windows.h>

#include <cstdlib>

namespace {

// A console event reaches the process, not one update: the flag is the
// process's own.
std::atomic<bool> g_bStopRequested{false};
HANDLE g_hProgramEnded = nullptr;

void SignalProgramEnded()
{
    ::SetEvent(g_hProgramEnded);
}

BOOL WINAPI OnConsoleEvent(DWORD nEvent)
{
    g_bStopRequested = true;
    if (nEvent == CTRL_CLOSE_EVENT || nEvent == CTRL_LOGOFF_EVENT || nEvent == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_hProgramEnded, 4500);  // the system waits 5 s before it ends the process
    return TRUE;
}

}  // namespace

const std::atomic<bool>& CatchStopSignals()
{
    g_hProgramEnded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atexit(SignalProgramEnded);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return g_bStopRequested;
}
