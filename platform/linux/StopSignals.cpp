// Linux: SIGINT, SIGTERM and SIGHUP set the stop flag.
#include "platform/StopSignals.h"

#include <csignal>

namespace {

// The one thing a signal handler may touch: a signal reaches the process,
// not one update, so the flag is the process's own.
std::atomic<bool> g_bStopRequested{false};

void OnStopSignal(int)
{
    g_bStopRequested = true;
}

}  // namespace

const std::atomic<bool>& CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked wait returns and sees the flag
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
    return g_bStopRequested;
}
