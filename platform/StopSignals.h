#pragma once
#include <atomic>

// Ctrl-C and the system's requests to end a program (on Linux SIGINT,
// SIGTERM, SIGHUP) set the flag returned instead of ending the process, so
// that an update can end with its message and its clean-up. A wait blocked
// in the kernel returns early and sees the flag.
const std::atomic<bool>& CatchStopSignals();
