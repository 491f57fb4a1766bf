// The wire trace: a short update against the Base's model in virtual time,
// read back from the trace's text; the naming of single events; garbage.
#include "update/WireTrace.h"
#include "image/PageImage.h"
#include "serial/RS232.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/ScriptedSerialDevice.h"
#include "update/BootLoaderProtocol.h"
#include "update/DeviceCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

namespace {

// One event line of a trace read back, with the bytes of its continuation
// lines.
struct CTraceLine {
    // Time as printed at the head of the event line, in whole milliseconds; in the update tests
    // below it counts from the port's open, and before any open from the trace's start.
    uint64_t nMs = 0;
    // The one character after the time: ParseTrace reads a hex field only for '>' (written), '<'
    // (read) and 'X' (write refused); every other marker, such as '.' for pauses and '*' for port
    // events in the tests below, carries only a name.
    char marker = 0;
    std::string strHex;  // the hex field as written
    // For hex-carrying lines, the text after the first double space that follows the hex; for any
    // other marker, the whole rest of the line.
    std::string strName;
    // The event's bytes decoded from the hex, with "xN" runs expanded; for an event announced as
    // "...(N bytes)" they are rebuilt from its continuation lines alone.
    std::vector<uint8_t> bytes;
};

// Reads a trace back as a technician's script would: every line must be an
// event line or a continuation of one, and the bytes of every event must be
// there in full.
std::vector<CTraceLine> ParseTrace(const std::string& strTrace)
{
    // Optional leading spaces, a decimal time, " ms", two spaces, a single marker character, two
    // spaces, then the rest of the line.
    static const std::regex eventLine(R"(^ *(\d+) ms  (.)  (.*)$)");
    // Exactly 16 spaces, "| ", a four-digit upper-case hex offset, two spaces, then
    // space-separated hex bytes.
    static const std::regex continuationLine(R"(^ {16}\| ([0-9A-F]{4})  (.*)$)");
    std::vector<CTraceLine> lines;
    // Kept parallel to lines, one entry per event, so that announced.back() belongs to
    // lines.back() and the final loop can pair them by index.
    std::vector<size_t> announced;  // "...(N bytes)" of each line, 0 when none
    std::istringstream in(strTrace);
    std::string strLine;
    std::smatch m;
    while (std::getline(in, strLine)) {
        if (std::regex_match(strLine, m, continuationLine)) {
            // A continuation is only valid right after an event that announced its byte count; a
            // stray one fails the test and is skipped, so parsing still goes on.
            if (lines.empty() || announced.back() == 0) {
                ADD_FAILURE() << "continuation of no long event: " << strLine;
                continue;
            }
            // The offset must equal the number of bytes already gathered, so a missing or repeated
            // continuation line shows up: after a first line of 16 bytes, the next one must read
            // 0010.
            EXPECT_EQ(std::stoul(m[1], nullptr, 16), lines.back().bytes.size()) << strLine;
            std::istringstream hex(m[2].str());
            std::string strToken;
            while (hex >> strToken)
                lines.back().bytes.push_back(static_cast<uint8_t>(std::stoul(strToken, nullptr, 16)));
            continue;
        }
        // Any line that is neither form fails the test, but parsing goes on, so one bad line does
        // not hide the rest of the trace.
        if (!std::regex_match(strLine, m, eventLine)) {
            ADD_FAILURE() << "not a trace line: \"" << strLine << "\"";
            continue;
        }
        CTraceLine line;
        line.nMs = std::stoull(m[1]);
        line.marker = m[2].str()[0];
        const std::string strRest = m[3];
        size_t nAnnounced = 0;
        // Only these three markers carry a hex field. When no double space follows, the whole rest
        // is taken as hex and the name stays empty.
        if (line.marker == '>' || line.marker == '<' || line.marker == 'X') {
            const size_t nGap = strRest.find("  ");
            line.strHex = strRest.substr(0, nGap);
            line.strName = nGap == std::string::npos ? "" : strRest.substr(strRest.find_first_not_of(' ', nGap));
            std::istringstream hex(line.strHex);
            std::string strToken;
            // Accepted tokens are two-digit hex bytes, "xN" runs, the "...(N" announcement and its
            // "bytes)" tail; anything else fails the test.
            while (hex >> strToken) {
                if (strToken.size() == 2 && std::isxdigit(static_cast<unsigned char>(strToken[0]))
                    && std::isxdigit(static_cast<unsigned char>(strToken[1]))) {
                    // Once an announcement has been seen on this line, further inline bytes are
                    // only a preview and are not kept; the full set comes from the continuation
                    // lines.
                    if (nAnnounced == 0)
                        line.bytes.push_back(static_cast<uint8_t>(std::stoul(strToken, nullptr, 16)));
                } else if (strToken[0] == 'x' && !line.bytes.empty()) {
                    // "xN" sets the total count to N, repeating the last byte: "C0 x58" gives 58
                    // bytes of 0xC0. A run token with no byte before it falls through to the
                    // failure below.
                    line.bytes.resize(std::stoul(strToken.substr(1)), line.bytes.back());
                } else if (strToken.rfind("...(", 0) == 0) {
                    // From the token "...(20" this reads 20; bytes already gathered from the
                    // preview are dropped on the next line, so only continuation bytes count.
                    nAnnounced = std::stoul(strToken.substr(4));
                    line.bytes.clear();  // all of them follow on the continuation lines
                } else if (strToken != "bytes)") {
                    ADD_FAILURE() << "not hex: \"" << strToken << "\" in " << strLine;
                }
            }
        } else {
            // Port events, pauses and notes have no hex: their whole text is the name.
            line.strName = strRest;
        }
        lines.push_back(line);
        // Pushed alongside the event so that the indices of announced and lines always agree.
        announced.push_back(nAnnounced);
    }
    // Only at the end is every long event complete, so each announced count is checked against the
    // bytes its continuations supplied.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (announced[i] != 0) {
            EXPECT_EQ(lines[i].bytes.size(), announced[i]) << "bytes of the event at " << lines[i].nMs << " ms";
        }
    }
    return lines;
}

