/*
 * Writes every exchange on the serial port as a timed text trace and names each byte by its
 * meaning in the update dialogue. CTracedSerialDevice wraps a real device and reports its opens,
 * settings, reads, writes, purges and hang-ups to CWireTrace; CTracingClock reports its pauses.
 * CWireTrace keeps a CDialogue that follows the protocol. NameWrite walks the host's bytes through
 * the start commands and then the page frames, and NameRead walks the Base's bytes through the
 * poll answer, the version, the ready byte and the page replies. Long runs of unanswered polls are
 * held back and summed up; most records first call Flush so that a held summary is written before
 * their own line.
 */
#include "update/WireTrace.h"

#include "image/PageImage.h"
#include "update/BootLoaderProtocol.h"
#include "update/DeviceCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using CDialogue = CWireTrace::CDialogue;
using EBaseSide = CDialogue::EBaseSide;

// A run of up to 16 bytes fits on its event line. A longer run is written again in full on
// continuation lines of 32 bytes each. Names start after a hex field of 24 characters, which is
// the width of 8 bytes of hex.
constexpr size_t BYTES_ON_EVENT_LINE = 16;
constexpr size_t BYTES_PER_CONTINUATION = 32;
constexpr size_t HEX_FIELD_WIDTH = 24;
// Enough to show that the Base is being polled; the rest of a long wait for
// the Reset button is summed up.
constexpr int POLLS_SHOWN_IN_FULL = 3;
// A version reply longer than this is shown cut; it is no version anyway.
constexpr size_t VERSION_SHOWN = 40;
// Frame positions 0 and 1 hold the page number, positions 2 to PAGE_DATA_END - 1 hold the page
// data, and PAGE_DATA_END holds the checksum.
constexpr int PAGE_DATA_END = 2 + static_cast<int>(FIRMWARE_PAGE_SIZE);  // frame position of the checksum
constexpr int END_MARKER_PAGE = 0xFFFF;

// Each byte becomes two upper-case hex digits, with single spaces between bytes: {0x1B, 0x24}
// gives "1B 24". That is three characters per byte, less one, which the reserve covers.
std::string Hex(const uint8_t* data, size_t n)
{
    std::string str;
    str.reserve(n * 3);
    char buffer[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", data[i]);
        str += buffer;
    }
    return str;
}

std::string HexByte(int nByte)
{
    char buffer[8];
    // Masking to the low byte means any int prints as 0x00 to 0xFF, which fits the buffer with its
    // terminator.
    std::snprintf(buffer, sizeof buffer, "0x%02X", nByte & 0xFF);
    return buffer;
}

// Text as C writes it: printable ASCII as it is, everything else escaped.
std::string Quoted(const std::string& str)
{
    // A quote or backslash gets a backslash before it, and bytes outside 0x20 to 0x7E become \xHH,
    // so a CR shows as \x0D.
    std::string out = "\"";
    for (const char c : str) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        }
    }
    return out + "\"";
}

