/*
 * Runs the updates of several ports in parallel, one thread each, and gathers their results for
 * the run report's summary. CPortThreads owns the threads: Start launches one per port choice,
 * TakeEnded hands over results as updates finish, and JoinAll waits for the rest. RunSeveralPorts
 * starts every chosen port at once and waits. RunStation polls the installed ports until the stop
 * flag is set, updating each wanted port that appears, and updating it again only after it has
 * gone away.
 */
#include "app/SeveralPorts.h"

#include "app/UpdateRun.h"
#include "serial/PortName.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The updates of a run, each on a thread of its own with its own report,
// page image folder, port and time limits.
class CPortThreads {
public:
    explicit CPortThreads(CUpdateRun& run) : m_run(run) {}
    // Joining on destruction keeps a still-joinable std::thread from being destroyed, which would
    // end the program.
    ~CPortThreads() { JoinAll(); }
    CPortThreads(const CPortThreads&) = delete;
    CPortThreads& operator=(const CPortThreads&) = delete;

    void Start(const CPortChoice& choice)
    {
        // Each update lives on the heap so the pointer the thread keeps stays valid as m_updates
        // grows; the choice is copied into the thread.
        auto update = std::make_unique<CUpdate>();
        update->strPort = PortLabel(choice);
        CUpdate* pUpdate = update.get();
        update->thread = std::thread([this, pUpdate, choice] { Run(*pUpdate, choice); });
        m_updates.push_back(std::move(update));
    }

    // Ports whose update runs now.
    std::set<std::string> Running() const
    {
        std::set<std::string> ports;
        for (const auto& update : m_updates)
            if (!update->bDone)
                ports.insert(update->strPort);
        return ports;
    }

    // Waits for every update; their results in the order they started.
    std::vector<CPortUpdateResult> JoinAll()
    {
        // Results are read only after the join, so each is complete; results already handed out by
        // TakeEnded are returned again here.
        std::vector<CPortUpdateResult> results;
        for (const auto& update : m_updates) {
            if (update->thread.joinable())
                update->thread.join();
            results.push_back(update->result);
        }
        return results;
    }

    // The results of the updates that ended since the last call.
    std::vector<CPortUpdateResult> TakeEnded()
    {
        // bDone is stored only after the result is written, so a result seen as done is whole; the
        // join then only reaps a thread that is finishing.
        std::vector<CPortUpdateResult> results;
        for (const auto& update : m_updates) {
            if (update->bDone && !update->bTaken) {
                if (update->thread.joinable())
                    update->thread.join();
                update->bTaken = true;
                results.push_back(update->result);
            }
        }
        return results;
    }

private:
    struct CUpdate {
        std::string strPort;
        std::thread thread;
        CPortUpdateResult result;
        // Written by the port's thread and read by the caller's loop, hence atomic; bTaken is
        // touched by the caller only.
        std::atomic<bool> bDone = false;
        bool bTaken = false;
    };

    void Run(CUpdate& update, const CPortChoice& choice)
    {
        CCommandLineContext& context = m_run.context;
        const std::unique_ptr<IUpdateReport> report = context.pRunReport->ForPort(update.strPort);
        // Each port gets a temporary folder of its own for its page image; an absent
        // makeTempFolder counts as failure.
        const std::unique_ptr<ITempFolder> folder = context.makeTempFolder ? context.makeTempFolder() : nullptr;
        if (!folder || folder->Path().empty()) {
            // Without a folder the update does not start: the result is filled by hand with the
            // files ending and its exit code, then recorded like any other.
            const CMessage message{"Cannot create a temporary folder for the page image of " + update.strPort + ".",
                                   context.strAppName, EMessageIcon::Exclamation};
            report->Message(message);
            update.result.strPort = update.strPort;
            update.result.strDevice = choice.strDevice;
            update.result.strEnding = "files";
            update.result.nExitCode = EXIT_FILES;
            update.result.strText = message.strText;
            m_run.Record(update.result, *report);
        } else {
            update.result = m_run.Update(choice, *report, folder->Path(), true);
        }
        // Set last, after the result is in place, so Running and TakeEnded never see a half-filled
        // result.
        update.bDone = true;
    }

    CUpdateRun& m_run;
    std::vector<std::unique_ptr<CUpdate>> m_updates;
};

