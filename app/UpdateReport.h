#pragma once
#include "platform/Message.h"
#include "update/Outcome.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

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
    virtual void TransferStart(int64_t nPages) = 0;
    virtual void Version(const std::string& strVersion) = 0;
    // Before the first send of page nIndex (0-based) of nCount.
    virtual void Page(int nIndex, int nCount, uint32_t nElapsedMs) = 0;
    virtual void Ending(EBootLoaderEnding ending, const COutcome& outcome, int nExitCode, uint32_t nElapsedMs) = 0;
};

// Human text: messages on stdout, a progress bar on stderr.
std::unique_ptr<IUpdateReport> MakeTerminalReport(std::ostream& out, std::ostream& err);
// One JSON object per line on stdout.
std::unique_ptr<IUpdateReport> MakeJsonReport(std::ostream& out);