// Text from outside (a device path, the system's words, a note) on one
// line: control characters escaped, everything else as it is.
std::string OneLine(const std::string& str)
{
    // Unlike Quoted, this adds no quotes and lets bytes from 0x80 up pass through. Only control
    // bytes and DEL are escaped, which is enough to keep each record on one output line.
    std::string out;
    for (const char c : str) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CharName(uint8_t byte)
{
    // A quote or a backslash goes to hex so that the quoted form cannot be misread: 0x41 prints as
    // 'A', and a quote prints as 0x27.
    if (byte >= 0x20 && byte < 0x7F && byte != '\'' && byte != '\\')
        return std::string("'") + static_cast<char>(byte) + "'";
    return HexByte(byte);
}

// The bytes of one event, cut into runs that share a name; bytes the trace
// cannot name have an empty one.
class CNamedRuns {
public:
    void Add(size_t nBytes, std::string strName)
    {
        // Neighbouring unnamed runs merge, so five stray bytes become one run of 5. Named runs
        // never merge, even when their names are equal.
        if (strName.empty() && !m_runs.empty() && m_runs.back().strName.empty()) {
            m_runs.back().nBytes += nBytes;
            return;
        }
        m_runs.push_back({nBytes, std::move(strName)});
    }

    // One run: its name. Several: each run's name in order, with a count
    // for the bytes without one, so that the hex can be matched to them.
    std::string Describe() const
    {
        // A single run gives just its name. For a wholly unnamed event that name is empty, so
        // HexLine writes no name column. Several runs read like "poll; 3 unnamed bytes".
        if (m_runs.size() == 1)
            return m_runs.front().strName;
        std::string str;
        for (const CRun& run : m_runs) {
            if (!str.empty())
                str += "; ";
            if (!run.strName.empty())
                str += run.strName;
            else
                str += std::to_string(run.nBytes) + (run.nBytes == 1 ? " unnamed byte" : " unnamed bytes");
        }
        return str;
    }

private:
    struct CRun {
        size_t nBytes;
        std::string strName;
    };
    std::vector<CRun> m_runs;
};

bool StartsWith(const uint8_t* data, size_t n, const char* pszText)
{
    // Matches only when the whole command lies in this write; a command split across two writes is
    // not recognised.
    const size_t nText = std::strlen(pszText);
    return n >= nText && std::memcmp(data, pszText, nText) == 0;
}

// The host's side before the entry code: the start commands and the poll.
size_t NameCommand(CDialogue& d, const uint8_t* data, size_t n, CNamedRuns& runs)
{
    struct CCommand {
        const char* pszBytes;
        const char* pszName;
    };
    static constexpr CCommand commands[] = {
        {BOOT_LOADER_ENTRY_CODE, nullptr},
        {COMMAND_U9, "wake command U9 (ESC \"$:U9\")"},
        {COMMAND_Z, "start command Z (ESC \"#:Z\")"},
    };
    for (const CCommand& command : commands) {
        if (!StartsWith(data, n, command.pszBytes))
            continue;
        const size_t nBytes = std::strlen(command.pszBytes);
        if (command.pszName != nullptr) {
            runs.Add(nBytes, command.pszName);
        } else {
            runs.Add(nBytes, "entry code " + Quoted(BOOT_LOADER_ENTRY_CODE));
            // The boot loader answers with its version, then takes page frames.
            d = CDialogue{};
            d.bFrames = true;
            d.baseSide = EBaseSide::Version;
        }
        return nBytes;
    }
    // A byte that starts no known command is named alone: either as a poll, or unnamed, in which
    // case Add merges it with the unnamed bytes next to it.
    runs.Add(1, data[0] == POLL_BYTE ? "poll" : "");
    return 1;
}

std::string PageNumberName(const CDialogue& d, int nPage)
{
    std::string str = "page " + std::to_string(nPage);
    // The resend count is shown only while it belongs to this page. After two '@' replies to page
    // 7, the name reads "page 7 (resend 2)".
    if (nPage == d.nResendPage && d.nResendRequests > 0)
        str += " (resend " + std::to_string(d.nResendRequests) + ")";
    return str;
}

// The host's side after the entry code: page frames (number, data,
// checksum) and the end marker, however the writes cut them.
size_t NameFrameBytes(CDialogue& d, const uint8_t* data, size_t n, CNamedRuns& runs)
{
    // Each call takes one field, or part of one, and returns how many bytes it took, so NameWrite
    // can cut a write that holds several frames or only part of one. The data sum starts over at
    // each frame.
    if (d.nFramePos == 0) {
        d.nDataSum = 0;
        const int nHigh = data[0];
        if (n >= 2) {
            const int nPage = nHigh << 8 | data[1];
            if (nPage == END_MARKER_PAGE) {
                runs.Add(2, "end marker");
                // Resetting also clears bFrames, so later host bytes are named as commands again.
                d = CDialogue{};  // the Base goes back to its application
            } else {
                runs.Add(2, "page number: " + PageNumberName(d, nPage));
                d.nFramePage = nPage;
                d.nFramePos = 2;
            }
            return 2;
        }
        // The high byte alone cannot tell the end marker from a page past
        // 0xFEFF; the page the Base expects next can.
        const bool bEndMarker = nHigh == END_MARKER_BYTE && (d.nNextPage >> 8) != END_MARKER_BYTE;
        runs.Add(1, bEndMarker ? "end marker, first byte" : "page number, high byte");
        d.nFrameHigh = nHigh;
        d.nFramePos = 1;
        return 1;
    }
    if (d.nFramePos == 1) {
        const int nPage = d.nFrameHigh << 8 | data[0];
        if (nPage == END_MARKER_PAGE) {
            runs.Add(1, "end marker");
            d = CDialogue{};
        } else {
            runs.Add(1, "page number, low byte: " + PageNumberName(d, nPage));
            d.nFramePage = nPage;
            d.nFramePos = 2;
        }
        return 1;
    }
    if (d.nFramePos < PAGE_DATA_END) {
        // Takes at most what is left of the page data. A write that runs on into the checksum
        // stops here, and the next call names the checksum.
        const size_t nBytes = std::min(n, static_cast<size_t>(PAGE_DATA_END - d.nFramePos));
        for (size_t i = 0; i < nBytes; ++i)
            d.nDataSum = static_cast<uint8_t>(d.nDataSum + data[i]);
        const int nFirst = d.nFramePos - 2;
        const int nLast = nFirst + static_cast<int>(nBytes) - 1;
        std::string strName = "page " + std::to_string(d.nFramePage) + " data";
        // A whole page in one write is named by its size. A part is named by its 0-based byte
        // range, so the first 100 bytes read "bytes 0 to 99".
        if (nBytes == FIRMWARE_PAGE_SIZE)
            strName += " (" + std::to_string(nBytes) + " bytes)";
        else
            strName += ", bytes " + std::to_string(nFirst) + " to " + std::to_string(nLast);
        runs.Add(nBytes, std::move(strName));
        d.nFramePos += static_cast<int>(nBytes);
        return nBytes;
    }
    std::string strName = "checksum " + HexByte(data[0]) + " of page " + std::to_string(d.nFramePage);
    // The checksum is compared with the data bytes as traced, summed modulo 256 in the same way as
    // PageChecksum.
    if (data[0] != d.nDataSum)
        strName += " (its data as sent sums to " + HexByte(d.nDataSum) + ")";
    runs.Add(1, std::move(strName));
    d.nFramePos = 0;
    // The frame is done, so the Base's next byte is named as this page's reply.
    d.bReplyDue = true;
    d.nReplyPage = d.nFramePage;
    return 1;
}

void NameWrite(CDialogue& d, const uint8_t* data, size_t n, CNamedRuns& runs)
{
    size_t i = 0;
    // Each helper returns at least 1, so the loop always moves on and stops at n. The mode can
    // switch within one write, for example after the entry code.
    while (i < n)
        i += d.bFrames ? NameFrameBytes(d, data + i, n - i, runs) : NameCommand(d, data + i, n - i, runs);
}

std::string VersionEndName(const CDialogue& d)
{
    // The checks run in ReceiveVersion's order: wrong length first, then a reply starting with NUL
    // counted as the empty alternative, then any other text that is not the expected version.
    std::string strName = "end of the version reply (CR): " + Quoted(d.strVersion);
    if (d.nVersionCount != VERSION_REPLY_LENGTH)
        strName += " (" + std::to_string(d.nVersionCount) + " characters, " + std::to_string(VERSION_REPLY_LENGTH)
            + " expected)";
    else if (!d.strVersion.empty() && d.strVersion.front() == '\0')
        strName += " (taken as the empty alternative version)";
    else if (d.strVersion != BOOT_LOADER_VERSION)
        strName += " (not the expected " + Quoted(BOOT_LOADER_VERSION) + ")";
    return strName;
}

// A run of version characters read in one call.
size_t NameVersionCharacters(CDialogue& d, const uint8_t* data, size_t n, CNamedRuns& runs)
{
    size_t nBytes = 0;
    // Takes the bytes up to the CR but not the CR itself, which NameRead names as the end of the
    // reply. nFirst is 1-based: after 4 earlier characters, a run of 3 is named characters 5 to 7.
    while (nBytes < n && data[nBytes] != '\r')
        ++nBytes;
    const int nFirst = d.nVersionCount + 1;
    std::string strText;
    for (size_t i = 0; i < nBytes; ++i) {
        strText += static_cast<char>(data[i]);
        // strVersion keeps only the first VERSION_SHOWN characters, while nVersionCount goes on
        // counting for the length check.
        if (d.strVersion.size() < VERSION_SHOWN)
            d.strVersion += static_cast<char>(data[i]);
        // Bounded, so that no stream of garbage can make it wrap.
        d.nVersionCount = std::min(d.nVersionCount + 1, 1 << 30);
    }
    if (nBytes == 1)
        runs.Add(1, "version reply character " + std::to_string(nFirst) + ": " + CharName(data[0]));
    else
        runs.Add(nBytes,
                 "version reply characters " + std::to_string(nFirst) + " to " + std::to_string(d.nVersionCount) + ": "
                     + Quoted(strText));
    return nBytes;
}

std::string PageReplyName(CDialogue& d, uint8_t byte)
{
    const int nPage = d.nReplyPage;
    const std::string strPage = "page " + std::to_string(nPage);
    // Clearing bReplyDue means only the first Base byte after a checksum is named as the reply. A
    // '!' moves the expected page on and forgets resends; a '@' counts requests per page, starting
    // again at 1 when a different page is asked for.
    d.bReplyDue = false;
    if (byte == PAGE_ACCEPTED) {
        d.nNextPage = nPage + 1;
        d.nResendPage = -1;
        d.nResendRequests = 0;
        return strPage + " taken ('!')";
    }
    if (byte == PAGE_RESEND) {
        if (d.nResendPage != nPage) {
            d.nResendPage = nPage;
            d.nResendRequests = 0;
        }
        ++d.nResendRequests;
        return strPage + ": send again ('@', request " + std::to_string(d.nResendRequests) + ")";
    }
    return strPage + ": reply neither '!' nor '@'";
}

void NameRead(CDialogue& d, const uint8_t* data, size_t n, CNamedRuns& runs)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t byte = data[i];
        // The Base's side only moves forward, from poll answers to version characters, then one
        // ready byte, then page replies, until a fresh CDialogue sets it back.
        switch (d.baseSide) {
        case EBaseSide::BeforeEntryCode:
            runs.Add(1, byte == ANSWER_BYTE ? "answer to the poll (boot loader)" : "");
            ++i;
            break;
        case EBaseSide::Version:
            if (byte == '\r') {
                runs.Add(1, VersionEndName(d));
                d.baseSide = EBaseSide::Ready;
                ++i;
            } else {
                i += NameVersionCharacters(d, data + i, n - i, runs);
            }
            break;
        case EBaseSide::Ready:
            // Whatever byte arrives here takes the ready character's place, so the trace moves on
            // to pages either way.
            runs.Add(1, byte == READY_CHAR ? "ready ('!')" : "in place of the ready character '!'");
            d.baseSide = EBaseSide::Pages;
            ++i;
            break;
        case EBaseSide::Pages:
            // Base bytes that come when no reply is due stay unnamed.
            runs.Add(1, d.bReplyDue ? PageReplyName(d, byte) : "");
            ++i;
            break;
        }
    }
}

