// orvendale-update: the firmware update from a terminal, on Linux.
#include "app/CommandLine.h"
#include "app/CommandLineUpdate.h"
#include "platform/StandardStreams.h"
#include "platform/UserTempDir.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "serial/linux/DeviceMapPorts.h"
#include "serial/linux/TermiosSerialDevice.h"
#include "serial/linux/X11HandoffBus.h"
#include "ui/Product.h"
#include "ui/qt/QtSettingsStore.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

// The one thing a signal handler may touch.
std::atomic<bool> g_bStopRequested{false};

void OnStopSignal(int)
{
    g_bStopRequested = true;
}

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked wait returns and sees the flag
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    PrepareStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CParsedOptions parsed = ParseUpdateOptions(args);
    if (!parsed.strError.empty()) {
        std::cerr << "orvendale-update: " << parsed.strError << "\n" << UpdateUsage();
        return EXIT_USAGE;
    }
    if (parsed.options.bHelp) {
        std::cout << UpdateUsage();
        return EXIT_COMPLETED;
    }
    CatchStopSignals();

    CPrivateTempDir tempDir("orvendale-update");
    if (!tempDir.Created()) {
        std::cerr << "orvendale-update: cannot create a temporary directory in " << UserTempDir() << "\n";
        return EXIT_FILES;
    }

    CMonotonicClock clock;
    CPosixFileSystem files;
    CQtSettingsStore settings(COMPANY_NAME, APPLICATION_NAME);
    CDeviceMapPorts ports = CDeviceMapPorts::FromEnvironment();
    const auto handoffBus = std::make_unique<CX11HandoffBus>();
    const auto report = parsed.options.bJson ? MakeJsonReport(std::cout) : MakeTerminalReport(std::cout, std::cerr);

    CCommandLineContext context{clock,
                                files,
                                settings,
                                ports,
                                *handoffBus,
                                [](std::function<std::string(int)> resolve) {
                                    return std::make_unique<CTermiosSerialDevice>(std::move(resolve));
                                },
                                *report,
                                &g_bStopRequested,
                                ProgramDirOf(argc > 0 ? argv[0] : ""),
                                tempDir.Path(),
                                "orvendale-update"};
    return RunCommandLineUpdate(parsed.options, context);
}
