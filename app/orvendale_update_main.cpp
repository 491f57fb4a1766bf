// orvendale-update: the firmware update from a terminal.
#include "app/CommandLine.h"
#include "app/CommandLineUpdate.h"
#include "app/PlatformServices.h"
#include "platform/Product.h"
#include "platform/StandardStreams.h"
#include "platform/StopSignals.h"
#include "platform/UserTempDir.h"

#include <iostream>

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
    const std::atomic<bool>& bStopRequested = CatchStopSignals();

    // The remembered port is shared with the window: the same settings name.
    const auto platform = MakePlatformServices(APPLICATION_NAME, "orvendale-update");
    if (platform->PrivateTempDir().empty()) {
        std::cerr << "orvendale-update: cannot create a temporary directory in " << UserTempDir() << "\n";
        return EXIT_FILES;
    }
    const auto report = parsed.options.bJson ? MakeJsonReport(std::cout) : MakeTerminalReport(std::cout, std::cerr);

    CCommandLineContext context{platform->Clock(),
                                platform->Files(),
                                platform->Settings(),
                                platform->Ports(),
                                platform->HandoffBus(),
                                [&platform] { return platform->MakeSerialDevice(); },
                                *report,
                                &bStopRequested,
                                ProgramDirOf(argc > 0 ? argv[0] : ""),
                                platform->PrivateTempDir(),
                                "orvendale-update"};
    return RunCommandLineUpdate(parsed.options, context);
}