char ParityLetter(uint8_t nParity)
{
    // Parity values 0 to 4 print as N, O, E, M and S; any other value prints '?'.
    static constexpr char letters[] = {'N', 'O', 'E', 'M', 'S'};
    return nParity < sizeof letters ? letters[nParity] : '?';
}

std::string DescribeLine(const CCommState& state)
{
    static constexpr const char* dtr[] = {"DTR off", "DTR on", "DTR handshake"};
    static constexpr const char* rts[] = {"RTS off", "RTS on", "RTS handshake", "RTS toggle"};
    // TWOSTOPBITS prints 2, a value of 1 prints 1.5, and anything else prints 1. A typical line
    // starts "38400 baud 8N1", followed by the DTR and RTS modes looked up by index.
    const char* pszStop = state.StopBits == TWOSTOPBITS ? "2" : state.StopBits == 1 ? "1.5" : "1";
    std::string str = std::to_string(state.BaudRate) + " baud " + std::to_string(state.ByteSize)
        + ParityLetter(state.Parity) + pszStop;
    // Control values beyond the tables print with '?' instead of indexing past the end.
    str += std::string(", ") + (state.fDtrControl < 3 ? dtr[state.fDtrControl] : "DTR ?");
    str += std::string(", ") + (state.fRtsControl < 4 ? rts[state.fRtsControl] : "RTS ?");
    if (state.fOutxCtsFlow)
        str += ", CTS flow control";
    if (state.fOutxDsrFlow)
        str += ", DSR flow control";
    if (state.fOutX || state.fInX)
        str += ", XON/XOFF";
    return str;
}