// Joins the bytes of every line with one marker, in trace order; the tests compare this with what
// was really written, read or refused.
std::vector<uint8_t> BytesOf(const std::vector<CTraceLine>& lines, char marker)
{
    std::vector<uint8_t> bytes;
    for (const CTraceLine& line : lines)
        if (line.marker == marker)
            bytes.insert(bytes.end(), line.bytes.begin(), line.bytes.end());
    return bytes;
}

// A line the trace must hold: its marker, its hex when given, and a part of
// its name (or no name at all).
struct CExpectedLine {
    // The marker must match exactly.
    char marker;
    // A substring of the name, used unless bNoName is set.
    std::string strNamePart;
    // When given, compared whole with the line's hex field as written, runs and announcements
    // included.
    std::optional<std::string> hex = std::nullopt;
    // When set, the line must have no name at all.
    bool bNoName = false;
};

// A line that shows its hex with nothing named; strNamePart is ignored for it.
CExpectedLine Unnamed(char marker, std::string strHex)
{
    return CExpectedLine{marker, "", std::move(strHex), true};
}

// Each expected line must come, in this order; others may lie between.
void ExpectInOrder(const std::vector<CTraceLine>& lines, const std::vector<CExpectedLine>& expected,
                   const std::string& strTrace)
{
    // The index carries over from one expected line to the next, so each must be found after the
    // previous match: order is kept, and any gaps between matches are allowed.
    size_t i = 0;
    for (const CExpectedLine& e : expected) {
        auto matches = [&e](const CTraceLine& line) {
            // Hex is only compared when the expectation gives it.
            if (line.marker != e.marker || (e.hex && line.strHex != *e.hex))
                return false;
            return e.bNoName ? line.strName.empty() : line.strName.find(e.strNamePart) != std::string::npos;
        };
        while (i < lines.size() && !matches(lines[i]))
            ++i;
        // At the first expectation not found, the whole trace is printed and the rest go
        // unchecked, since their order could no longer be judged.
        if (i == lines.size()) {
            ADD_FAILURE() << "no line '" << e.marker << "' " << e.hex.value_or("") << " \"" << e.strNamePart
                          << "\" where expected, in:\n"
                          << strTrace;
            return;
        }
        // Steps past the match, so one trace line cannot satisfy two expectations.
        ++i;
    }
}

// The page image: three pages, each with a checksum of its own.
std::vector<uint8_t> PageImage()
{
    // Three pages, filled with a simple running pattern.
    std::vector<uint8_t> image(3 * FIRMWARE_PAGE_SIZE);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t nPage = 0; nPage < 3; ++nPage)
        image[nPage * FIRMWARE_PAGE_SIZE] = static_cast<uint8_t>(0x11 * (nPage + 1));
    return image;
}

std::string ChecksumName(int nPage)
{
    // Rebuilds the same image the update sends, so the expected name follows the bytes that were
    // really on the wire.
    const std::vector<uint8_t> image = PageImage();
    const auto first = image.begin() + nPage * static_cast<long>(FIRMWARE_PAGE_SIZE);
    // Sums the page's bytes as int and keeps the low eight bits.
    const int nSum = std::accumulate(first, first + static_cast<long>(FIRMWARE_PAGE_SIZE), 0) & 0xFF;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "checksum 0x%02X of page %d", nSum, nPage);
    return buffer;
}

