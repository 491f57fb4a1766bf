#include "app/UpdateReport.h"

#include <cstdio>
#include <ostream>

namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                // Bytes outside ASCII are not necessarily UTF-8; keep each one.
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

const char* IconName(EMessageIcon icon)
{
    switch (icon) {
    case EMessageIcon::Exclamation: return "exclamation";
    case EMessageIcon::Information: return "information";
    default: return "none";
    }
}

std::string EndingName(EBootLoaderEnding ending)
{
    if (ending == EBootLoaderEnding::Stopped)
        return "stopped";
    return "E" + std::to_string(static_cast<int>(ending));
}

class CJsonReport : public IUpdateReport {
public:
    explicit CJsonReport(std::ostream& out) : m_out(out) {}

    void Message(const CMessage& message) override
    {
        Line("{\"event\":\"message\",\"caption\":" + Quoted(message.strCaption) + ",\"text\":" + Quoted(message.strText)
             + ",\"icon\":\"" + IconName(message.icon) + "\"}");
    }

    void Status(const std::string& strLine) override { Line("{\"event\":\"status\",\"text\":" + Quoted(strLine) + "}"); }

    void Waiting(const std::string& strPort, const std::string& strPrompt) override
    {
        Line("{\"event\":\"waiting\",\"port\":" + Quoted(strPort) + ",\"prompt\":" + Quoted(strPrompt) + "}");
    }

    void TransferStart(int64_t nPages) override
    {
        Line("{\"event\":\"start\",\"pages\":" + std::to_string(nPages) + "}");
    }

    void Version(const std::string& strVersion) override
    {
        Line("{\"event\":\"version\",\"version\":" + Quoted(strVersion) + "}");
    }

    void Page(int nIndex, int nCount, uint32_t nElapsedMs) override
    {
        Line("{\"event\":\"page\",\"page\":" + std::to_string(nIndex + 1) + ",\"pages\":" + std::to_string(nCount)
             + ",\"percent\":" + std::to_string(nCount > 0 ? nIndex * 100 / nCount : 0)
             + ",\"elapsed_ms\":" + std::to_string(nElapsedMs) + "}");
    }

    void Ending(EBootLoaderEnding ending, const COutcome& outcome, int nExitCode, uint32_t nElapsedMs) override
    {
        Line("{\"event\":\"ending\",\"ending\":\"" + EndingName(ending) + "\",\"completed\":"
             + (outcome.bCompleted ? "true" : "false") + ",\"exit_code\":" + std::to_string(nExitCode)
             + ",\"elapsed_ms\":" + std::to_string(nElapsedMs) + ",\"result\":" + Quoted(outcome.strResultLine)
             + ",\"caption\":" + Quoted(outcome.message.strCaption) + ",\"text\":" + Quoted(outcome.message.strText)
             + "}");
    }

private:
    void Line(const std::string& json) { m_out << json << '\n' << std::flush; }

    std::ostream& m_out;
};

} // namespace

std::unique_ptr<IUpdateReport> MakeJsonReport(std::ostream& out)
{
    return std::make_unique<CJsonReport>(out);
}