std::string DescribeOpenError(const COpenFailure& failure)
{
    // None and Other both read "failed"; a group is added only to a permission failure that names
    // one.
    switch (failure.error) {
    case EOpenError::None:
        return "failed";
    case EOpenError::NotInstalled:
        return "not installed";
    case EOpenError::NoDevice:
        return "no such device";
    case EOpenError::PermissionDenied:
        return "permission denied"
            + (failure.group.empty() ? std::string() : " (group " + OneLine(failure.group) + ")");
    case EOpenError::Busy:
        return "held by another program";
    case EOpenError::Other:
        break;
    }
    return "failed";
}

}  // namespace

// The origin is the time of construction until the first successful open replaces it, so notes
// written before any open are timed from construction.
CWireTrace::CWireTrace(std::ostream& out, IClock& clock)
    : m_out(out), m_clock(clock), m_dwOriginTick(clock.GetTickCount())
{
}

CWireTrace::~CWireTrace()
{
    // Writes any held poll summary, so a trace that ends during polling still shows those polls.
    Flush();
}

void CWireTrace::Note(const std::string& strText)
{
    Flush();
    const uint32_t dwTick = m_clock.GetTickCount();
    // One line each, so that every line of the file keeps its time.
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = strText.find('\n', nStart);
        // Each piece between newlines gets its own '#' line with the same tick; a trailing newline
        // yields a last, empty note line.
        EventLine(dwTick, '#', OneLine(strText.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart)));
        if (nEnd == std::string::npos)
            return;
        nStart = nEnd + 1;
    }
}

