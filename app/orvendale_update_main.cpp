// orvendale-update: the firmware update from a terminal.
#include "app/CommandLine.h"
#include "app/CommandLineUpdate.h"
#include "app/PlatformServices.h"
#include "app/SerializedHandoffBus.h"
#include "platform/HostName.h"
#include "platform/Product.h"
#include "platform/StandardStreams.h"
#include "platform/StopSignals.h"
#include "platform/UserTempDir.h"

#include <iostream>

namespace {

// A page image folder of one port's own in a run of several.
class CPortTempFolder : public ITempFolder {
public:
    // Each folder is its own private temporary directory, made when the object is made, so ports
    // updated at once never share a page image.
    CPortTempFolder() : m_dir("orvendale-update") {}
    const std::string& Path() const override { return m_dir.Path(); }

private:
    CPrivateTempDir m_dir;
};

}  // namespace

int main(int argc, char** argv)
{
    PrepareStandardStreams();
    // Skips argv[0], the program path.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CParsedOptions parsed = ParseUpdateOptions(args);
    // A usage error ends the run before signals, settings or ports are touched.
    if (!parsed.strError.empty()) {
        std::cerr << "orvendale-update: " << parsed.strError << "\n" << UpdateUsage();
        return EXIT_USAGE;
    }
    if (parsed.options.bHelp) {
        std::cout << UpdateUsage();
        return EXIT_COMPLETED;
    }
    // Caught before any Base is touched. The flag reaches the update through the context as a
    // pointer.
    const std::atomic<bool>& bStopRequested = CatchStopSignals();

    // The remembered port is shared with the window: the same settings name.
    const auto platform = MakePlatformServices(APPLICATION_NAME, "orvendale-update");
    // Without its own folder no page image can be written, so the run stops here.
    if (platform->PrivateTempDir().empty()) {
        std::cerr << "orvendale-update: cannot create a temporary directory in " << UserTempDir() << "\n";
        return EXIT_FILES;
    }
    const CUpdateOptions& options = parsed.options;
    // Both reports are made. Which one the update uses depends on how many ports it runs, and the
    // run report redraws live lines only when stderr is a live terminal.
    const auto report = options.bJson ? MakeJsonReport(std::cout) : MakeTerminalReport(std::cout, std::cerr);
    const auto runReport = options.bJson ? MakeJsonRunReport(std::cout)
                                         : MakeTerminalRunReport(std::cout, std::cerr, StandardErrorIsLiveTerminal());
    // Updates of several ports at once each talk to the window system.
    CSerializedHandoffBus handoffBus(platform->HandoffBus());

    // Holds references to platform, report, runReport and handoffBus, so all of them must outlive
    // the update. They do, because RunCommandLineUpdate returns before main ends. The two lambdas
    // make a fresh serial device or temporary folder on each call.
    CCommandLineContext context{platform->Clock(),
                                platform->Files(),
                                platform->Settings(),
                                platform->Ports(),
                                handoffBus,
                                [&platform] { return platform->MakeSerialDevice(); },
                                *report,
                                &bStopRequested,
                                ProgramDirOf(argc > 0 ? argv[0] : ""),
                                platform->PrivateTempDir(),
                                "orvendale-update",
                                runReport.get(),
                                [] { return std::make_unique<CPortTempFolder>(); },
                                HostName()};
    return RunCommandLineUpdate(options, context);
}
