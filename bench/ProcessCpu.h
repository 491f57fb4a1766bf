#pragma once
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// CPU time of a process in ms, all its threads (Wine runs a Windows program
// in several): the sum of their schedstat nanoseconds; 0 once it is gone.
double ProcessCpuMs(pid_t pid);

// The processes whose environment names this Wine prefix: a Windows program
// run in it, the prefix's Wine server and the service programs Wine starts
// there (services.exe, winedevice.exe, explorer.exe and the like).
std::vector<pid_t> ProcessesOfWinePrefix(const std::string& strPrefix);

// CPU per process at one moment, and what a set of processes used between
// two such moments (a process first seen in the later one counts in whole).
using CCpuSnapshot = std::map<pid_t, double>;
CCpuSnapshot TakeCpuSnapshot(const std::vector<pid_t>& pids);
double CpuMsBetween(const CCpuSnapshot& before, const CCpuSnapshot& after);