void CWireTrace::RecordOpen(const std::string& strDevice)
{
    Flush();
    const uint32_t dwTick = m_clock.GetTickCount();
    // Every open starts a fresh dialogue and forgets the last speed, so the first line setting
    // after it reports no speed change.
    m_dialogue = CDialogue{};
    m_nLastBaud = 0;
    // Only the first open resets the time origin, so later opens keep the times continuous.
    if (m_bOpened) {
        EventLine(dwTick, '*', "opened " + OneLine(strDevice) + " again");
        return;
    }
    m_bOpened = true;
    m_dwOriginTick = dwTick;
    EventLine(dwTick, '*', "opened " + OneLine(strDevice) + " (times from here are since this open)");
}

void CWireTrace::RecordOpenFailure(const std::string& strDevice, const COpenFailure& failure)
{
    Flush();
    std::string strText = "open of " + OneLine(strDevice) + " failed: " + DescribeOpenError(failure);
    if (!failure.detail.empty())
        strText += " (" + OneLine(failure.detail) + ")";
    EventLine(m_clock.GetTickCount(), '*', strText);
}

void CWireTrace::RecordQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize)
{
    Flush();
    EventLine(m_clock.GetTickCount(), '*',
              "queues " + std::to_string(nInQueueSize) + " in, " + std::to_string(nOutQueueSize) + " out");
}

