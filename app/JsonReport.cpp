/*
 * Writes an update's progress as JSON Lines: each event is one object with an "event" field,
 * written and flushed as a single line. CJsonReport serves one port, or with a port name serves
 * one port of a run, putting a "port" field first in each line. CJsonRunReport owns a mutex shared
 * by its run report, every per-port report it hands out and its summary, so lines written from
 * several threads do not interleave. MakeJsonReport and MakeJsonRunReport hand these out behind
 * the report interfaces.
 */
#include "app/UpdateReport.h"

#include "app/JsonText.h"

#include <cstdio>
#include <mutex>
#include <ostream>

namespace {

const char* IconName(EMessageIcon icon)
{
    switch (icon) {
    case EMessageIcon::Exclamation:
        return "exclamation";
    case EMessageIcon::Information:
        return "information";
    default:
        return "none";
    }
}

class CJsonReport : public IUpdateReport {
public:
    // With strPort, every event names it; pMutex, when given, is held while
    // a line is written (the reports of several ports share one output).
    explicit CJsonReport(std::ostream& out, std::string strPort = "", std::mutex* pMutex = nullptr)
        : m_out(out), m_strPort(std::move(strPort)), m_pMutex(pMutex)
    {
    }

    void Message(const CMessage& message) override
    {
        Line("{\"event\":\"message\",\"caption\":" + JsonQuoted(message.strCaption)
             + ",\"text\":" + JsonQuoted(message.strText) + ",\"icon\":\"" + IconName(message.icon) + "\"}");
    }

    void Status(const std::string& strLine) override
    {
        Line("{\"event\":\"status\",\"text\":" + JsonQuoted(strLine) + "}");
    }

    void Waiting(const std::string& strPort, const std::string& strPrompt) override
    {
        // A report bound to a port already adds its name to every line, so the port is written
        // here only when the report has none.
        Line("{\"event\":\"waiting\"" + (m_strPort.empty() ? ",\"port\":" + JsonQuoted(strPort) : std::string())
             + ",\"prompt\":" + JsonQuoted(strPrompt) + "}");
    }

    void TransferStart(int64_t nPages, const std::string& strLatency) override
    {
        Line("{\"event\":\"start\",\"pages\":" + std::to_string(nPages) + ",\"latency\":" + JsonQuoted(strLatency)
             + "}");
    }

    void Version(const std::string& strVersion) override
    {
        Line("{\"event\":\"version\",\"version\":" + JsonQuoted(strVersion) + "}");
    }

    void Page(int nIndex, int nCount, uint32_t nElapsedMs) override
    {
        // Pages are numbered from 1 and percent counts the pages already taken; e.g. index 9 of 40
        // writes page 10 and percent 22 (900/40, truncated), and a count of 0 gives 0 instead of a
        // division by zero.
        Line("{\"event\":\"page\",\"page\":" + std::to_string(nIndex + 1) + ",\"pages\":" + std::to_string(nCount)
             + ",\"percent\":" + std::to_string(nCount > 0 ? nIndex * 100 / nCount : 0)
             + ",\"elapsed_ms\":" + std::to_string(nElapsedMs) + "}");
    }

    void Ending(EBootLoaderEnding ending, const COutcome& outcome, int nExitCode, uint32_t nElapsedMs) override
    {
        Line("{\"event\":\"ending\",\"ending\":\"" + EndingName(ending) + "\",\"completed\":"
             + (outcome.bCompleted ? "true" : "false") + ",\"exit_code\":" + std::to_string(nExitCode)
             + ",\"elapsed_ms\":" + std::to_string(nElapsedMs) + ",\"result\":" + JsonQuoted(outcome.strResultLine)
             + ",\"caption\":" + JsonQuoted(outcome.message.strCaption)
             + ",\"text\":" + JsonQuoted(outcome.message.strText) + "}");
    }

private:
    void Line(const std::string& json)
    {
        // Puts the port in as the first field by dropping the json's opening brace, e.g.
        // {"event":"status",...} becomes {"port":"COM3","event":"status",...}; every json built
        // here starts with '{'.
        const std::string line = m_strPort.empty() ? json : "{\"port\":" + JsonQuoted(m_strPort) + "," + json.substr(1);
        // Stays an empty lock when no mutex was given, so a lone report takes no lock.
        std::unique_lock<std::mutex> lock;
        if (m_pMutex != nullptr)
            lock = std::unique_lock<std::mutex>(*m_pMutex);
        // Flushed after each line so a reader sees each event as it happens.
        m_out << line << '\n' << std::flush;
    }

    std::ostream& m_out;
    std::string m_strPort;
    std::mutex* m_pMutex;
};

class CJsonRunReport : public IRunReport {
public:
    // m_run is declared after m_mutex, so the mutex exists before m_run keeps its address.
    explicit CJsonRunReport(std::ostream& out) : m_out(out), m_run(out, "", &m_mutex) {}

    IUpdateReport& Run() override { return m_run; }
    std::unique_ptr<IUpdateReport> ForPort(const std::string& strPort) override
    {
        // Writes to the same stream under the same mutex, so it must not outlive this run report.
        return std::make_unique<CJsonReport>(m_out, strPort, &m_mutex);
    }
    void Summary(const std::vector<CPortUpdateResult>& results, int nExitCode) override
    {
        std::string json = "{\"event\":\"summary\",\"exit_code\":" + std::to_string(nExitCode) + ",\"ports\":[";
        for (size_t i = 0; i < results.size(); ++i) {
            const CPortUpdateResult& r = results[i];
            json += std::string(i > 0 ? "," : "") + "{\"port\":" + JsonQuoted(r.strPort) + ",\"device\":"
                + JsonQuoted(r.strDevice) + ",\"boot_loader_version\":" + JsonQuoted(r.strBootLoaderVersion)
                + ",\"ending\":" + JsonQuoted(r.strEnding) + ",\"completed\":" + (r.bCompleted ? "true" : "false")
                + ",\"exit_code\":" + std::to_string(r.nExitCode) + ",\"pages\":" + std::to_string(r.nPages)
                + ",\"pages_sent\":" + std::to_string(r.nPagesTaken) + ",\"resends\":" + std::to_string(r.nResends)
                + ",\"transfer_ms\":" + std::to_string(r.nTransferMs) + "}";
        }
        // The summary is built before the lock is taken, so the lock is held only for the write.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_out << json << "]}\n" << std::flush;
    }

private:
    std::ostream& m_out;
    std::mutex m_mutex;
    CJsonReport m_run;
};

}  // namespace

std::unique_ptr<IUpdateReport> MakeJsonReport(std::ostream& out)
{
    return std::make_unique<CJsonReport>(out);
}

std::unique_ptr<IRunReport> MakeJsonRunReport(std::ostream& out)
{
    return std::make_unique<CJsonRunReport>(out);
}
