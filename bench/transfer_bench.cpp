// Updates the simulated Base with a 64 KiB firmware over a pseudo-terminal
// and prints how close the transfer comes to the protocol's floor, how much
// CPU the updating process burns meanwhile, and how exact its pauses are as
// the Base saw them.
//
//   transfer-bench [--pages N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct CRun {
    double dTransferMs = 0;
    double dCpuMs = 0;
    std::vector<double> pause20Us;
    std::vector<double> pause10Us;
    bool bOk = false;
};

std::string g_strBinDir;  // set once in main, read by the runs

// CPU time of a process in ms: schedstat's nanoseconds where the kernel has
// them, else the clock ticks of stat.
double CpuMsOf(pid_t pid)
{
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    if (sched >> ns)
        return static_cast<double>(ns) / 1e6;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int nStdout, const std::string& strErr)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        dup2(nStdout, 1);
        const int err = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::vector<double> Values(const std::string& strStats, const std::string& key)
{
    std::ifstream in(strStats);
    std::string line;
    std::vector<double> values;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name != key)
            continue;
        double v = 0;
        while (words >> v)
            values.push_back(v);
    }
    return values;
}

CRun RunOnce(int nPages, const std::string& strWork)
{
    CRun run;
    const std::string map = strWork + "/map";
    mkdir(map.c_str(), 0755);
    {
        std::ofstream desc(strWork + "/Orvendale_ATZB_Base.txt");
        desc << "BENCH-1.00\r\nbench.bin\r\n";
        std::ofstream fw(strWork + "/bench.bin", std::ios::binary);
        for (int i = 0; i < nPages * 256; ++i)
            fw.put(static_cast<char>((i * 31 + i / 256) & 0xFF));
    }
    const std::string stats = strWork + "/stats.txt";
    unlink(stats.c_str());

    int simOut[2];
    if (pipe(simOut) != 0)
        return run;
    const pid_t sim = Spawn({g_strBinDir + "/orvendale-base-sim", "--map-dir", map, "--com", "1", "--reset-after", "1",
                             "--stats", stats, "--exit-after-update", "--log", strWork + "/sim.log"},
                            {}, simOut[1], strWork + "/sim.err");
    close(simOut[1]);
    FILE* simText = fdopen(simOut[0], "r");
    char line[4096];
    if (!fgets(line, sizeof line, simText) || std::strncmp(line, "ready", 5) != 0) {
        std::cerr << "the simulated Base did not start\n";
        return run;
    }

    int updOut[2];
    if (pipe(updOut) != 0)
        return run;
    static std::string envMap, envConfig;
    envMap = "LTSM_SERIALCOMM=" + map;
    envConfig = "XDG_CONFIG_HOME=" + strWork;
    const pid_t upd = Spawn({g_strBinDir + "/orvendale-update", "--dir", strWork, "--port", "COM1", "--json",
                             "--wait-timeout", "10"},
                            {envMap, envConfig}, updOut[1], strWork + "/update.err");
    close(updOut[1]);
    FILE* updText = fdopen(updOut[0], "r");

    Clock::time_point start;
    double dCpuStart = 0;
    while (fgets(line, sizeof line, updText)) {
        if (std::strstr(line, "\"event\":\"start\"")) {
            start = Clock::now();
            dCpuStart = CpuMsOf(upd);
        } else if (std::strstr(line, "\"event\":\"ending\"")) {
            run.dTransferMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            run.dCpuMs = CpuMsOf(upd) - dCpuStart;  // a zombie still shows its times
            run.bOk = std::strstr(line, "\"completed\":true") != nullptr;
        }
    }
    int status = 0;
    waitpid(upd, &status, 0);
    waitpid(sim, &status, 0);
    fclose(updText);
    fclose(simText);

    for (double v : Values(stats, "after_number_us"))
        run.pause20Us.push_back(v - 20000.0);
    for (double v : Values(stats, "after_checksum_us"))
        run.pause20Us.push_back(v - 20000.0);
    for (double v : Values(stats, "after_data_us"))
        run.pause10Us.push_back(v - 10000.0);
    return run;
}

// The machine's own noise: how late a plain 20 ms sleep of this process
// ends. Pauses cannot be more exact than this.
std::vector<double> SleepOvershootUs(int nSamples)
{
    std::vector<double> overshoot;
    for (int i = 0; i < nSamples; ++i) {
        const auto t0 = Clock::now();
        timespec wait{0, 20000000};
        nanosleep(&wait, nullptr);
        overshoot.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() - 20000.0);
    }
    return overshoot;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(values.size())));
    return values[i];
}

} // namespace

int main(int argc, char** argv)
{
    int nPages = 256;
    int nRuns = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pages") == 0)
            nPages = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            nRuns = std::atoi(argv[i + 1]);
    }
    const std::string self = argv[0];
    g_strBinDir = self.substr(0, self.rfind('/'));

    char work[] = "/tmp/transfer-bench.XXXXXX";
    if (!mkdtemp(work))
        return 1;

    // Floor: settle 100 ms, 20 ms after the entry code, 20 ms after the end
    // marker, and 20 + 10 + 20 ms of pauses for each page.
    const double dFloorMs = 140.0 + 50.0 * nPages;
    std::printf("transfer of %d pages (%d KiB), floor %.0f ms\n", nPages, nPages / 4, dFloorMs);
    std::printf("%4s %12s %10s %10s %14s %14s %14s %14s\n", "run", "transfer ms", "x floor", "cpu %", "20ms p50 ms",
                "20ms p99 ms", "10ms p50 ms", "10ms p99 ms");
    int nFailed = 0;
    for (int r = 1; r <= nRuns; ++r) {
        const CRun run = RunOnce(nPages, work);
        if (!run.bOk) {
            std::printf("%4d   the update did not complete (see %s)\n", r, work);
            ++nFailed;
            continue;
        }
        std::printf("%4d %12.1f %10.4f %10.2f %14.3f %14.3f %14.3f %14.3f\n", r, run.dTransferMs,
                    run.dTransferMs / dFloorMs, 100.0 * run.dCpuMs / run.dTransferMs,
                    Percentile(run.pause20Us, 50) / 1000.0, Percentile(run.pause20Us, 99) / 1000.0,
                    Percentile(run.pause10Us, 50) / 1000.0, Percentile(run.pause10Us, 99) / 1000.0);
    }
    const std::vector<double> baseline = SleepOvershootUs(200);
    std::printf("machine baseline: a plain 20 ms nanosleep overshoots p50 %.3f ms, p99 %.3f ms\n",
                Percentile(baseline, 50) / 1000.0, Percentile(baseline, 99) / 1000.0);
    std::printf("targets: transfer <= 1.05 x floor, cpu <= 5 %%, pause overshoot p99 <= 1 ms\n");
    if (nFailed == 0)
        std::system((std::string("rm -rf ") + work).c_str());
    return nFailed == 0 ? 0 : 1;
}