void CWireTrace::RecordLineSettings(const CCommState& state, bool bApplied)
{
    Flush();
    std::string strText = "line " + DescribeLine(state);
    // A speed change is measured against the last applied speed. A refused setting is not stored,
    // so a refused 38400 after 9600 leaves 9600 as the speed to compare with.
    if (m_nLastBaud != 0 && m_nLastBaud != state.BaudRate)
        strText += ": speed changed from " + std::to_string(m_nLastBaud) + " baud";
    if (!bApplied)
        strText += ": refused by the driver";
    else
        m_nLastBaud = state.BaudRate;
    EventLine(m_clock.GetTickCount(), '*', strText);
}

void CWireTrace::RecordDtrLowered()
{
    Flush();
    EventLine(m_clock.GetTickCount(), '*', "DTR lowered");
}

void CWireTrace::RecordRtsLowered()
{
    Flush();
    EventLine(m_clock.GetTickCount(), '*', "RTS lowered");
}

void CWireTrace::RecordClose()
{
    Flush();
    m_dialogue = CDialogue{};
    EventLine(m_clock.GetTickCount(), '*', "closed");
}

void CWireTrace::RecordPurge(bool bPurged)
{
    Flush();
    EventLine(m_clock.GetTickCount(), '*', bPurged ? "input purged" : "input purge failed");
}

void CWireTrace::RecordWrite(const uint8_t* data, size_t n, bool bTaken)
{
    const uint32_t dwTick = m_clock.GetTickCount();
    // Only a single taken poll byte outside the page frames can be held back. It does not flush,
    // so it can join the held run.
    const bool bPoll = bTaken && n == 1 && data[0] == POLL_BYTE && !m_dialogue.bFrames;
    if (bPoll && LeaveOutPoll(dwTick))
        return;
    if (!bPoll)
        Flush();

    // Bytes the driver refused never reached the Base: named as they would
    // have been, but the dialogue stays where it was.
    CDialogue dialogue = m_dialogue;
    CNamedRuns runs;
    NameWrite(dialogue, data, n, runs);
    if (!bTaken) {
        const std::string strName = runs.Describe();
        BytesLine(dwTick, 'X', data, n, (strName.empty() ? "" : strName + ": ") + "write failed, not sent");
        return;
    }
    // Only bytes the driver took move the dialogue on.
    m_dialogue = dialogue;
    BytesLine(dwTick, '>', data, n, runs.Describe());
}

void CWireTrace::RecordRead(const uint8_t* data, uint32_t nRead, uint32_t nAsked)
{
    Flush();
    const uint32_t dwTick = m_clock.GetTickCount();
    // A read of no bytes names nothing and leaves the dialogue where it was.
    if (nRead == 0) {
        BytesLine(dwTick, '<', data, 0, "read failed: no byte (" + std::to_string(nAsked) + " asked)");
        return;
    }
    CNamedRuns runs;
    NameRead(m_dialogue, data, nRead, runs);
    BytesLine(dwTick, '<', data, nRead, runs.Describe());
}

void CWireTrace::RecordHangUp()
{
    Flush();
    EventLine(m_clock.GetTickCount(), '*', "line hung up: no byte will come");
}

void CWireTrace::RecordPause(uint32_t nMs, uint32_t dwStartTick)
{
    const uint32_t dwEndTick = m_clock.GetTickCount();
    // While a poll run is held, pauses are only counted and added to its summary.
    if (m_pollRun.nLeftOut > 0) {
        ++m_pollRun.nPauses;
        m_pollRun.nPauseMs += nMs;
        return;
    }
    std::string strText = "pause " + std::to_string(nMs) + " ms";
    // The difference is unsigned. A 30 ms pause that slept 31 ms reads "pause 30 ms (took 31 ms)",
    // and the line is stamped with the time the pause began.
    const uint32_t nTookMs = dwEndTick - dwStartTick;
    if (nTookMs != nMs)
        strText += " (took " + std::to_string(nTookMs) + " ms)";
    EventLine(dwStartTick, '.', strText);
}

