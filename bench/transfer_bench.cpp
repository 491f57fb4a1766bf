// Updates the simulated Base with a 64 KiB firmware over a pseudo-terminal
// and prints how close the transfer comes to the protocol's floor, how much
// CPU the updating process burns meanwhile, and how exact its pauses are as
// the Base saw them.
//
// With --window the same update runs through the window (LTSM_Update's
// code on Qt's offscreen platform, in this process) after the command line,
// and both are timed as the Base saw them.
//
// With --wine WINDOWS_BIN_DIR the same update runs through
// orvendale-update.exe under Wine after the native program, the simulated
// Base on a port mapped into a Wine prefix of the run's own; its CPU is that
// of every process of the prefix (the program, the Wine server, Wine's
// service programs) during the transfer.
//
// With --bases N, N simulated Bases are also updated at once by one
// orvendale-update (a production line's run): the slowest Base's transfer
// against the floor, and the process's CPU over the whole run.
//
// With --wire the simulated Base sits behind a real line instead: 38400
// baud, ten bits a byte both ways, 20 ms of programming a page, and a USB
// adapter whose latency timer (16 ms) holds its replies. The transfer is
// measured against the wire's floor, once with low latency (the update
// lowers the timer to 1 ms through the fake sysfs tree it is given) and
// once with the timer left at 16 ms.
//
//   transfer-bench [--pages N] [--runs N] [--bases N] [--window] [--wine WINDOWS_BIN_DIR]
//   transfer-bench --wire [--pages N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>

#include "app/qt/LtsmUpdateApp.h"
#include "bench/ProcessCpu.h"
#include "tests/qt/QtDialogHostProbe.h"
#include "tests/wine/WinePrefix.h"
#include "ui/ControlIds.h"
#include "ui/qt/QtDialogHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace {

using Clock = std::chrono::steady_clock;

struct CRun {
    double dTransferMs = 0;
    double dBaseViewMs = 0;  // entry code to end marker, from the Base's log
    double dCpuMs = 0;
    double dProgramCpuMs = 0;  // under Wine: the program's own process alone
    std::vector<double> pause20Us;
    std::vector<double> pause10Us;
    bool bOk = false;
};

std::string g_strBinDir;  // set once in main, read by the runs
// The port the Wine prefix maps to the simulated Base.
constexpr const char* WINE_PORT = "COM5";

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

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int nStdout,
            const std::string& strErr)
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

