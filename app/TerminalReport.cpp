/*
 * Reports a single update on a terminal: messages, status and stage lines go to out, while the
 * page progress bar is redrawn in place on err after a carriage return. m_bBar remembers that the
 * bar's line is still open, so the next message or ending first closes it with a line feed.
 */
#include "app/UpdateReport.h"

#include "app/TerminalText.h"

#include <cstdio>
#include <ostream>

namespace {

class CTerminalReport : public IUpdateReport {
public:
    CTerminalReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    void Message(const CMessage& message) override
    {
        EndBar();
        if (!message.strCaption.empty())
            m_out << Printable(message.strCaption) << ": ";
        m_out << Printable(message.strText) << '\n' << std::flush;
    }

    void Status(const std::string& strLine) override { m_out << Printable(strLine) << '\n' << std::flush; }

    void Waiting(const std::string& strPort, const std::string& strPrompt) override
    {
        m_out << "Waiting for the Base on " << Printable(strPort) << ".\n" << strPrompt << '\n' << std::flush;
    }

    void TransferStart(int64_t nPages, const std::string&) override
    {
        m_out << "The boot loader answered; sending " << nPages << " pages.\n" << std::flush;
    }

    void Version(const std::string& strVersion) override
    {
        m_out << "Boot loader version  =  " << Printable(strVersion) << '\n' << std::flush;
    }

    void Page(int nIndex, int nCount, uint32_t nElapsedMs) override
    {
        constexpr int WIDTH = 30;
        const int nDone = nIndex;
        // nIndex counts pages already sent: 15 of 60 fills 7 of the 30 cells (450/60) and shows
        // 25% on page 16.
        const int nFilled = nCount > 0 ? nDone * WIDTH / nCount : 0;
        const int nPercent = nCount > 0 ? nDone * 100 / nCount : 0;
        m_err << "\r[" << std::string(static_cast<size_t>(nFilled), '#')
              << std::string(static_cast<size_t>(WIDTH - nFilled), '.') << "] page " << nIndex + 1 << " of " << nCount
              << "  " << nPercent << "%";
        if (nDone > 0) {
            // Time left is the time so far times pages left over pages done, rounded up: 4000 ms
            // after 15 of 60 pages gives 12000 ms, shown as 12 s.
            const uint64_t nLeftMs = static_cast<uint64_t>(nElapsedMs) * static_cast<uint64_t>(nCount - nDone)
                / static_cast<uint64_t>(nDone);
            m_err << "  " << (nLeftMs + 999) / 1000 << " s left ";
        }
        m_err << std::flush;
        m_bBar = true;
    }

    void Ending(EBootLoaderEnding, const COutcome& outcome, int, uint32_t) override
    {
        // The bar's line is closed first so the result line does not run on after it.
        EndBar();
        if (!outcome.strResultLine.empty())
            m_out << outcome.strResultLine << '\n';
        Message(outcome.message);
    }

private:
    void EndBar()
    {
        if (m_bBar)
            m_err << '\n' << std::flush;
        m_bBar = false;
    }

    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bBar = false;
};

}  // namespace

std::unique_ptr<IUpdateReport> MakeTerminalReport(std::ostream& out, std::ostream& err)
{
    return std::make_unique<CTerminalReport>(out, err);
}
