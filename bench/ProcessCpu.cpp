/*
 * Measures the CPU time of Linux processes from /proc and finds the processes whose environment
 * names a given Wine prefix. TakeCpuSnapshot records each listed process's time at one moment, and
 * CpuMsBetween subtracts an earlier snapshot from a later one. A bench takes one snapshot at the
 * start and one at the end of what it times.
 */
#include "bench/ProcessCpu.h"

#include <dirent.h>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::string> EntriesOf(const std::string& strDir)
{
    std::vector<std::string> names;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr)
        return names;
    // Skips "." and "..", along with any other name that begins with a dot.
    while (const dirent* pEntry = readdir(pDir))
        if (pEntry->d_name[0] != '.')
            names.emplace_back(pEntry->d_name);
    closedir(pDir);
    return names;
}

}  // namespace

// Sums the first schedstat field, nanoseconds spent running, over every thread listed under task.
// A thread that is gone or unreadable adds nothing.
double ProcessCpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    unsigned long long total = 0;
    for (const std::string& task : EntriesOf(tasks)) {
        std::ifstream sched(tasks + task + "/schedstat");
        unsigned long long ns = 0;
        if (sched >> ns)
            total += ns;
    }
    // Nanoseconds to milliseconds: 2500000 ns gives 2.5 ms.
    return static_cast<double>(total) / 1e6;
}

std::vector<pid_t> ProcessesOfWinePrefix(const std::string& strPrefix)
{
    const std::string wanted = "WINEPREFIX=" + strPrefix;
    std::vector<pid_t> pids;
    for (const std::string& name : EntriesOf("/proc")) {
        // Only all-digit names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // An environment that cannot be read gives empty text, and the process is skipped.
        std::ifstream environ("/proc/" + name + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), {});
        // Entries are NUL-separated: match a whole one.
        for (size_t pos = text.find(wanted); pos != std::string::npos; pos = text.find(wanted, pos + 1)) {
            const bool bWholeStart = pos == 0 || text[pos - 1] == '\0';
            const size_t nEnd = pos + wanted.size();
            if (bWholeStart && (nEnd == text.size() || text[nEnd] == '\0')) {
                pids.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return pids;
}

CCpuSnapshot TakeCpuSnapshot(const std::vector<pid_t>& pids)
{
    CCpuSnapshot snapshot;
    for (pid_t pid : pids)
        snapshot[pid] = ProcessCpuMs(pid);
    return snapshot;
}

double CpuMsBetween(const CCpuSnapshot& before, const CCpuSnapshot& after)
{
    double dTotal = 0;
    // Processes missing from after add nothing. Those missing from before count their whole time,
    // as if they started at 0.
    for (const auto& [pid, dMs] : after) {
        const auto it = before.find(pid);
        dTotal += dMs - (it != before.end() ? it->second : 0.0);
    }
    return dTotal;
}