// A read-only file over a vector, handed to RunBootLoaderProtocol in place of an image on disk.
class CMemoryImage : public IFile {
public:
    explicit CMemoryImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int64_t Read(void* buffer, size_t n) override
    {
        // Clamps to what is left: with 768 bytes, position 700 and 256 asked, it reads 68; at or
        // past the end it reads 0.
        const size_t nRead = std::min(n, m_bytes.size() - std::min(m_nPos, m_bytes.size()));
        std::memcpy(buffer, m_bytes.data() + m_nPos, nRead);
        m_nPos += nRead;
        return static_cast<int64_t>(nRead);
    }
    // Writing is always refused.
    bool Write(const void*, size_t) override { return false; }
    // Any offset is accepted; reads from beyond the end then return 0.
    bool Seek(int64_t nOffset) override
    {
        m_nPos = static_cast<size_t>(nOffset);
        return true;
    }
    int64_t Length() override { return static_cast<int64_t>(m_bytes.size()); }
    // Reports no time of last write.
    bool LastWriteTime(CLocalTime&) override { return false; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_nPos = 0;
};

struct CNoNotices : IBootLoaderNotices {
    void OnVersion(const std::string&) override {}
    void OnPage(int, int) override {}
};

// What the update really read from the port, and when the port opened: the
// record the trace is checked against.
struct CReadRecord {
    // Every byte the inner device handed back, in order, which is what the trace could have seen.
    std::vector<uint8_t> bytes;
    // Set by the first successful open and never moved by later ones.
    std::optional<uint64_t> openUs;
};

class CRecordingDevice : public ISerialDevice {
public:
    // Passes every call on to the wrapped device, recording only opens and reads.
    CRecordingDevice(std::unique_ptr<ISerialDevice> device, CVirtualClock& clock, CReadRecord& record)
        : m_device(std::move(device)), m_clock(clock), m_record(record)
    {
    }
    bool Open(const std::string& s) override
    {
        const bool bOpened = m_device->Open(s);
        // Only a successful open counts, and only the first one sets the time.
        if (bOpened && !m_record.openUs)
            m_record.openUs = m_clock.NowUs();
        return bOpened;
    }
    COpenFailure LastOpenFailure() const override { return m_device->LastOpenFailure(); }
    void SetupQueues(uint32_t nIn, uint32_t nOut) override { m_device->SetupQueues(nIn, nOut); }
    bool ApplyState(const CCommState& state) override { return m_device->ApplyState(state); }
    void LowerDtr() override { m_device->LowerDtr(); }
    void LowerRts() override { m_device->LowerRts(); }
    void Close() override { m_device->Close(); }
    uint32_t BytesWaiting() override { return m_device->BytesWaiting(); }
    uint32_t Read(uint8_t* buffer, uint32_t n) override
    {
        const uint32_t nRead = m_device->Read(buffer, n);
        // Only the nRead bytes really returned are recorded, not the n asked for.
        m_record.bytes.insert(m_record.bytes.end(), buffer, buffer + nRead);
        return nRead;
    }
    bool Write(const uint8_t* data, size_t n) override { return m_device->Write(data, n); }
    bool PurgeInput() override { return m_device->PurgeInput(); }
    bool WaitForInput(uint32_t ms) override { return m_device->WaitForInput(ms); }

private:
    std::unique_ptr<ISerialDevice> m_device;
    CVirtualClock& m_clock;
    CReadRecord& m_record;
};

// A whole update through the traced port and clock: open, wake, command Z,
// the poll every 500 ms, the dialogue, close.
struct CScenario {
    // Also the test's name, through the generator at the end of the instantiation.
    const char* name;
    // Changes the Base's settings before the model is built; may be empty.
    std::function<void(CBaseSettings&)> fault;
    std::function<void(CScriptedLine&)> lineFault;  // after the Base is attached
    // The ending RunUpdate must return.
    EBootLoaderEnding ending;
    // Lines that must appear in order; others may lie between them.
    std::vector<CExpectedLine> expected;
};

// Lets gtest print a scenario by its name instead of its bytes.
void PrintTo(const CScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class WireTraceUpdateTest : public ::testing::TestWithParam<CScenario> {
protected:
    EBootLoaderEnding RunUpdate()
    {
        CBaseSettings settings;
        // The default for every scenario; a fault may change it, as LongWaitForReset does.
        settings.nResetAfterPolls = 2;
        if (GetParam().fault)
            GetParam().fault(settings);
        CBaseModel model(settings);
        // The model is attached first, so a line fault can wrap the write handler it installs, as
        // HangUpAfterEntryCode does.
        AttachBaseModel(*line, model);
        if (GetParam().lineFault)
            GetParam().lineFault(*line);

        CFixedPorts ports = EveryComPort();
        // The scripted device sits innermost, the recorder in the middle and the trace outermost,
        // so received holds exactly the bytes that passed through the traced device.
        CRS232 port(TraceSerialDevice(std::make_unique<CRecordingDevice>(
                                          std::make_unique<CScriptedSerialDevice>(clock, line), clock, received),
                                      trace),
                    ports);
        // Pauses taken through the link go through tracingClock and so appear as '.' lines.
        CDeviceLink link{port, tracingClock};
        // The trace began a while before the port opened; its times count from the open.
        clock.AdvanceUs(700500);
        // Stays Stopped when the open, the wake commands or command Z fail, or when no poll is
        // answered.
        EBootLoaderEnding ending = EBootLoaderEnding::Stopped;
        if (port.Open(3, 9600, 'N', 8, 1) && SendWakeCommands(link) && SendCommandZ(link)) {
            EPollResult poll = EPollResult::NoAnswer;
            // Up to 200 polls; LongWaitForReset needs 61 unanswered ones before the answer, well
            // within this.
            for (int nTick = 0; nTick < 200 && poll == EPollResult::NoAnswer; ++nTick) {
                poll = PollForBootLoader(port);
                if (poll == EPollResult::NoAnswer)
                    DelayMs(link.clock, POLL_PERIOD_MS);
            }
            if (poll == EPollResult::Answered) {
                CMemoryImage image(PageImage());
                CNoNotices notices;
                ending = RunBootLoaderProtocol(link, &image, notices);
            }
        }
        // Closed on every path, so the trace always ends with its closed line.
        port.Close();
        // Flushed before the caller reads out.
        trace.Flush();
        return ending;
    }

    CVirtualClock clock{0xFFFFFFFFu - 1500u};  // the tick counter wraps 0.8 s after the open
    std::ostringstream out;
    // Writes to out, taking its times from clock; both are declared first so they exist when the
    // trace is built.
    CWireTrace trace{out, clock};
    // Records each of its sleeps into the trace as a pause.
    CTracingClock tracingClock{clock, trace};
    std::shared_ptr<CScriptedLine> line = std::make_shared<CScriptedLine>();
    // Filled by the CRecordingDevice inside the port.
    CReadRecord received;
};

TEST_P(WireTraceUpdateTest, NamesTheDialogueAndKeepsEveryByteAndTime)
{
    EXPECT_EQ(RunUpdate(), GetParam().ending);
    const std::string strTrace = out.str();
    // Parsing checks the form of every line as it goes and fails the test on any bad one.
    const std::vector<CTraceLine> lines = ParseTrace(strTrace);
    ASSERT_FALSE(lines.empty());

    ExpectInOrder(lines, GetParam().expected, strTrace);

    // Every byte, either way, can be read back from the hex, unnamed ones
    // and left-out polls included.
    EXPECT_EQ(BytesOf(lines, '>'), line->AllWritten());
    // Compared with what was really read, not with what the Base sent, since bytes never read are
    // never in the trace.
    EXPECT_EQ(BytesOf(lines, '<'), received.bytes);

    // Times count from the open and never go back; each write's line shows
    // the time it left, across the tick counter's wrap.
    ASSERT_TRUE(received.openUs.has_value());
    // The first line must be the open, at time 0, even though the trace began 700.5 ms earlier.
    EXPECT_EQ(lines.front().strName.rfind("opened COM3", 0), 0u);
    EXPECT_EQ(lines.front().nMs, 0u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].nMs, lines[i - 1].nMs) << "line " << i << ": " << lines[i].strName;
    EXPECT_GT(lines.back().nMs, 800u) << "the run crosses the tick counter's wrap";
    size_t nWrite = 0;
    for (const CTraceLine& traceLine : lines) {
        if (traceLine.marker != '>')
            continue;
        ASSERT_LT(nWrite, line->writes.size());
        // Each time is cut to whole milliseconds before subtracting: with the open at 700 500 µs
        // and a write at 705 900 µs, the line must show 705 - 700 = 5.
        const uint64_t nLeftMs = line->writes[nWrite].nAtUs / 1000 - *received.openUs / 1000;
        EXPECT_EQ(traceLine.nMs, nLeftMs) << traceLine.strName;
        // A summed-up run of polls stands for one write each.
        nWrite += traceLine.strHex.find(" x") != std::string::npos ? traceLine.bytes.size() : 1;
    }
    // Every write on the line must have been matched by some '>' line.
    EXPECT_EQ(nWrite, line->writes.size());
}

// The pages as the Base's default dialogue sends them, with page 1 asked for once more ('@'), as
// ResendPageOnce sets up; the high-byte lines of later pages may lie between those listed.
const std::vector<CExpectedLine> kPageFrames = {
    {'>', "page number, high byte", "00"},
    {'>', "page number, low byte: page 0", "00"},
    {'>', "page 0 data (256 bytes)"},
    {'>', ChecksumName(0)},
    {'<', "page 0 taken ('!')", "21"},
    {'>', "page number, low byte: page 1", "01"},
    {'>', ChecksumName(1)},
    {'<', "page 1: send again ('@', request 1)", "40"},
    {'>', "page number, low byte: page 1 (resend 1)", "01"},
    {'>', "page 1 data (256 bytes)"},
    {'>', ChecksumName(1)},
    {'<', "page 1 taken ('!')", "21"},
    {'>', "page number, low byte: page 2", "02"},
    {'>', "page 2 data (256 bytes)"},
    {'>', ChecksumName(2)},
    {'<', "page 2 taken ('!')", "21"},
    {'>', "end marker, first byte", "FF"},
    {'>', "end marker", "FF"},
    {'.', "pause 20 ms"},
    {'*', "DTR lowered"},
    {'*', "RTS lowered"},
    {'*', "closed"},
};

// The start of the update, from the open to the ready character, followed by the page frames.
std::vector<CExpectedLine> WholeUpdate()
{
    // The speed moves from 9600 to 19200 to 38400 baud before command Z; the entry code is long
    // enough to be announced as 20 bytes with continuation lines.
    std::vector<CExpectedLine> expected = {
        {'*', "opened COM3 (times from here are since this open)"},
        {'*', "queues 32768 in, 32768 out"},
        {'*', "line 9600 baud 8N1, DTR on, RTS on"},
        {'>', "wake command U9 (ESC \"$:U9\")", "1B 24 3A 55 39"},
        {'.', "pause 30 ms"},
        {'*', "line 19200 baud 8N1, DTR on, RTS on: speed changed from 9600 baud"},
        {'*', "input purged"},
        {'>', "wake command U9", "1B 24 3A 55 39"},
        {'*', "line 38400 baud 8N1, DTR on, RTS on: speed changed from 19200 baud"},
        {'>', "start command Z (ESC \"#:Z\")", "1B 23 3A 5A"},
        {'.', "pause 50 ms"},
        {'.', "pause 200 ms"},
        {'>', "poll", "C0"},
        {'.', "pause 500 ms"},
        {'<', "answer to the poll (boot loader)", "D0"},
        {'.', "pause 100 ms"},
        {'*', "input purged"},
        {'>', "entry code \"!$#-QX-NODE-482-7.15\"", "21 24 23 2D 51 58 2D 4E 4F 44 45 2D 34 38 32 2D ...(20 bytes)"},
        {'.', "pause 20 ms"},
        {'<', "version reply character 1: 'O'", "4F"},
        {'<', "version reply character 12: '0'", "30"},
        {'<', "end of the version reply (CR): \"OD-BASE-2.30\"", "0D"},
        {'<', "ready ('!')", "21"},
    };
    // The page frames follow the ready character.
    expected.insert(expected.end(), kPageFrames.begin(), kPageFrames.end());
    return expected;
}

// Page 1 is asked for once more, which is the "request 1" line in kPageFrames.
void ResendPageOnce(CBaseSettings& s)
{
    s.nResendPage = 1;
    s.nResendCount = 1;
}

// The line hangs up once the entry code has gone: the version never comes.
void HangUpAfterEntryCode(CScriptedLine& l)
{
    // Wraps the handler already on the line, captured by value, so the Base still gets every byte;
    // the hang-up follows the first write as long as the entry code.
    l.onWrite = [&l, base = l.onWrite](const uint8_t* p, size_t n, uint64_t nowUs) {
        base(p, n, nowUs);
        if (n == std::strlen(BOOT_LOADER_ENTRY_CODE))
            l.bHungUp = true;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, WireTraceUpdateTest,
    ::testing::Values(
        CScenario{"ResendThenComplete", ResendPageOnce, nullptr, EBootLoaderEnding::E8_Completed, WholeUpdate()},
        // Line noise before the answer: shown as hex, unnamed, never dropped.
        CScenario{"NoiseBeforeTheAnswer",
                  [](CBaseSettings& s) {
                      // Keeps the resend so the whole dialogue still runs, and adds four noise
                      // bytes that must appear as unnamed reads before the answer.
                      ResendPageOnce(s);
                      s.nNoiseBytes = 4;
                  },
                  nullptr,
                  EBootLoaderEnding::E8_Completed,
                  {Unnamed('<', "00"),
                   Unnamed('<', "55"),
                   Unnamed('<', "C0"),
                   Unnamed('<', "FF"),
                   {'<', "answer to the poll (boot loader)", "D0"}}},
        // 61 polls go unanswered before the answer is read: three are shown,
        // the other 58 and their pauses summed up in one line.
        CScenario{"LongWaitForReset",
                  [](CBaseSettings& s) {
                      // With the reset 60 polls away, enough polls go unanswered for the trace to
                      // sum up a run.
                      ResendPageOnce(s);
                      s.nResetAfterPolls = 60;
                  },
                  nullptr,
                  EBootLoaderEnding::E8_Completed,
                  {{'>', "poll", "C0"},
                   {'.', "pause 500 ms"},
                   {'>', "poll", "C0"},
                   {'.', "pause 500 ms"},
                   {'>', "poll", "C0"},
                   {'.', "pause 500 ms"},
                   {'>', "poll, 58 times more, unanswered", "C0 x58"},
                   {'<', "answer to the poll (boot loader)", "D0"},
                   {'>', "poll", "C0"},
                   {'>', "entry code"}}},
        CScenario{"ShortVersion",
                  [](CBaseSettings& s) { s.strVersion = "OD-BASE-2.3"; },
                  nullptr,
                  EBootLoaderEnding::E2_InvalidVersionReply,
                  {{'<', "end of the version reply (CR): \"OD-BASE-2.3\" (11 characters, 12 expected)", "0D"}}},
        CScenario{"LineFeedAfterTheVersion",
                  [](CBaseSettings& s) { s.bCrLf = true; },
                  nullptr,
                  EBootLoaderEnding::E4_InvalidReadyReply,
                  {{'<', "end of the version reply (CR): \"OD-BASE-2.30\"", "0D"},
                   {'<', "in place of the ready character '!'", "0A"}}},
        CScenario{"BadPageReply",
                  [](CBaseSettings& s) { s.nBadReplyPage = 0; },
                  nullptr,
                  EBootLoaderEnding::E7_InvalidPageReply,
                  {{'>', ChecksumName(0)}, {'<', "page 0: reply neither '!' nor '@'", "58"}, {'*', "closed"}}},
        CScenario{
            "HangUpInAPage",
            [](CBaseSettings& s) { s.nHangUpPage = 1; },
            nullptr,
            EBootLoaderEnding::E10_ConnectionLost,
            {{'>', "page 1 data (256 bytes)"}, {'X', ChecksumName(1) + ": write failed, not sent"}, {'*', "closed"}}},
        CScenario{"HangUpWhileTheVersionIsAwaited",
                  nullptr,
                  HangUpAfterEntryCode,
                  EBootLoaderEnding::E10_ConnectionLost,
                  {{'>', "entry code"}, {'*', "line hung up: no byte will come"}, {'*', "closed"}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Single events named as the dialogue stands: each case's steps, then the
// name of the last line.
struct CStep {
    // RefusedWrite is a write the port did not send; FailedRead asks for one byte and gets none.
    enum EKind { Write, RefusedWrite, Read, FailedRead } kind;
    std::vector<uint8_t> bytes;
};

// The text's characters as the bytes of a write.
CStep SentText(const std::string& str)
{
    return {CStep::Write, std::vector<uint8_t>(str.begin(), str.end())};
}
// The given bytes as a write.
CStep Sent(std::vector<uint8_t> bytes)
{
    return {CStep::Write, std::move(bytes)};
}
// The text's characters as the bytes of a read.
CStep ReceivedText(const std::string& str)
{
    return {CStep::Read, std::vector<uint8_t>(str.begin(), str.end())};
}
// The given bytes as a read.
CStep Received(std::vector<uint8_t> bytes)
{
    return {CStep::Read, std::move(bytes)};
}
// Most cases begin with it, so later bytes are named as the boot-loader dialogue; cases without it
// are named as the start's polls and answers.
const CStep kEntryCode = SentText(BOOT_LOADER_ENTRY_CODE);

// Page 7 as one write: number, 256 bytes 0x02 (which sum to 0x00), checksum.
std::vector<uint8_t> FrameOfPage7()
{
    // Page number, page data and checksum in one frame, every byte 0x02 to begin with.
    std::vector<uint8_t> frame(2 + FIRMWARE_PAGE_SIZE + 1, 0x02);
    // Page number 7, high byte first.
    frame[0] = 0x00;
    frame[1] = 0x07;
    // 256 bytes of 0x02 sum to 512, 0x200, whose low byte is 0x00, so this checksum matches the
    // data.
    frame.back() = 0x00;
    return frame;
}

struct CNamingCase {
    const char* name;
    std::vector<CStep> steps;
    std::string strLastName;
};

void PrintTo(const CNamingCase& namingCase, std::ostream* out)
{
    *out << namingCase.name;
}

class WireTraceNamingTest : public ::testing::TestWithParam<CNamingCase> {};

TEST_P(WireTraceNamingTest, LastEventIsNamedAsTheDialogueStands)
{
    // Never advanced, so every line's time is 0 and only names and bytes are checked.
    CVirtualClock clock;
    std::ostringstream out;
    CWireTrace trace(out, clock);
    // Opened first, which is why the trace has one line more than the case has steps.
    trace.RecordOpen("COM3");
    for (const CStep& step : GetParam().steps) {
        switch (step.kind) {
        case CStep::Write:
        case CStep::RefusedWrite:
            // Both kinds go through RecordWrite; the flag tells whether the bytes were sent.
            trace.RecordWrite(step.bytes.data(), step.bytes.size(), step.kind == CStep::Write);
            break;
        case CStep::Read:
            // A read that got all the bytes it asked for.
            trace.RecordRead(step.bytes.data(), static_cast<uint32_t>(step.bytes.size()),
                             static_cast<uint32_t>(step.bytes.size()));
            break;
        case CStep::FailedRead:
            // No buffer, no byte got, one asked for.
            trace.RecordRead(nullptr, 0, 1);
            break;
        }
    }
    const std::vector<CTraceLine> lines = ParseTrace(out.str());
    // One line per step plus the open, so every step must give exactly one event line and none may
    // be summed up.
    ASSERT_EQ(lines.size(), GetParam().steps.size() + 1) << out.str();
    EXPECT_EQ(lines.back().strName, GetParam().strLastName) << out.str();
    // The last line's hex must hold the last step's bytes; for the failed read, none.
    EXPECT_EQ(lines.back().bytes, GetParam().steps.back().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Events, WireTraceNamingTest,
    ::testing::Values(
        CNamingCase{"PageNumberInOneWrite", {kEntryCode, Sent({0x01, 0x2B})}, "page number: page 299"},
        CNamingCase{
            "PageNumberInTwoWrites", {kEntryCode, Sent({0x01}), Sent({0x2B})}, "page number, low byte: page 299"},
        CNamingCase{"EndMarkerInOneWrite", {kEntryCode, Sent({0xFF, 0xFF})}, "end marker"},
        CNamingCase{"EndMarkerFirstByte", {kEntryCode, Sent({0xFF})}, "end marker, first byte"},
        CNamingCase{"PartOfThePageData",
                    {kEntryCode, Sent({0x00, 0x03}), Sent(std::vector<uint8_t>(100, 0x11))},
                    "page 3 data, bytes 0 to 99"},
        CNamingCase{"ChecksumThatIsNotTheDataSum",
                    {kEntryCode, Sent({0x00, 0x00}), Sent(std::vector<uint8_t>(256, 0x01)), Sent({0x05})},
                    "checksum 0x05 of page 0 (its data as sent sums to 0x00)"},
        CNamingCase{"WholeFrameInOneWrite",
                    {kEntryCode, Sent(FrameOfPage7())},
                    "page number: page 7; page 7 data (256 bytes); checksum 0x00 of page 7"},
        CNamingCase{"UnknownByteBeforeAPoll", {Sent({0x00, 0xC0})}, "1 unnamed byte; poll"},
        CNamingCase{"NoiseAndTheAnswerInOneRead",
                    {Received({0x55, 0x00, 0xD0})},
                    "2 unnamed bytes; answer to the poll (boot loader)"},
        CNamingCase{"AnswerByteInThePages", {kEntryCode, ReceivedText("OD-BASE-2.30\r!"), Received({0xD0})}, ""},
        CNamingCase{"VersionAndReadyInOneRead",
                    {kEntryCode, ReceivedText("OD-BASE-2.30\r!")},
                    "version reply characters 1 to 12: \"OD-BASE-2.30\"; end of the version reply (CR): "
                    "\"OD-BASE-2.30\"; ready ('!')"},
        CNamingCase{"EmptyAlternativeVersion",
                    {kEntryCode, ReceivedText(std::string("\0BASE-2.30XY", 12)), ReceivedText("\r")},
                    "end of the version reply (CR): \"\\x00BASE-2.30XY\" (taken as the empty alternative version)"},
        CNamingCase{"UnknownVersion",
                    {kEntryCode, ReceivedText("OD-BASE-9.99"), ReceivedText("\r")},
                    "end of the version reply (CR): \"OD-BASE-9.99\" (not the expected \"OD-BASE-2.30\")"},
        CNamingCase{"ReplyBeforeAnyChecksum", {kEntryCode, ReceivedText("OD-BASE-2.30\r!"), ReceivedText("!")}, ""},
        CNamingCase{"ResendCountsPerPage",
                    {kEntryCode, ReceivedText("OD-BASE-2.30\r!"), Sent({0x00, 0x00}),
                     Sent(std::vector<uint8_t>(256, 0)), Sent({0x00}), ReceivedText("@"), Sent({0x00, 0x00}),
                     Sent(std::vector<uint8_t>(256, 0)), Sent({0x00}), ReceivedText("@")},
                    "page 0: send again ('@', request 2)"},
        CNamingCase{"RefusedEntryCodeLeavesTheDialogueWhereItWas",
                    {{CStep::RefusedWrite, kEntryCode.bytes}, Received({0xD0})},
                    "answer to the poll (boot loader)"},
        CNamingCase{"RefusedWriteIsNamedAsNotSent", {{CStep::RefusedWrite, {0xC0}}}, "poll: write failed, not sent"},
        CNamingCase{"FailedRead", {{CStep::FailedRead, {}}}, "read failed: no byte (1 asked)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A device that answers as a test tells it to, for the port's own events.
class CFakeDevice : public ISerialDevice {
public:
    // Opens or fails as the test sets bOpens; a failure always reports the same busy port.
    bool Open(const std::string&) override { return bOpens; }
    COpenFailure LastOpenFailure() const override { return {EOpenError::Busy, "COM3", "", "in use"}; }
    void SetupQueues(uint32_t, uint32_t) override {}
    // Refuses the line settings when the test clears bApplies.
    bool ApplyState(const CCommState&) override { return bApplies; }
    void LowerDtr() override {}
    void LowerRts() override {}
    void Close() override {}
    // Answers 7; the expected trace below has no line for this call.
    uint32_t BytesWaiting() override { return 7; }
    uint32_t Read(uint8_t*, uint32_t) override { return 0; }
    bool Write(const uint8_t*, size_t) override { return true; }
    // Fails, which the trace shows as "input purge failed".
    bool PurgeInput() override { return false; }
    // Reports no input, which the trace shows as the hang-up line.
    bool WaitForInput(uint32_t) override { return false; }
    // Passed through to the caller unchanged; no trace line is expected for it.
    std::string DescribeLatency() const override { return "low latency, latency timer 1 ms"; }

    bool bOpens = true;
    bool bApplies = true;
};

// A clock whose sleeps overshoot, as a loaded machine's do.
class COvershootingClock : public IClock {
public:
    // The tick starts 256 ms before the 32-bit counter wraps.
    uint32_t GetTickCount() override { return m_dwTick; }
    // Every sleep takes 3 ms longer than asked, so the trace shows both times.
    void Sleep(uint32_t ms) override { m_dwTick += ms + 3; }

private:
    uint32_t m_dwTick = 0xFFFFFF00u;
};

TEST(WireTraceTest, PortEventsAreRecordedAndEveryCallPassedOn)
{
    COvershootingClock clock;
    std::ostringstream out;
    CWireTrace trace(out, clock);
    CTracingClock tracingClock(clock, trace);
    auto owned = std::make_unique<CFakeDevice>();
    CFakeDevice& fake = *owned;
    const std::unique_ptr<ISerialDevice> device = TraceSerialDevice(std::move(owned), trace);

    // A failed open comes before any open, so its time counts from the trace's start.
    fake.bOpens = false;
    EXPECT_FALSE(device->Open("COM3"));
    EXPECT_EQ(device->LastOpenFailure().detail, "in use");
    // Runs before the open, so it is shown at 0 with its overshoot: 1000 asked, 1003 taken.
    tracingClock.Sleep(1000);
    fake.bOpens = true;
    EXPECT_TRUE(device->Open("COM3"));
    // The failed open's details and the latency pass through untouched.
    EXPECT_EQ(device->DescribeLatency(), "low latency, latency timer 1 ms");
    fake.bApplies = false;
    // The default state is traced as 9600 baud 8N1, refused by the driver.
    EXPECT_FALSE(device->ApplyState(CCommState{}));
    EXPECT_EQ(device->BytesWaiting(), 7u);
    EXPECT_FALSE(device->PurgeInput());
    // After the open, 20 ms asked and 23 taken; later lines show 23 even though the counter has
    // wrapped by now.
    tracingClock.Sleep(20);
    EXPECT_FALSE(device->WaitForInput(100));
    // A note is free text, also from files: one line per line, controls escaped.
    trace.Note("firmware \x1B[31mfw.bin\nlatency: unknown");
    device->Close();

    // The expected list below names every line, so a line that should be left out, or one that is
    // missing, fails the count.
    const std::vector<CTraceLine> lines = ParseTrace(out.str());
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {0, "open of COM3 failed: held by another program (in use)"},
        {0, "pause 1000 ms (took 1003 ms)"},  // before the open: since the trace began
        {0, "opened COM3 (times from here are since this open)"},
        {0, "line 9600 baud 8N1, DTR on, RTS on: refused by the driver"},
        {0, "input purge failed"},
        {0, "pause 20 ms (took 23 ms)"},
        {23, "line hung up: no byte will come"},
        {23, "firmware \\x1B[31mfw.bin"},
        {23, "latency: unknown"},
        {23, "closed"},
    };
    ASSERT_EQ(lines.size(), expected.size()) << out.str();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Times count from the second, successful open, so the pause of 1000 ms before it moves
        // nothing after it.
        EXPECT_EQ(lines[i].nMs, expected[i].first) << lines[i].strName;
        EXPECT_EQ(lines[i].strName, expected[i].second);
    }
}

// Byte streams no Base would send, in any order with every other event:
// the trace must neither crash nor lose a byte.
struct CGarbageCase {
    const char* name;
    // Seeds the generator, so each case draws the same stream on every run.
    uint32_t nSeed;
    // Narrow alphabets make protocol bytes come up often in the random bytes.
    std::vector<uint8_t> alphabet;  // the bytes drawn from; empty for all 256
};

void PrintTo(const CGarbageCase& garbageCase, std::ostream* out)
{
    *out << garbageCase.name;
}

class WireTraceGarbageTest : public ::testing::TestWithParam<CGarbageCase> {};

TEST_P(WireTraceGarbageTest, EveryByteIsKeptWhateverComes)
{
    // A standard mt19937 with a fixed seed yields the same sequence everywhere.
    std::mt19937 random(GetParam().nSeed);
    // A draw from 0 to n - 1.
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const std::vector<uint8_t>& alphabet = GetParam().alphabet;
    // Between 0 and nMax bytes, each from the alphabet, or any byte when it is empty.
    auto randomBytes = [&](uint32_t nMax) {
        std::vector<uint8_t> bytes(below(nMax + 1));
        for (uint8_t& b : bytes)
            b = alphabet.empty() ? static_cast<uint8_t>(below(256))
                                 : alphabet[below(static_cast<uint32_t>(alphabet.size()))];
        return bytes;
    };
    // Real pieces of the dialogue mixed in, so the naming moves through its states amid the
    // garbage.
    const std::vector<std::vector<uint8_t>> tokens = {
        std::vector<uint8_t>(BOOT_LOADER_ENTRY_CODE, BOOT_LOADER_ENTRY_CODE + 20),
        {'O', 'D', '-', 'B', 'A', 'S', 'E', '-', '2', '.', '3', '0', '\r', '!'},
        {0xFF, 0xFF},
        {0xC0},
        std::vector<uint8_t>(256, 0xAA),
    };

    CVirtualClock clock;
    std::ostringstream out;
    std::vector<uint8_t> written, read, refused;
    {
        // The trace lives only in this block, so its life ends before out is parsed.
        CWireTrace trace(out, clock);
        CTracingClock tracingClock(clock, trace);
        for (int nEvent = 0; nEvent < 3000; ++nEvent) {
            // Up to 3 ms between events.
            clock.AdvanceUs(below(3000));
            // Kinds 0 to 2 use a dialogue token, the rest random bytes; 0 to 8 are writes, 9 to 14
            // reads, 15 a refused write, then a sleep, an open, a close or a hang-up.
            const uint32_t nKind = below(20);
            std::vector<uint8_t> bytes =
                nKind < 3 ? tokens[below(static_cast<uint32_t>(tokens.size()))] : randomBytes(300);
            if (nKind < 9) {
                trace.RecordWrite(bytes.data(), bytes.size(), true);
                written.insert(written.end(), bytes.begin(), bytes.end());
            } else if (nKind < 15) {
                // A read can return at most the 20 bytes it asks for.
                bytes.resize(std::min<size_t>(bytes.size(), 20));
                trace.RecordRead(bytes.data(), static_cast<uint32_t>(bytes.size()), 20);
                read.insert(read.end(), bytes.begin(), bytes.end());
            } else if (nKind == 15) {
                trace.RecordWrite(bytes.data(), bytes.size(), false);
                refused.insert(refused.end(), bytes.begin(), bytes.end());
            } else if (nKind == 16) {
                tracingClock.Sleep(below(600));
            } else if (nKind == 17) {
                trace.RecordOpen("COM9");
            } else if (nKind == 18) {
                trace.RecordClose();
            } else {
                trace.RecordHangUp();
            }
        }
    }
    const std::vector<CTraceLine> lines = ParseTrace(out.str());
    EXPECT_EQ(BytesOf(lines, '>'), written);
    EXPECT_EQ(BytesOf(lines, '<'), read);
    // Refused writes appear on 'X' lines, and each of their bytes must still be there.
    EXPECT_EQ(BytesOf(lines, 'X'), refused);
    // Times are checked only from the first open on, since before it they count from the trace's
    // start.
    const auto firstOpen =
        std::find_if(lines.begin(), lines.end(), [](const CTraceLine& l) { return l.strName.rfind("opened", 0) == 0; });
    for (auto it = firstOpen; it != lines.end() && std::next(it) != lines.end(); ++it)
        EXPECT_LE(it->nMs, std::next(it)->nMs) << std::next(it)->strName;
}

// Two seeds over every byte, one over protocol bytes and one over page numbers and the end marker.
INSTANTIATE_TEST_SUITE_P(Streams, WireTraceGarbageTest,
                         ::testing::Values(CGarbageCase{"AnyByte", 1, {}}, CGarbageCase{"AnyByteAgain", 2026, {}},
                                           CGarbageCase{
                                               "ProtocolBytes", 7, {0xC0, 0xD0, 0x0D, '!', '@', 0xFF, 0x00, 0x1B}},
                                           CGarbageCase{"PageNumbersAndMarkers", 99, {0xFF, 0xFE, 0x00, 0x01}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
