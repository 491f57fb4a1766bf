#pragma once
#include "app/PortUpdateResult.h"
#include "platform/Message.h"
#include "update/Outcome.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// What a command-line update tells its user, event by event.
class IUpdateReport {
public:
    virtual ~IUpdateReport() = default;
    // A message box of the window, shown as text.
    virtual void Message(const CMessage& message) = 0;
    // A status line of the window (firmware file, firmware version).
    virtual void Status(const std::string& strLine) = 0;
    // The update is armed: the Base is being polled on strPort.
    virtual void Waiting(const std::string& strPort, const std::string& strPrompt) = 0;
    // The boot loader answered: the transfer of nPages pages starts.
    // strLatency: what the serial driver said of its latency, may be empty.
    virtual void TransferStart(int64_t nPages, const std::string& strLatency) = 0;
    virtual void Version(const std::string& strVersion) = 0;
    // Before the first send of page nIndex (0-based) of nCount.
    virtual void Page(int nIndex, int nCount, uint32_t nElapsedMs) = 0;
    virtual void Ending(EBootLoaderEnding ending, const COutcome& outcome, int nExitCode, uint32_t nElapsedMs) = 0;
};

// Human text: messages on stdout, a progress bar on stderr.
std::unique_ptr<IUpdateReport> MakeTerminalReport(std::ostream& out, std::ostream& err);
// One JSON object per line on stdout.
std::unique_ptr<IUpdateReport> MakeJsonReport(std::ostream& out);

// A run over several ports: one report per port, shown together, then the
// run's summary.
class IRunReport {
public:
    virtual ~IRunReport() = default;
    // The run's own messages, outside any port's update (the firmware checks).
    virtual IUpdateReport& Run() = 0;
    // The report of one port's update. Reports of several ports may be used
    // at once, each from its own thread.
    virtual std::unique_ptr<IUpdateReport> ForPort(const std::string& strPort) = 0;
    // How each update ended, in port order, and the run's exit code.
    virtual void Summary(const std::vector<CPortUpdateResult>& results, int nExitCode) = 0;
};

// Live lines per port on a terminal that redraws (bLive), else one plain
// line per event with the port first; the summary as a table.
std::unique_ptr<IRunReport> MakeTerminalRunReport(std::ostream& out, std::ostream& err, bool bLive);
// Every event a JSON object with its "port"; the summary one object.
std::unique_ptr<IRunReport> MakeJsonRunReport(std::ostream& out);
