// The terminal's view of updates on several ports at once.
#include "app/SummaryTable.h"
#include "app/TerminalText.h"
#include "app/UpdateReport.h"

#include <mutex>
#include <ostream>
#include <vector>

namespace {

// What the terminal shows of every port, kept under one lock: each port's
// live line, redrawn in place on a terminal that can, else one plain line
// per event. Messages go to out above the live lines.
class CPortsScreen {
public:
    // bLive chooses between redrawing the block of live lines in place and writing one line to err
    // for each change.
    CPortsScreen(std::ostream& out, std::ostream& err, bool bLive) : m_out(out), m_err(err), m_bLive(bLive) {}

    // The port's live line, the one it had before when it comes again (a
    // station's next Base on the same port).
    size_t AddPort(const std::string& strPort)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::string line = Printable(strPort) + "  starting";
        // A linear search by exact port text: a port seen before keeps its row, so the block does
        // not grow with each Base a station updates on that port.
        for (size_t i = 0; i < m_ports.size(); ++i) {
            if (m_ports[i] == strPort) {
                m_lines[i] = line;
                return i;
            }
        }
        m_ports.push_back(strPort);
        m_lines.push_back(line);
        return m_lines.size() - 1;
    }

    // When live, the whole block is erased and redrawn so the changed row shows in place;
    // otherwise only that row is written, as a new line on err.
    void SetLine(size_t nIndex, const std::string& strPort, const std::string& strState)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines[nIndex] = Printable(strPort) + "  " + strState;
        if (m_bLive) {
            Erase();
            Draw();
        } else {
            m_err << m_lines[nIndex] << '\n' << std::flush;
        }
    }

    // The block is erased first so the message lands where the live lines were, then redrawn
    // beneath it; when not live, both steps write nothing, since m_nDrawn stays 0.
    void Print(const std::string& strText)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        Erase();
        m_out << strText << std::flush;
        Draw();
    }

    // The live lines stay as they were last drawn; the summary goes below.
    void End(const std::string& strText)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Forgetting the drawn count leaves the live lines on screen and keeps any later Erase
        // from moving the cursor up into the summary.
        m_nDrawn = 0;
        m_out << strText << std::flush;
    }

private:
    void Erase()
    {
        // \x1b[nA moves the cursor up n lines and \x1b[J clears from there to the end of the
        // screen; with 3 rows drawn this writes \x1b[3A\x1b[J.
        if (m_nDrawn > 0)
            m_err << "\x1b[" << m_nDrawn << "A\x1b[J";
        m_nDrawn = 0;
    }
    void Draw()
    {
        if (!m_bLive)
            return;
        for (const std::string& line : m_lines)
            m_err << line << '\n';
        m_err << std::flush;
        // Remembered so that the next Erase climbs exactly the rows just written.
        m_nDrawn = m_lines.size();
    }

    std::ostream& m_out;
    std::ostream& m_err;
    const bool m_bLive;
    std::mutex m_mutex;
    std::vector<std::string> m_ports;
    std::vector<std::string> m_lines;
    size_t m_nDrawn = 0;
};

// Reports one port's update onto its row of the shared screen: progress events replace the row,
// and messages print above the block.
class CPortLineReport : public IUpdateReport {
public:
    // m_strPort is declared before m_nIndex, so it is already set when AddPort reads it in the
    // initializer list.
    CPortLineReport(CPortsScreen& screen, std::string strPort)
        : m_screen(screen), m_strPort(std::move(strPort)), m_nIndex(screen.AddPort(m_strPort))
    {
    }

