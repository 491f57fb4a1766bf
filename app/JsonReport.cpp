#include "app/UpdateReport.h"

#include "platform/FileText.h"

#include <cstdio>
#include <ostream>

namespace {

// A JSON string. Valid UTF-8 passes through as it is; text that is not
// (a file name saved in Windows-1252) has each byte outside ASCII escaped as
// the character it stands for, so the output stays valid UTF-8 either way.
std::string Quoted(const std::string& text)
{
    const bool bUtf8 = IsValidUtf8(text);
    std::string out = "\"";
    for (const char32_t cp : CodePointsOf(FileTextToUtf8(text))) {
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (IsControlCodePoint(cp) || cp == 0x2028 || cp == 0x2029 || (!bUtf8 && cp >= 0x80)) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
                out += esc;
            } else {
                AppendUtf8(out, cp);
            }
        }
    }
    return out + "\"";
}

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

    void Status(const std::string& strLine) override
    {
        Line("{\"event\":\"status\",\"text\":" + Quoted(strLine) + "}");
    }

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
        Line("{\"event\":\"ending\",\"ending\":\"" + EndingName(ending)
             + "\",\"completed\":" + (outcome.bCompleted ? "true" : "false")
             + ",\"exit_code\":" + std::to_string(nExitCode) + ",\"elapsed_ms\":" + std::to_string(nElapsedMs)
             + ",\"result\":" + Quoted(outcome.strResultLine) + ",\"caption\":" + Quoted(outcome.message.strCaption)
             + ",\"text\":" + Quoted(outcome.message.strText) + "}");
    }

private:
    void Line(const std::string& json) { m_out << json << '\n' << std::flush; }

    std::ostream& m_out;
};

}  // namespace

std::unique_ptr<IUpdateReport> MakeJsonReport(std::ostream& out)
{
    return std::make_unique<CJsonReport>(out);
}