std::vector<CPortChoice> ChoicesOf(const CUpdateOptions& options, const std::vector<CInstalledPort>& installed,
                                   ISettingsStore& settings)
{
    std::vector<CPortChoice> choices;
    // With --all-ports, only installed ports whose names parse as a COM number take part; the
    // others are left out.
    if (options.bAllPorts) {
        for (const CInstalledPort& port : installed)
            if (const int n = ParseComPortName(port.name); n > 0)
                choices.push_back(CPortChoice{n, port.device, ""});
        return choices;
    }
    for (const CPortRequest& request : options.ports)
        choices.push_back(ChoosePort(request, settings, installed));
    return choices;
}

}  // namespace

int RunSeveralPorts(CUpdateRun& run, const std::vector<CInstalledPort>& installed)
{
    CCommandLineContext& context = run.context;
    const std::vector<CPortChoice> choices = ChoicesOf(run.options, installed, context.settings);
    // Having nothing to update is a usage error: no thread is started and no summary is shown.
    if (choices.empty()) {
        context.pRunReport->Run().Message(
            CMessage{"No serial ports are installed on this computer.", context.strAppName, EMessageIcon::Exclamation});
        return EXIT_USAGE;
    }
    CPortThreads threads(run);
    for (const CPortChoice& choice : choices)
        threads.Start(choice);
    const std::vector<CPortUpdateResult> results = threads.JoinAll();
    const int nExitCode = RunExitCode(results);
    context.pRunReport->Summary(results, run.ExitCode(nExitCode));
    return nExitCode;
}

int RunStation(CUpdateRun& run)
{
    CCommandLineContext& context = run.context;
    IUpdateReport& runReport = context.pRunReport->Run();
    std::set<std::string> wanted;  // empty: every port
    for (const CPortRequest& request : run.options.ports)
        wanted.insert(request.nPort > 0 ? ComPortName(request.nPort) : request.strDevice);
    runReport.Status(wanted.empty() ? "Waiting for Bases on every port; Ctrl-C ends the session."
                                    : "Waiting for Bases on the ports named; Ctrl-C ends the session.");

    CPortThreads threads(run);
    std::vector<CPortUpdateResult> results;
    // Ports updated (or being updated) that have not gone away since.
    std::set<std::string> handled;
    auto keep = [&results](std::vector<CPortUpdateResult> ended) {
        // A port that never reached a boot loader is no update: nothing
        // answered there before the session ended or the port went away.
        for (auto& result : ended)
            if (result.bBaseAnswered)
                results.push_back(std::move(result));
    };
    // pStop is checked before each scan and between the ten 50 ms sleeps that make up each
    // half-second pause, so Ctrl-C is noticed within about 50 ms; with no stop flag the loop does
    // not end.
    while (context.pStop == nullptr || !context.pStop->load()) {
        std::vector<CInstalledPort> installed;
        context.ports.List(installed);
        std::set<std::string> present;
        for (const CInstalledPort& port : installed) {
            const int nPort = ParseComPortName(port.name);
            // Installed ports are keyed by COM<n> when their name parses, else by their name as
            // listed, so a port keeps one key across scans.
            const std::string name = nPort > 0 ? ComPortName(nPort) : port.name;
            if (!wanted.empty() && wanted.count(name) == 0 && wanted.count(port.device) == 0)
                continue;
            present.insert(name);
            // insert succeeds only for a port not yet handled, so a port that stays present is
            // updated once, not on every scan.
            if (handled.insert(name).second)
                threads.Start(CPortChoice{nPort > 0 ? nPort : 0, port.device, ""});
        }
        keep(threads.TakeEnded());
        // A port that went away may come back with another Base; one whose
        // update still runs stays handled until it ends.
        const std::set<std::string> running = threads.Running();
        // A port is released only when it is both missing from this scan and not running:
        // unplugging a Base releases COM3 once its update ends, so plugging a Base in there again
        // starts a new update.
        for (auto it = handled.begin(); it != handled.end();)
            it = present.count(*it) == 0 && running.count(*it) == 0 ? handled.erase(it) : std::next(it);
        // The list is read twice a second: new ports are seen soon enough,
        // and the system is not kept busy.
        for (int i = 0; i < 10 && (context.pStop == nullptr || !context.pStop->load()); ++i)
            context.clock.Sleep(50);
    }
    // JoinAll waits for updates still running but marks nothing taken, so TakeEnded then collects
    // every result not yet kept.
    threads.JoinAll();
    keep(threads.TakeEnded());
    const int nExitCode = RunExitCode(results);
    context.pRunReport->Summary(results, run.ExitCode(nExitCode));
    return nExitCode;
}