    void Message(const CMessage& message) override
    {
        std::string text = Printable(m_strPort) + ": ";
        if (!message.strCaption.empty())
            text += Printable(message.strCaption) + ": ";
        m_screen.Print(text + Printable(message.strText) + "\n");
    }
    void Status(const std::string& strLine) override
    {
        m_screen.Print(Printable(m_strPort) + ": " + Printable(strLine) + "\n");
    }
    void Waiting(const std::string&, const std::string&) override
    {
        m_screen.SetLine(m_nIndex, m_strPort, "waiting for the Base (press its Reset button)");
    }
    void TransferStart(int64_t nPages, const std::string&) override
    {
        m_screen.SetLine(m_nIndex, m_strPort, "boot loader answered, " + std::to_string(nPages) + " pages to send");
    }
    void Version(const std::string& strVersion) override
    {
        m_screen.SetLine(m_nIndex, m_strPort, "boot loader version " + Printable(strVersion));
    }
    void Page(int nIndex, int nCount, uint32_t nElapsedMs) override
    {
        // The row counts pages from one: nIndex 9 of 40 shows page 10 of 40 and 22% (integer
        // division, 900/40).
        std::string state = "page " + std::to_string(nIndex + 1) + " of " + std::to_string(nCount) + "  "
            + std::to_string(nCount > 0 ? nIndex * 100 / nCount : 0) + "%";
        // The time so far is scaled by pages left over pages done and rounded up to seconds: 5000
        // ms after 10 of 40 pages gives 15000 ms, shown as 15 s left. It is skipped at page 0,
        // where there is nothing to divide by.
        if (nIndex > 0) {
            // Widened to 64 bits so that elapsed milliseconds times pages left cannot overflow.
            const uint64_t nLeftMs = static_cast<uint64_t>(nElapsedMs) * static_cast<uint64_t>(nCount - nIndex)
                / static_cast<uint64_t>(nIndex);
            state += "  " + std::to_string((nLeftMs + 999) / 1000) + " s left";
        }
        m_screen.SetLine(m_nIndex, m_strPort, state);
    }
    // The result line and the message print above the block before the row takes its final text,
    // so the row ends as completed or as the ending's name.
    void Ending(EBootLoaderEnding ending, const COutcome& outcome, int, uint32_t) override
    {
        if (!outcome.strResultLine.empty())
            m_screen.Print(Printable(m_strPort) + ": " + outcome.strResultLine + "\n");
        Message(outcome.message);
        m_screen.SetLine(m_nIndex, m_strPort, outcome.bCompleted ? "completed" : "ended: " + EndingName(ending));
    }

private:
    CPortsScreen& m_screen;
    std::string m_strPort;
    size_t m_nIndex;
};

// The run's own messages, before any port.
class CRunLineReport : public IUpdateReport {
public:
    // Carries only the run's messages and status lines; the per-port progress events have no row
    // here and are dropped.
    explicit CRunLineReport(CPortsScreen& screen) : m_screen(screen) {}
    void Message(const CMessage& message) override
    {
        m_screen.Print((message.strCaption.empty() ? "" : Printable(message.strCaption) + ": ")
                       + Printable(message.strText) + "\n");
    }
    void Status(const std::string& strLine) override { m_screen.Print(Printable(strLine) + "\n"); }
    void Waiting(const std::string&, const std::string&) override {}
    void TransferStart(int64_t, const std::string&) override {}
    void Version(const std::string&) override {}
    void Page(int, int, uint32_t) override {}
    void Ending(EBootLoaderEnding, const COutcome& outcome, int, uint32_t) override { Message(outcome.message); }

private:
    CPortsScreen& m_screen;
};

class CTerminalRunReport : public IRunReport {
public:
    // m_screen is declared before m_run, so the run report receives a screen that is already
    // built.
    CTerminalRunReport(std::ostream& out, std::ostream& err, bool bLive) : m_screen(out, err, bLive), m_run(m_screen) {}

    IUpdateReport& Run() override { return m_run; }
    // Each port's report holds a reference to m_screen, so it must not outlive this run report.
    std::unique_ptr<IUpdateReport> ForPort(const std::string& strPort) override
    {
        return std::make_unique<CPortLineReport>(m_screen, strPort);
    }
    // The summary goes under the last drawn live lines; the exit code is not shown.
    void Summary(const std::vector<CPortUpdateResult>& results, int) override
    {
        m_screen.End("\n" + SummaryTable(results));
    }

private:
    CPortsScreen m_screen;
    CRunLineReport m_run;
};

}  // namespace

std::unique_ptr<IRunReport> MakeTerminalRunReport(std::ostream& out, std::ostream& err, bool bLive)
{
    return std::make_unique<CTerminalRunReport>(out, err, bLive);
}
