// A program that catches the stop signals, as the command line does, then
// presses Ctrl-C on its own console: exit 0 when the stop flag was set and
// the program went on, 3 when the flag stayed clear, 4 when the console
// refused to send Ctrl-C (with the error on stdout).
#include "platform/StopSignals.h"

#include <windows.h>

#include <cstdio>

int main()
{
    const std::atomic<bool>& bStop = CatchStopSignals();
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::printf("error %lu\n", ::GetLastError());
        return 4;
    }
    // The system runs the handler on a thread of its own.
    for (int i = 0; i < 500 && !bStop; ++i)
        ::Sleep(10);
    return bStop ? 0 : 3;
}