// Milliseconds between the Base's log lines "entry code received" and
// "end marker", as the Base stamped them.
double BaseViewMs(const std::string& strLog)
{
    std::ifstream in(strLog);
    std::string line;
    double dEntry = -1, dEnd = -1;
    while (std::getline(in, line)) {
        const double t = std::atof(line.c_str() + 1);
        if (line.find("entry code received") != std::string::npos)
            dEntry = t;
        if (line.find("end marker") != std::string::npos)
            dEnd = t;
    }
    return dEntry >= 0 && dEnd >= 0 ? dEnd - dEntry : 0;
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

struct CBase {
    pid_t pid = -1;
    FILE* pText = nullptr;
};

// Writes the firmware and its description file and starts the simulated
// Base on the port that portArgs give it.
CBase StartBase(int nPages, const std::string& strWork, const std::vector<std::string>& portArgs)
{
    CBase base;
    {
        std::ofstream desc(strWork + "/Orvendale_ATZB_Base.txt");
        desc << "BENCH-1.00\r\nbench.bin\r\n";
        std::ofstream fw(strWork + "/bench.bin", std::ios::binary);
        for (int i = 0; i < nPages * 256; ++i)
            fw.put(static_cast<char>((i * 31 + i / 256) & 0xFF));
    }
    unlink((strWork + "/stats.txt").c_str());

    int simOut[2];
    if (pipe(simOut) != 0)
        return base;
    std::vector<std::string> args = {g_strBinDir + "/orvendale-base-sim",
                                     "--reset-after",
                                     "1",
                                     "--stats",
                                     strWork + "/stats.txt",
                                     "--exit-after-update",
                                     "--log",
                                     strWork + "/sim.log"};
    args.insert(args.end(), portArgs.begin(), portArgs.end());
    base.pid = Spawn(args, {}, simOut[1], strWork + "/sim.err");
    close(simOut[1]);
    base.pText = fdopen(simOut[0], "r");
    char line[4096];
    if (!fgets(line, sizeof line, base.pText) || std::strncmp(line, "ready", 5) != 0)
        std::cerr << "the simulated Base did not start\n";
    return base;
}

// The Base's pauses and the transfer as it saw them.
void ReadBaseFigures(CRun& run, CBase& base, const std::string& strWork)
{
    int status = 0;
    waitpid(base.pid, &status, 0);
    fclose(base.pText);
    const std::string stats = strWork + "/stats.txt";
    for (double v : Values(stats, "after_number_us"))
        run.pause20Us.push_back(v - 20000.0);
    for (double v : Values(stats, "after_checksum_us"))
        run.pause20Us.push_back(v - 20000.0);
    for (double v : Values(stats, "after_data_us"))
        run.pause10Us.push_back(v - 10000.0);
    run.dBaseViewMs = BaseViewMs(strWork + "/sim.log");
}

// Runs one orvendale-update with --json and times its transfer from the
// start event to the ending event; onStart and onEnding take the CPU
// figures at those two moments.
void WatchUpdate(CRun& run, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& strWork, const std::function<void(pid_t)>& onStart,
                 const std::function<void(pid_t)>& onEnding)
{
    int updOut[2];
    if (pipe(updOut) != 0)
        return;
    const pid_t upd = Spawn(args, env, updOut[1], strWork + "/update.err");
    close(updOut[1]);
    FILE* updText = fdopen(updOut[0], "r");

    Clock::time_point start;
    char line[4096];
    while (fgets(line, sizeof line, updText)) {
        if (std::strstr(line, "\"event\":\"start\"")) {
            start = Clock::now();
            onStart(upd);
        } else if (std::strstr(line, "\"event\":\"ending\"")) {
            run.dTransferMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            onEnding(upd);  // a zombie still shows its times
            run.bOk = std::strstr(line, "\"completed\":true") != nullptr;
        }
    }
    int status = 0;
    waitpid(upd, &status, 0);
    fclose(updText);
}

CRun RunCommandLine(int nPages, const std::string& strWork)
{
    CRun run;
    const std::string map = strWork + "/map";
    mkdir(map.c_str(), 0755);
    CBase base = StartBase(nPages, strWork, {"--map-dir", map, "--com", "1"});
    double dCpuStart = 0;
    WatchUpdate(
        run, {g_strBinDir + "/orvendale-update", "--dir", strWork, "--port", "COM1", "--json", "--wait-timeout", "10"},
        {"LTSM_SERIALCOMM=" + map, "XDG_CONFIG_HOME=" + strWork}, strWork, [&](pid_t upd) { dCpuStart = CpuMsOf(upd); },
        [&](pid_t upd) { run.dCpuMs = CpuMsOf(upd) - dCpuStart; });
    ReadBaseFigures(run, base, strWork);
    return run;
}

// N Bases at once through one orvendale-update: each port's transfer from
// its start event to its ending event; the CPU of the whole process, every
// thread of it, against its whole life (the wait for the Bases included).
struct CSeveralRun {
    double dWorstTransferMs = 0;
    double dWallMs = 0;
    double dCpuMs = 0;
    int nCompleted = 0;
};

CSeveralRun RunSeveral(int nPages, int nBases, const std::string& strWork)
{
    CSeveralRun run;
    const std::string map = strWork + "/map-several";
    mkdir(map.c_str(), 0755);
    std::vector<CBase> bases;
    std::vector<std::string> args = {g_strBinDir + "/orvendale-update", "--json", "--wait-timeout", "10"};
    for (int n = 1; n <= nBases; ++n) {
        const std::string dir = strWork + "/base" + std::to_string(n);
        mkdir(dir.c_str(), 0755);
        bases.push_back(StartBase(nPages, dir, {"--map-dir", map, "--com", std::to_string(n)}));
        args.insert(args.end(), {"--port", "COM" + std::to_string(n)});
    }
    args.insert(args.end(), {"--dir", strWork + "/base1"});

    int updOut[2];
    if (pipe(updOut) != 0)
        return run;
    const Clock::time_point spawned = Clock::now();
    const pid_t upd =
        Spawn(args, {"LTSM_SERIALCOMM=" + map, "XDG_CONFIG_HOME=" + strWork}, updOut[1], strWork + "/update.err");
    close(updOut[1]);
    FILE* updText = fdopen(updOut[0], "r");
    std::vector<std::optional<Clock::time_point>> starts(static_cast<size_t>(nBases) + 1);
    char line[4096];
    while (fgets(line, sizeof line, updText)) {
        const char* pPort = std::strstr(line, "{\"port\":\"COM");
        if (pPort == nullptr)
            continue;
        const size_t nPort = static_cast<size_t>(std::atoi(pPort + 12));
        if (nPort < 1 || nPort > static_cast<size_t>(nBases))
            continue;
        const Clock::time_point now = Clock::now();
        if (std::strstr(line, "\"event\":\"start\"")) {
            starts[nPort] = now;
        } else if (std::strstr(line, "\"event\":\"ending\"") && starts[nPort]) {
            run.dWorstTransferMs =
                std::max(run.dWorstTransferMs, std::chrono::duration<double, std::milli>(now - *starts[nPort]).count());
            run.nCompleted += std::strstr(line, "\"completed\":true") != nullptr ? 1 : 0;
        }
    }
    int status = 0;
    rusage usage{};
    wait4(upd, &status, 0, &usage);
    run.dWallMs = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
    run.dCpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    fclose(updText);
    for (CBase& base : bases) {
        waitpid(base.pid, &status, 0);
        fclose(base.pText);
    }
    return run;
}

// The same update through orvendale-update.exe under Wine, on the port the
// prefix maps to the Base. CPU: every process of the prefix, between the
// start and the ending events.
CRun RunUnderWine(int nPages, const std::string& strWork, const CWinePrefix& wine, const std::string& strExe)
{
    CRun run;
    CBase base = StartBase(nPages, strWork, {"--link", wine.LinkPath(WINE_PORT)});
    std::vector<pid_t> pids;
    CCpuSnapshot cpuStart;
    double dProgramCpuStart = 0;
    WatchUpdate(
        run,
        wine.Command(strExe, {"--dir", WindowsPath(strWork), "--port", WINE_PORT, "--json", "--wait-timeout", "10"}),
        wine.Environment(), strWork,
        [&](pid_t upd) {
            pids = ProcessesOfWinePrefix(wine.Dir());
            cpuStart = TakeCpuSnapshot(pids);
            dProgramCpuStart = ProcessCpuMs(upd);
        },
        [&](pid_t upd) {
            for (pid_t pid : ProcessesOfWinePrefix(wine.Dir()))
                if (std::find(pids.begin(), pids.end(), pid) == pids.end())
                    pids.push_back(pid);
            run.dCpuMs = CpuMsBetween(cpuStart, TakeCpuSnapshot(pids));
            run.dProgramCpuMs = ProcessCpuMs(upd) - dProgramCpuStart;
        });
    ReadBaseFigures(run, base, strWork);
    return run;
}

double CpuMsOfSelf()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The same update through the window: Begin Update pressed at once, Done
// pressed at the ending's box. Its CPU share is over the whole run.
CRun RunWindow(int nPages, const std::string& strWork)
{
    CRun run;
    const std::string map = strWork + "/map";
    mkdir(map.c_str(), 0755);
    CBase base = StartBase(nPages, strWork, {"--map-dir", map, "--com", "1"});
    setenv("LTSM_SERIALCOMM", (strWork + "/map").c_str(), 1);
    setenv("XDG_CONFIG_HOME", strWork.c_str(), 1);
    unsetenv("DISPLAY");

    CWindowProgramHooks hooks;
    CQtDialogHost* pHost = nullptr;
    auto press = [&pHost](int nId) {
        if (auto* pButton = qobject_cast<QAbstractButton*>(CQtDialogHostProbe::Control(*pHost, nId)))
            pButton->click();
    };
    hooks.onOpened = [&](CQtDialogHost& host) {
        pHost = &host;
        QTimer::singleShot(0, CQtDialogHostProbe::Dialog(host), [&] { press(IDC_BEGIN_UPDATE); });
    };
    hooks.onMessageBox = [&](const CMessage& message) {
        run.bOk = message.strCaption == "Firmware Update Complete";
        QTimer::singleShot(0, CQtDialogHostProbe::Dialog(*pHost), [&] { press(IDCANCEL); });
    };
    const auto start = Clock::now();
    const double dCpuStart = CpuMsOfSelf();
    CLTSM_UpdateApp app;
    app.InitInstance({strWork + "/LTSM_Update"}, hooks);
    const double dWallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.dCpuMs = CpuMsOfSelf() - dCpuStart;
    run.dTransferMs = dWallMs;
    ReadBaseFigures(run, base, strWork);
    return run;
}

// The Base's line and its adapter in --wire runs.
constexpr uint32_t WIRE_BAUD = 38400;
constexpr double WIRE_PROGRAM_MS = 20.0;
constexpr int WIRE_TIMER_MS = 16;

// Milliseconds one byte takes on the wire (8N1).
double WireByteMs()
{
    return 10.0 * 1000.0 / WIRE_BAUD;
}

// The least a transfer can take on the wire, as the update paces it: its
// writes return at once, so each pause runs from a write, not from the end
// of the bytes on the line. The settle before the entry code and the pause
// after it (the version reply and the ready character are back within it),
// the pause after the end marker; and per page the pause after the number
// (its two bytes go within it), then the data, the checksum and the reply
// on the wire and the programming between them: the pauses after the data
// and after the checksum pass while the data is still on the line.
struct CWireFloor {
    double dFixedMs = 0;
    double dPageWireMs = 0;
    double dPageMs = 0;
    double dTotalMs = 0;
};

CWireFloor WireFloor(int nPages)
{
    CWireFloor floor;
    const double dByteMs = WireByteMs();
    floor.dFixedMs = 100.0 + std::max(20.0, (20 + 13 + 1) * dByteMs) + 20.0;
    floor.dPageWireMs = (256 + 1 + 1) * dByteMs;
    floor.dPageMs = 20.0 + std::max(10.0 + 20.0, floor.dPageWireMs + WIRE_PROGRAM_MS);
    floor.dTotalMs = floor.dFixedMs + nPages * floor.dPageMs;
    return floor;
}

struct CWireRun {
    double dTransferMs = 0;
    double dFrameWireMs = 0;  // per frame, as the Base saw it
    double dAdapterMs = 0;    // per page reply, held in the adapter
    std::string strTimers;    // the timers the adapter had at the replies
    bool bOk = false;
};

// One update of the Base behind the line; with bLowLatency the update is
// given the fake sysfs tree that holds the adapter's timer.
CWireRun RunOnWire(int nPages, const std::string& strWork, bool bLowLatency)
{
    const std::string map = strWork + "/map";
    const std::string sys = strWork + "/sys";
    mkdir(map.c_str(), 0755);
    mkdir(sys.c_str(), 0755);
    CBase base = StartBase(nPages, strWork,
                           {"--map-dir", map, "--com", "1", "--wire", "--latency-timer", std::to_string(WIRE_TIMER_MS),
                            "--sysfs-root", sys, "--program-ms", std::to_string(static_cast<int>(WIRE_PROGRAM_MS))});
    std::vector<std::string> env = {"LTSM_SERIALCOMM=" + map, "XDG_CONFIG_HOME=" + strWork};
    if (bLowLatency)
        env.push_back("LTSM_SYSFS_ROOT=" + sys);
    CRun run;
    WatchUpdate(
        run, {g_strBinDir + "/orvendale-update", "--dir", strWork, "--port", "COM1", "--json", "--wait-timeout", "10"},
        env, strWork, [](pid_t) {}, [](pid_t) {});
    int status = 0;
    waitpid(base.pid, &status, 0);
    fclose(base.pText);

    CWireRun wire;
    wire.dTransferMs = run.dTransferMs;
    wire.bOk = run.bOk;
    const std::vector<double> frames = Values(strWork + "/stats.txt", "wire_us");
    for (double v : frames)
        wire.dFrameWireMs += v / 1000.0 / static_cast<double>(frames.size());
    // The page replies: one byte each, after "page N accepted".
    std::ifstream log(strWork + "/sim.log");
    std::string line;
    bool bPageReply = false;
    int nReplies = 0;
    while (std::getline(log, line)) {
        if (line.find(" accepted") != std::string::npos) {
            bPageReply = true;
        } else if (bPageReply && line.find("reply of 1 bytes") != std::string::npos) {
            const size_t nAt = line.find(" on the line, ");
            if (nAt != std::string::npos)
                wire.dAdapterMs += std::atof(line.c_str() + nAt + 14);
            const size_t nTimer = line.find("(latency timer ");
            const std::string timer =
                nTimer == std::string::npos ? "?" : line.substr(nTimer + 15, line.find(' ', nTimer + 15) - nTimer - 15);
            if (wire.strTimers.find(timer + " ") == std::string::npos)
                wire.strTimers += timer + " ";
            ++nReplies;
            bPageReply = false;
        }
    }
    if (nReplies > 0)
        wire.dAdapterMs /= nReplies;
    return wire;
}

int RunWireBench(int nPages, int nRuns, const std::string& strWork)
{
    const CWireFloor floor = WireFloor(nPages);
    std::printf("transfer of %d pages (%d KiB) on a wire at %u baud, %.0f ms of programming a page\n", nPages,
                nPages / 4, WIRE_BAUD, WIRE_PROGRAM_MS);
    std::printf("wire floor %.1f ms = %.1f ms of pauses (settle, entry code, end marker) + %d x (20 ms pause after\n"
                "  the number + %.3f ms of data, checksum and reply on the wire + %.0f ms programming); the\n"
                "  pauses after the data and the checksum pass while the data is still on the wire\n",
                floor.dTotalMs, floor.dFixedMs, nPages, floor.dPageWireMs, WIRE_PROGRAM_MS);
    std::printf("%-28s %3s %12s %9s %18s %18s\n", "adapter", "run", "transfer ms", "x floor", "frame on wire ms",
                "in adapter ms/page");
    int nFailed = 0;
    for (int r = 1; r <= nRuns; ++r) {
        double dTransferMs[2] = {0, 0};
        for (int nMode = 0; nMode < 2; ++nMode) {
            const bool bLowLatency = nMode == 0;
            const CWireRun run = RunOnWire(nPages, strWork, bLowLatency);
            if (!run.bOk) {
                ++nFailed;
                continue;
            }
            dTransferMs[nMode] = run.dTransferMs;
            const std::string label =
                (bLowLatency ? "low latency, timer " : "no low latency, timer ") + run.strTimers + "ms";
            std::printf("%-28s %3d %12.1f %9.4f %18.3f %18.3f\n", label.c_str(), r, run.dTransferMs,
                        run.dTransferMs / floor.dTotalMs, run.dFrameWireMs, run.dAdapterMs);
        }
        if (dTransferMs[0] > 0 && dTransferMs[1] > 0)
            std::printf("%-28s %3d %12.1f ms less (%.1f %% of the transfer at %d ms, %.2f ms a page)\n",
                        "gain of low latency", r, dTransferMs[1] - dTransferMs[0],
                        100.0 * (dTransferMs[1] - dTransferMs[0]) / dTransferMs[1], WIRE_TIMER_MS,
                        (dTransferMs[1] - dTransferMs[0]) / nPages);
    }
    std::printf("transfer: from the update's start event to its ending event; frame on wire and adapter: as the\n"
                "Base logged them. Target: with low latency <= 1.02 x the wire's floor\n");
    if (nFailed > 0)
        std::printf("%d updates did not complete (see %s)\n", nFailed, strWork.c_str());
    return nFailed;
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

void PrintRun(const char* pszMode, int nRun, const CRun& run, double dFloorMs, double dBaseFloorMs)
{
    std::printf("%-8s %3d %12.1f %9.4f %13.1f %9.4f %8.2f %11.3f %11.3f %11.3f %11.3f\n", pszMode, nRun,
                run.dTransferMs, run.dTransferMs / dFloorMs, run.dBaseViewMs, run.dBaseViewMs / dBaseFloorMs,
                100.0 * run.dCpuMs / run.dTransferMs, Percentile(run.pause20Us, 50) / 1000.0,
                Percentile(run.pause20Us, 99) / 1000.0, Percentile(run.pause10Us, 50) / 1000.0,
                Percentile(run.pause10Us, 99) / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    int nPages = 256;
    int nRuns = 1;
    bool bWindow = false;
    int nBases = 0;
    bool bWire = false;
    std::string strWineBinDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            nPages = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            nRuns = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--bases") == 0 && i + 1 < argc)
            nBases = std::atoi(argv[++i]);  // 2 or more: one Base alone is the command line's own row
        else if (std::strcmp(argv[i], "--window") == 0)
            bWindow = true;
        else if (std::strcmp(argv[i], "--wire") == 0)
            bWire = true;
        else if (std::strcmp(argv[i], "--wine") == 0 && i + 1 < argc)
            strWineBinDir = argv[++i];
    }
    if (nBases == 1 || nBases < 0) {
        std::fprintf(stderr, "transfer-bench: --bases takes 2 or more; one Base alone is the command row\n");
        return 1;
    }
    const std::string self = argv[0];
    g_strBinDir = self.substr(0, self.rfind('/'));

    const char* pszTmp = std::getenv("TMPDIR");
    std::string workTemplate =
        std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/transfer-bench.XXXXXX";
    if (!mkdtemp(workTemplate.data()))
        return 1;
    const std::string work = workTemplate;
    if (bWire) {
        const int nFailed = RunWireBench(nPages, nRuns, work);
        if (nFailed == 0)
            std::system(("rm -rf " + work).c_str());
        return nFailed == 0 ? 0 : 1;
    }
    const std::string strWineExe = strWineBinDir + "/orvendale-update.exe";
    std::optional<CWinePrefix> wine;
    if (!strWineBinDir.empty()) {
        if (access(strWineExe.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "transfer-bench: %s is missing (bash scripts/build-windows.sh)\n", strWineExe.c_str());
            return 1;
        }
        wine.emplace(work + "/wineprefix", std::vector<std::string>{WINE_PORT});
        if (!wine->Error().empty()) {
            std::fprintf(stderr, "transfer-bench: %s\n", wine->Error().c_str());
            return 1;
        }
    }
    int nQtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    std::optional<QApplication> application;
    if (bWindow) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application.emplace(nQtArgc, qtArgv);
    }

    // Floor: settle 100 ms, 20 ms after the entry code, 20 ms after the end
    // marker, and 20 + 10 + 20 ms of pauses for each page. The Base sees the
    // part from its entry code to the end marker: 20 ms plus the pages.
    const double dFloorMs = 140.0 + 50.0 * nPages;
    const double dBaseFloorMs = 20.0 + 50.0 * nPages;
    std::printf("transfer of %d pages (%d KiB), floor %.0f ms, as the Base sees it %.0f ms\n", nPages, nPages / 4,
                dFloorMs, dBaseFloorMs);
    std::printf("%-8s %3s %12s %9s %13s %9s %8s %11s %11s %11s %11s\n", "via", "run", "transfer ms", "x floor",
                "Base view ms", "x floor", "cpu %", "20ms p50", "20ms p99", "10ms p50", "10ms p99");
    int nFailed = 0;
    std::vector<std::pair<double, double>> wineCpu;  // the program's own, the rest of the prefix's
    for (int r = 1; r <= nRuns; ++r) {
        const CRun run = RunCommandLine(nPages, work);
        if (run.bOk)
            PrintRun("command", r, run, dFloorMs, dBaseFloorMs);
        else
            ++nFailed;
        if (bWindow) {
            const CRun win = RunWindow(nPages, work);
            if (win.bOk)
                PrintRun("window", r, win, dFloorMs, dBaseFloorMs);
            else
                ++nFailed;
        }
        if (nBases > 0) {
            const CSeveralRun several = RunSeveral(nPages, nBases, work);
            if (several.nCompleted == nBases)
                std::printf("%d bases %3d %12.1f %9.4f %13s %9s %8.2f   (the slowest Base's transfer; the cpu of the "
                            "whole process, %.1f ms over %.1f ms)\n",
                            nBases, r, several.dWorstTransferMs, several.dWorstTransferMs / dFloorMs, "-", "-",
                            100.0 * several.dCpuMs / several.dWallMs, several.dCpuMs, several.dWallMs);
            else
                ++nFailed;
        }
        if (wine) {
            const CRun underWine = RunUnderWine(nPages, work, *wine, strWineExe);
            if (underWine.bOk) {
                PrintRun("wine", r, underWine, dFloorMs, dBaseFloorMs);
                wineCpu.emplace_back(underWine.dProgramCpuMs, underWine.dCpuMs - underWine.dProgramCpuMs);
            } else {
                ++nFailed;
            }
        }
    }
    if (nFailed > 0)
        std::printf("%d updates did not complete (see %s)\n", nFailed, work.c_str());
    const std::vector<double> baseline = SleepOvershootUs(200);
    std::printf("machine baseline: a plain 20 ms nanosleep overshoots p50 %.3f ms, p99 %.3f ms\n",
                Percentile(baseline, 50) / 1000.0, Percentile(baseline, 99) / 1000.0);
    std::printf("transfer and cpu of the command line: during the transfer; of the window: over its whole run,\n"
                "from Begin Update to Done, waits for the Base included; pause overshoots in ms\n");
    for (const auto& [dProgramMs, dRestMs] : wineCpu)
        std::printf("wine cpu: orvendale-update.exe's own process %.1f ms, the Wine server and Wine's service\n"
                    "programs %.1f ms; the native command line beside it is the machine's own baseline\n",
                    dProgramMs, dRestMs);
    std::printf("targets: transfer <= 1.05 x floor, cpu <= 5 %%, pause overshoot p99 <= 1 ms;"
                " under Wine <= 1.02 x floor, cpu <= 2 %%; several Bases at once <= 1.02 x floor, cpu <= 1 %%\n");
    if (wine)
        wine->Remove();
    if (nFailed == 0)
        std::system(("rm -rf " + work).c_str());
    return nFailed == 0 ? 0 : 1;
}
