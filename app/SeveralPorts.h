#pragma once
#include "serial/InstalledPorts.h"

#include <vector>

struct CUpdateRun;

// Updates the Base on each port of the run (each --port, or every
// installed port) at once, one thread each, then shows the summary; returns
// the run's exit code.
int RunSeveralPorts(CUpdateRun& run, const std::vector<CInstalledPort>& installed);

// Waits for Bases: each port that appears (among the --port ones when
// given) is updated, and updated again only once it went away and came
// back; Ctrl-C ends the session with its summary. Returns the exit code.
int RunStation(CUpdateRun& run);