void CWireTrace::Flush()
{
    // The run is copied and cleared before it is written, so each summary appears once and the
    // next polls start a new run, with three shown in full again.
    const CPollRun run = m_pollRun;
    m_pollRun = CPollRun{};
    if (run.nLeftOut == 0)
        return;
    // After three polls shown in full, ten held polls give the poll byte's hex followed by "x10",
    // stamped with the time of the first held poll.
    HexLine(run.dwFirstLeftOutTick, '>', Hex(&POLL_BYTE, 1) + " x" + std::to_string(run.nLeftOut),
            "poll, " + std::to_string(run.nLeftOut) + " times more, unanswered, the last at "
                + std::to_string(ElapsedMs(run.dwLastPollTick)) + " ms (left out: " + std::to_string(run.nLeftOut)
                + " poll lines and " + std::to_string(run.nPauses) + " pauses, " + std::to_string(run.nPauseMs)
                + " ms in all)");
}

bool CWireTrace::LeaveOutPoll(uint32_t dwTick)
{
    // The first POLLS_SHOWN_IN_FULL polls of a run are written. After that each poll is held, and
    // the first held one sets the summary's time.
    if (m_pollRun.nLeftOut == 0 && m_pollRun.nShown < POLLS_SHOWN_IN_FULL) {
        ++m_pollRun.nShown;
        return false;
    }
    if (m_pollRun.nLeftOut == 0)
        m_pollRun.dwFirstLeftOutTick = dwTick;
    ++m_pollRun.nLeftOut;
    m_pollRun.dwLastPollTick = dwTick;
    return true;
}

uint32_t CWireTrace::ElapsedMs(uint32_t dwTick) const
{
    return dwTick - m_dwOriginTick;
}

std::string CWireTrace::LineStart(uint32_t dwTick, char marker) const
{
    char buffer[32];
    // Times are counted from the origin; the unsigned difference stays right across a tick wrap.
    // They are right-aligned in 10 columns before the marker: '*' event, '#' note, '.' pause, '>'
    // write, 'X' refused write, '<' read.
    std::snprintf(buffer, sizeof buffer, "%10lu ms  %c  ", static_cast<unsigned long>(ElapsedMs(dwTick)), marker);
    return buffer;
}

void CWireTrace::EventLine(uint32_t dwTick, char marker, const std::string& strText)
{
    EndLine(LineStart(dwTick, marker) + strText);
}

void CWireTrace::HexLine(uint32_t dwTick, char marker, const std::string& strHex, const std::string& strName)
{
    std::string strLine = LineStart(dwTick, marker) + strHex;
    if (!strName.empty()) {
        // Short hex is padded to HEX_FIELD_WIDTH so the names line up; longer hex just gets the
        // two spaces before the name.
        strLine += std::string(strHex.size() < HEX_FIELD_WIDTH ? HEX_FIELD_WIDTH - strHex.size() : 0, ' ');
        strLine += "  " + strName;
    }
    EndLine(strLine);
}

void CWireTrace::BytesLine(uint32_t dwTick, char marker, const uint8_t* data, size_t n, const std::string& strName)
{
    // The event line shows the first 16 bytes and the total. All bytes then follow in 32-byte
    // continuation lines with a hex offset, so a 40-byte write gives offsets 0000 and 0020.
    std::string strHex = Hex(data, std::min(n, BYTES_ON_EVENT_LINE));
    if (n > BYTES_ON_EVENT_LINE)
        strHex += " ...(" + std::to_string(n) + " bytes)";
    HexLine(dwTick, marker, strHex, strName);
    if (n <= BYTES_ON_EVENT_LINE)
        return;
    for (size_t nOffset = 0; nOffset < n; nOffset += BYTES_PER_CONTINUATION) {
        char prefix[48];
        std::snprintf(prefix, sizeof prefix, "%16s| %04lX  ", "", static_cast<unsigned long>(nOffset));
        EndLine(prefix + Hex(data + nOffset, std::min(BYTES_PER_CONTINUATION, n - nOffset)));
    }
}

void CWireTrace::EndLine(const std::string& strLine)
{
    m_out << strLine << '\n';
    // Flushed after every line, so each line reaches the stream's target as soon as it is made.
    m_out.flush();
}

namespace {

// Passes each call to the wrapped device first and records the result afterwards, so the trace
// shows what the device did. It owns the wrapped device and holds the trace by reference, so the
// trace must outlive it.
class CTracedSerialDevice : public ISerialDevice {
public:
    CTracedSerialDevice(std::unique_ptr<ISerialDevice> device, CWireTrace& trace)
        : m_device(std::move(device)), m_trace(trace)
    {
    }

    bool Open(const std::string& strDevice) override
    {
        const bool bOpened = m_device->Open(strDevice);
        if (bOpened)
            m_trace.RecordOpen(strDevice);
        else
            m_trace.RecordOpenFailure(strDevice, m_device->LastOpenFailure());
        return bOpened;
    }

    COpenFailure LastOpenFailure() const override { return m_device->LastOpenFailure(); }

    void SetupQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize) override
    {
        m_device->SetupQueues(nInQueueSize, nOutQueueSize);
        m_trace.RecordQueues(nInQueueSize, nOutQueueSize);
    }

    bool ApplyState(const CCommState& state) override
    {
        const bool bApplied = m_device->ApplyState(state);
        m_trace.RecordLineSettings(state, bApplied);
        return bApplied;
    }

    void LowerDtr() override
    {
        m_device->LowerDtr();
        m_trace.RecordDtrLowered();
    }

    void LowerRts() override
    {
        m_device->LowerRts();
        m_trace.RecordRtsLowered();
    }

    void Close() override
    {
        m_device->Close();
        m_trace.RecordClose();
    }

    // Asked before every read and in every wait: recording it would bury
    // the bytes.
    uint32_t BytesWaiting() override { return m_device->BytesWaiting(); }

    uint32_t Read(uint8_t* buffer, uint32_t n) override
    {
        const uint32_t nRead = m_device->Read(buffer, n);
        // Names only the bytes actually read, and never more than the number asked for.
        m_trace.RecordRead(buffer, std::min(nRead, n), n);
        return nRead;
    }

    bool Write(const uint8_t* data, size_t n) override
    {
        const bool bTaken = m_device->Write(data, n);
        // The write is recorded with its result, so refused bytes appear as 'X' lines and leave
        // the dialogue where it was.
        m_trace.RecordWrite(data, n, bTaken);
        return bTaken;
    }

    bool PurgeInput() override
    {
        const bool bPurged = m_device->PurgeInput();
        m_trace.RecordPurge(bPurged);
        return bPurged;
    }

    // A wait that ends on a byte or on time shows in the times of the reads
    // that follow; only a hang-up is an event of its own.
    bool WaitForInput(uint32_t ms) override
    {
        const bool bLineUp = m_device->WaitForInput(ms);
        if (!bLineUp)
            m_trace.RecordHangUp();
        return bLineUp;
    }

    std::string DescribeLatency() const override { return m_device->DescribeLatency(); }

private:
    std::unique_ptr<ISerialDevice> m_device;
    CWireTrace& m_trace;
};

}  // namespace

std::unique_ptr<ISerialDevice> TraceSerialDevice(std::unique_ptr<ISerialDevice> device, CWireTrace& trace)
{
    return std::make_unique<CTracedSerialDevice>(std::move(device), trace);
}

void CTracingClock::Sleep(uint32_t ms)
{
    // The real sleep is timed so that the pause record can show how long it actually took.
    const uint32_t dwStartTick = m_clock.GetTickCount();
    m_clock.Sleep(ms);
    m_trace.RecordPause(ms, dwStartTick);
}
