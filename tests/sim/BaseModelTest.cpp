// The simulated Base's model in virtual time: bytes go in with arrival times,
// and what the Base sends comes out with the time it is due.
#include "tools/base-sim/BaseModel.h"

#include "tests/sim/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Virtual time is counted in microseconds, so a delay in milliseconds is multiplied by this value;
// for example, 20 * kMsUs is 20,000 µs.
constexpr uint64_t kMsUs = 1000;
// After a Reset, the tests expect the model to answer this poll byte with kAnswer. Before a Reset,
// polls are only counted.
constexpr uint8_t kPoll = 0xC0;
constexpr uint8_t kAnswer = 0xD0;
// Every byte of this code must arrive, in order, after the poll answer. The entry-code cases
// expect any altered, shortened or interrupted copy to leave the boot loader asleep.
const std::string kEntryCode = "!$#-QX-NODE-482-7.15";

using Bytes = std::vector<uint8_t>;

// Each char becomes one byte unchanged, so escapes such as "\xC0" reach the model as that exact
// byte. A NUL byte survives only if the string was built with an explicit length.
Bytes ToBytes(const std::string& str)
{
    return Bytes(str.begin(), str.end());
}

// Three pages a real image could hold: a counting pattern, all 0xFF (whose
// checksum wraps to 0 and whose bytes look like end markers) and a mix.
Bytes TestPage(int nPage)
{
    // Each page is 256 bytes, so Pages(n) yields 256 * n bytes.
    Bytes page(256);
    for (size_t i = 0; i < page.size(); ++i) {
        // The pattern repeats every three pages, so page 3 gets page 0's counting pattern and page
        // 5 gets page 2's mix.
        switch (nPage % 3) {
        case 0:
            page[i] = static_cast<uint8_t>(i);
            break;
        case 1:
            page[i] = 0xFF;
            break;
        default:
            // The product is truncated to 8 bits. For i = 7, 7 * 37 + 11 = 270, which is stored as
            // 14.
            page[i] = static_cast<uint8_t>(i * 37 + 11);
            break;
        }
    }
    return page;
}

// The checksum is the byte sum modulo 256. For the all-0xFF page, 256 * 255 = 65,280 = 0xFF00,
// which truncates to 0. For the counting page, 0 + 1 + ... + 255 = 32,640 = 0x7F80, which gives
// 0x80.
uint8_t Checksum(const Bytes& page)
{
    // An unsigned accumulator holds the largest possible sum (65,280) without wrapping. The final
    // cast keeps only the low byte.
    unsigned nSum = 0;
    for (uint8_t b : page)
        nSum += b;
    return static_cast<uint8_t>(nSum);
}

// Visible ASCII other than space is shown as the character itself, and every other byte as "0xNN".
// This is how the page-fault transcripts read "X" and "0x00".
std::string Show(uint8_t b)
{
    if (b > 0x20 && b < 0x7F)
        return std::string(1, static_cast<char>(b));
    // The buffer needs five chars, "0xNN" plus the terminator, so eight is enough.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", b);
    return buffer;
}

// A host talking to the model in virtual time, keeping what the Base sent.
class CHost {
public:
    // The settings are moved into the model. The log callback captures this, so every line the
    // model logs lands in this host's m_log, where Logged and CountLogged search it.
    explicit CHost(CBaseSettings settings = {}) : m_model(std::move(settings))
    {
        m_model.SetLog([this](const std::string& strLine) { m_log.push_back(strLine); });
    }

    CBaseModel& Model() { return m_model; }
    uint64_t Now() const { return m_nowUs; }
    // Waiting only advances the clock and runs nothing in the model. Timing shows up solely as the
    // arrival stamps of later bytes and the due stamps of outputs.
    void Wait(uint64_t nUs) { m_nowUs += nUs; }

    // The Base's output stays with the model until Take(), as it does until
    // the driver collects it.
    void Send(const Bytes& bytes)
    {
        // All bytes of one Send carry the same arrival time. A multi-byte Send therefore arrives
        // in zero virtual time, and gaps exist only where Wait is called between Sends.
        for (uint8_t b : bytes)
            m_model.Receive(b, m_nowUs);
    }
    void Send(const std::string& str) { Send(ToBytes(str)); }

    // Everything the Base has sent since the last call, in due order.
    std::vector<CTimedOutput> Take() { return m_model.TakeOutputs(); }
    // The model's outputs are concatenated in order and their due times dropped, for checks that
    // care only about content.
    Bytes TakeBytes()
    {
        Bytes all;
        for (const CTimedOutput& output : Take())
            all.insert(all.end(), output.bytes.begin(), output.bytes.end());
        return all;
    }

    // Reset, poll, entry code: the Base's boot loader is ready for pages.
    void EnterBootLoader()
    {
        // Without the Reset the model leaves polls unanswered. If an ASSERT here fails, gtest
        // returns from this helper only, and the calling test carries on.
        m_model.PressReset();
        Send(Bytes{kPoll});
        ASSERT_EQ(TakeBytes(), Bytes{kAnswer});
        // A 100 ms gap separates the poll answer from the entry code.
        Wait(100 * kMsUs);
        Send(kEntryCode);
        // By default, the version line ending in '\r' and the ready char '!' both come back at
        // once.
        ASSERT_EQ(TakeBytes(), ToBytes("OD-BASE-2.30\r!"));
    }

    // One frame with the host's pauses (20 ms after the number, 10 ms after
    // the data), byte by byte so that a hang-up shows where it happened.
    // Returns the frame byte count at which the hang-up came, or 0.
    int SendFrame(int nPage, const Bytes& data, uint8_t nChecksum)
    {
        // A frame is the page number's high byte, then its low byte, then 256 data bytes and a
        // checksum: 259 bytes in all. Page 0x0101 becomes 0x01, 0x01.
        Bytes frame{static_cast<uint8_t>(nPage >> 8), static_cast<uint8_t>(nPage)};
        frame.insert(frame.end(), data.begin(), data.end());
        frame.push_back(nChecksum);
        int nHangUpAt = 0;
        // Waiting before index 2 (the first data byte) makes the 20 ms pause follow the number.
        // Waiting before the last index (the checksum) makes the 10 ms pause follow the data.
        for (size_t i = 0; i < frame.size(); ++i) {
            if (i == 2)
                Wait(20 * kMsUs);
            if (i == frame.size() - 1)
                Wait(10 * kMsUs);
            m_model.Receive(frame[i], m_nowUs);
            // Only the first rise of the hang-up flag is kept, as a 1-based count. A result of 130
            // means the flag was set after frame[129], the 128th data byte. The remaining bytes
            // are still fed.
            if (nHangUpAt == 0 && m_model.HangUpRequested())
                nHangUpAt = static_cast<int>(i) + 1;
        }
        return nHangUpAt;
    }
    // The page is built twice, once for the data and once for its checksum. Since TestPage is
    // deterministic, the checksum always matches.
    int SendPage(int nPage) { return SendFrame(nPage, TestPage(nPage), Checksum(TestPage(nPage))); }

    // Page 1 is all 0xFF, yet the update test stores it without completing. The two marker bytes
    // therefore end the update only where a frame would begin.
    void SendEndMarker() { Send(Bytes{0xFF, 0xFF}); }

    // A line matches if it contains strPart anywhere. CountLogged counts every matching line, so a
    // duplicate event counts twice.
    bool Logged(const std::string& strPart) const
    {
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string& strLine) { return strLine.find(strPart) != std::string::npos; });
    }
    long CountLogged(const std::string& strPart) const
    {
        return std::count_if(m_log.begin(), m_log.end(),
                             [&](const std::string& strLine) { return strLine.find(strPart) != std::string::npos; });
    }

private:
    CBaseModel m_model;
    // The clock starts at 5 s. The tests compare due times only with Now() or with each other, so
    // the base value matters only as a starting point.
    uint64_t m_nowUs = 5'000'000;
    std::vector<std::string> m_log;
};

// This is the image expected after n accepted pages, in page order. Pages(0) is empty.
Bytes Pages(int nCount)
{
    Bytes image;
    for (int i = 0; i < nCount; ++i) {
        const Bytes page = TestPage(i);
        image.insert(image.end(), page.begin(), page.end());
    }
    return image;
}

// ---------------------------------------------------------------------------

TEST(BaseModelUpdate, ThreePagesAreStoredAndTheEndMarkerCompletesTheUpdate)
{
    CHost host;
    // Start commands sent while the application runs are logged one line per command. Sending the
    // same command twice yields two lines.
    host.Send("\x1B$:U9");
    host.Send("\x1B$:U9");
    host.Send("\x1B#:Z");
    EXPECT_EQ(host.CountLogged("start command U9"), 2);
    EXPECT_EQ(host.CountLogged("start command Z"), 1);

    // These three polls come before any Reset, so the application stays silent. The model still
    // counts them, which the "after 3 polls" log line reports.
    for (int i = 0; i < 3; ++i)
        host.Send(Bytes{kPoll});
    EXPECT_TRUE(host.Take().empty()) << "the application must not answer polls";

    host.Model().PressReset();
    EXPECT_TRUE(host.Logged("reset pressed after 3 polls"));
    host.Wait(300 * kMsUs);
    host.Send(Bytes{kPoll});
    std::vector<CTimedOutput> answer = host.Take();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].bytes, Bytes{kAnswer});
    // With default settings the answer is due at the poll's own arrival time, with no delay added.
    EXPECT_EQ(answer[0].nDueUs, host.Now());

    host.Wait(500 * kMsUs);
    host.Send(kEntryCode);
    EXPECT_EQ(host.TakeBytes(), ToBytes("OD-BASE-2.30\r!"));

    for (int nPage = 0; nPage < 3; ++nPage) {
        host.SendPage(nPage);
        std::vector<CTimedOutput> reply = host.Take();
        ASSERT_EQ(reply.size(), 1u) << "page " << nPage;
        EXPECT_EQ(reply[0].bytes, Bytes{'!'}) << "page " << nPage;
        // The checksum is the frame's last byte, and the default reply delay is zero, so '!' is
        // due exactly at Now().
        EXPECT_EQ(reply[0].nDueUs, host.Now()) << "reply is due when the checksum arrives";
        EXPECT_TRUE(host.Logged("page " + std::to_string(nPage) + " accepted"));
        // This 20 ms gap is the host's time between a reply and the next frame.
        host.Wait(20 * kMsUs);
    }
    EXPECT_FALSE(host.Model().UpdateCompleted());
    // All three pages are stored in order: 3 * 256 = 768 bytes.
    EXPECT_EQ(host.Model().Image(), Pages(3));

    host.SendEndMarker();
    EXPECT_TRUE(host.Model().UpdateCompleted());
    EXPECT_TRUE(host.Take().empty()) << "the end marker gets no reply";
    EXPECT_EQ(host.Model().Image(), Pages(3));
    EXPECT_TRUE(host.Logged("end marker"));

    // Back in the application: polls go unanswered until the next Reset.
    host.Send(Bytes{kPoll, kPoll});
    EXPECT_TRUE(host.Take().empty());
    // The count spans the whole run: 3 polls before the Reset, 1 after it and 2 after the update,
    // giving 6.
    EXPECT_EQ(host.Model().PollsSeen(), 6);
    host.Model().PressReset();
    host.Send(Bytes{kPoll});
    EXPECT_EQ(host.TakeBytes(), Bytes{kAnswer});
}

// ---------------------------------------------------------------------------

struct CRejectCase {
    const char* pName;
    // The number is sent as two bytes, so values above 255 set the high byte.
    int nPage;           // page number sent while page 1 is expected
    // Added before truncation to a byte, so the sum wraps. Page 1's right checksum is 0, so a
    // delta of -1 sends 0xFF.
    int nChecksumDelta;  // added to the right checksum
};

class BaseModelRejects : public ::testing::TestWithParam<CRejectCase> {};

TEST_P(BaseModelRejects, AFrameWithAWrongNumberOrChecksumIsAnsweredResend)
{
    const CRejectCase& c = GetParam();
    CHost host;
    host.EnterBootLoader();
    host.SendPage(0);
    ASSERT_EQ(host.TakeBytes(), Bytes{'!'});

    const Bytes data = TestPage(1);
    // The data is always page 1. Only the number or the checksum differs from the frame the Base
    // expects.
    host.SendFrame(c.nPage, data, static_cast<uint8_t>(Checksum(data) + c.nChecksumDelta));
    // '@' asks the host to send the frame again.
    EXPECT_EQ(host.TakeBytes(), Bytes{'@'});
    EXPECT_EQ(host.Model().Image(), Pages(1)) << "a rejected frame must not be stored";

    // The Base still waits for page 1 and takes it when it comes right.
    host.SendPage(1);
    EXPECT_EQ(host.TakeBytes(), Bytes{'!'});
    EXPECT_EQ(host.Model().Image(), Pages(2));
}

// HighByteOfNumberSet sends 0x0101, whose low byte equals the expected 1, so the high byte alone
// must cause the rejection. The last case has both fields wrong, and the test still expects a
// single '@'.
INSTANTIATE_TEST_SUITE_P(Frames, BaseModelRejects,
                         ::testing::Values(CRejectCase{"ChecksumOneHigh", 1, 1}, CRejectCase{"ChecksumOneLow", 1, -1},
                                           CRejectCase{"PageAlreadyAccepted", 0, 0}, CRejectCase{"PageAhead", 2, 0},
                                           CRejectCase{"HighByteOfNumberSet", 0x0101, 0},
                                           CRejectCase{"NumberAndChecksumWrong", 3, 5}),
                         CCaseName());

// ---------------------------------------------------------------------------

struct CGreetingCase {
    const char* pName;
    // Each case changes default settings. Its lambda runs before CHost is built, because the
    // settings are moved into the model at construction.
    std::function<void(CBaseSettings&)> configure;
    // What the boot loader sends after its entry code: due time in ms after
    // the code arrived, and the bytes.
    std::vector<std::pair<uint32_t, std::string>> expected;
};

class BaseModelGreeting : public ::testing::TestWithParam<CGreetingCase> {};

TEST_P(BaseModelGreeting, EntryCodeIsAnsweredAsSet)
{
    const CGreetingCase& c = GetParam();
    CBaseSettings settings;
    c.configure(settings);
    CHost host(settings);
    host.Model().PressReset();
    host.Send(Bytes{kPoll});
    ASSERT_EQ(host.TakeBytes(), Bytes{kAnswer});

    host.Wait(120 * kMsUs);
    host.Send(kEntryCode);
    // Every byte of the code arrives at this same time, so due times are measured from here.
    const uint64_t nEntryUs = host.Now();
    std::vector<std::pair<uint32_t, std::string>> got;
    // Due times become whole milliseconds after the entry code, by integer division. The version
    // line and the ready char are separate outputs, even when both are due at once.
    for (const CTimedOutput& output : host.Take())
        got.emplace_back(static_cast<uint32_t>((output.nDueUs - nEntryUs) / kMsUs),
                         std::string(output.bytes.begin(), output.bytes.end()));
    EXPECT_EQ(got, c.expected);
}

// The ready delay counts from the version line, not from the entry code. In BothDelays, '!' is due
// 400 + 1900 = 2300 ms after the code. With the version suppressed and no ready char, the list is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Faults, BaseModelGreeting,
    ::testing::Values(
        CGreetingCase{"Default", [](CBaseSettings&) {}, {{0, "OD-BASE-2.30\r"}, {0, "!"}}},
        CGreetingCase{"NoVersion", [](CBaseSettings& s) { s.bNoVersion = true; }, {{0, "!"}}},
        CGreetingCase{
            "OtherVersion", [](CBaseSettings& s) { s.strVersion = "OD-BASE-2.31"; }, {{0, "OD-BASE-2.31\r"}, {0, "!"}}},
        CGreetingCase{
            "ShortVersion", [](CBaseSettings& s) { s.strVersion = "OD-BASE-2.3"; }, {{0, "OD-BASE-2.3\r"}, {0, "!"}}},
        CGreetingCase{"CrLf", [](CBaseSettings& s) { s.bCrLf = true; }, {{0, "OD-BASE-2.30\r\n"}, {0, "!"}}},
        CGreetingCase{"NoReady", [](CBaseSettings& s) { s.bNoReady = true; }, {{0, "OD-BASE-2.30\r"}}},
        CGreetingCase{
            "OtherReadyChar", [](CBaseSettings& s) { s.nReadyChar = '?'; }, {{0, "OD-BASE-2.30\r"}, {0, "?"}}},
        CGreetingCase{"VersionDelay",
                      [](CBaseSettings& s) { s.nVersionDelayMs = 3000; },
                      {{3000, "OD-BASE-2.30\r"}, {3000, "!"}}},
        CGreetingCase{
            "ReadyDelay", [](CBaseSettings& s) { s.nReadyDelayMs = 2500; }, {{0, "OD-BASE-2.30\r"}, {2500, "!"}}},
        CGreetingCase{"BothDelays",
                      [](CBaseSettings& s) {
                          s.nVersionDelayMs = 400;
                          s.nReadyDelayMs = 1900;
                      },
                      {{400, "OD-BASE-2.30\r"}, {2300, "!"}}},
        CGreetingCase{"SilentBootLoader",
                      [](CBaseSettings& s) {
                          s.bNoVersion = true;
                          s.bNoReady = true;
                      },
                      {}}),
    CCaseName());

// ---------------------------------------------------------------------------

struct CPageFaultCase {
    const char* pName;
    // The configure lambda picks which page misbehaves and how.
    std::function<void(CBaseSettings&)> configure;
    // "page:reply" for each frame sent, as a host that resends on '@' (up
    // to five sends of a page) and gives up on anything else would see it;
    // "-" is no reply, "hangup@N" a hang-up after N bytes of the frame.
    std::string strTranscript;
    // The number of pages expected in the image; its bytes are compared with Pages(nPagesStored).
    int nPagesStored;
    // The expected time from the checksum's arrival to the reply's due time.
    uint32_t nReplyAfterMs;
};

class BaseModelPageFaults : public ::testing::TestWithParam<CPageFaultCase> {};

TEST_P(BaseModelPageFaults, HostSeesTheFaultAsSet)
{
    const CPageFaultCase& c = GetParam();
    CBaseSettings settings;
    c.configure(settings);
    CHost host(settings);
    host.EnterBootLoader();

    std::string strTranscript;
    // Tokens are joined with single spaces, giving strings like "0:! 1:@".
    const auto note = [&](const std::string& strToken) {
        strTranscript += (strTranscript.empty() ? "" : " ") + strToken;
    };
    bool bGaveUp = false;
    // The outer loop stops at the first page the host gives up on, so no later page is sent.
    for (int nPage = 0; nPage < 3 && !bGaveUp; ++nPage) {
        for (int nSend = 1; nSend <= 5; ++nSend) {
            // SendPage leaves Now() at the checksum's arrival, which is the base for the reply's
            // due time.
            const int nHangUpAt = host.SendPage(nPage);
            const uint64_t nChecksumUs = host.Now();
            const std::vector<CTimedOutput> reply = host.Take();
            const std::string strPage = std::to_string(nPage) + ":";
            // The hang-up is checked before the reply, and the test expects no reply once it was
            // requested.
            if (nHangUpAt != 0) {
                EXPECT_TRUE(reply.empty()) << "nothing is answered once the line is to drop";
                note(strPage + "hangup@" + std::to_string(nHangUpAt));
                bGaveUp = true;
                break;
            }
            if (reply.empty()) {
                note(strPage + "-");
                bGaveUp = true;
                break;
            }
            ASSERT_EQ(reply.size(), 1u);
            ASSERT_EQ(reply[0].bytes.size(), 1u);
            // For the ReplyDelay case, the reply is due 2,900,000 µs after the checksum.
            EXPECT_EQ(reply[0].nDueUs, nChecksumUs + c.nReplyAfterMs * kMsUs);
            // The host waits until the reply is due, then 20 ms more before its next frame.
            host.Wait(reply[0].nDueUs - nChecksumUs + 20 * kMsUs);
            const uint8_t nReply = reply[0].bytes[0];
            note(strPage + Show(nReply));
            if (nReply == '!')
                break;
            // Any byte other than '!' or '@' ends the update, and so does a fifth '@'.
            // ResendFiveTimes therefore shows five "2:@" tokens and keeps only 2 pages.
            if (nReply != '@' || nSend == 5) {
                bGaveUp = true;
                break;
            }
        }
    }
    // The end marker is sent only when all three pages were accepted.
    if (!bGaveUp) {
        host.SendEndMarker();
        note("end");
    }
    EXPECT_EQ(strTranscript, c.strTranscript);
    EXPECT_EQ(host.Model().Image(), Pages(c.nPagesStored));
    // The update counts as completed exactly when the host never gave up.
    EXPECT_EQ(host.Model().UpdateCompleted(), !bGaveUp);
}

// In the resend cases, nResendCount is how many '@' replies come before '!'. BadReply leaves the
// faulty page unstored, and a hang-up at 130 stops within the chosen page.
INSTANTIATE_TEST_SUITE_P(
    Faults, BaseModelPageFaults,
    ::testing::Values(
        CPageFaultCase{"NoFault", [](CBaseSettings&) {}, "0:! 1:! 2:! end", 3, 0},
        CPageFaultCase{"ResendTwice",
                       [](CBaseSettings& s) {
                           s.nResendPage = 1;
                           s.nResendCount = 2;
                       },
                       "0:! 1:@ 1:@ 1:! 2:! end", 3, 0},
        CPageFaultCase{"ResendFourTimes",
                       [](CBaseSettings& s) {
                           s.nResendPage = 0;
                           s.nResendCount = 4;
                       },
                       "0:@ 0:@ 0:@ 0:@ 0:! 1:! 2:! end", 3, 0},
        CPageFaultCase{"ResendFiveTimes",
                       [](CBaseSettings& s) {
                           s.nResendPage = 2;
                           s.nResendCount = 5;
                       },
                       "0:! 1:! 2:@ 2:@ 2:@ 2:@ 2:@", 2, 0},
        CPageFaultCase{"NoReply", [](CBaseSettings& s) { s.nNoReplyPage = 1; }, "0:! 1:-", 1, 0},
        CPageFaultCase{"BadReply", [](CBaseSettings& s) { s.nBadReplyPage = 2; }, "0:! 1:! 2:X", 2, 0},
        CPageFaultCase{"BadReplyNul",
                       [](CBaseSettings& s) {
                           s.nBadReplyPage = 0;
                           s.nBadReplyByte = 0x00;
                       },
                       "0:0x00", 0, 0},
        CPageFaultCase{"ReplyDelay", [](CBaseSettings& s) { s.nReplyDelayMs = 2900; }, "0:! 1:! 2:! end", 3, 2900},
        CPageFaultCase{"HangUpInFirstPage", [](CBaseSettings& s) { s.nHangUpPage = 0; }, "0:hangup@130", 0, 0},
        CPageFaultCase{"HangUpInLastPage", [](CBaseSettings& s) { s.nHangUpPage = 2; }, "0:! 1:! 2:hangup@130", 2, 0}),
    CCaseName());

TEST(BaseModelHangUp, IsLoggedAndClearedByClosingTheLine)
{
    CBaseSettings settings;
    settings.nHangUpPage = 0;
    CHost host(settings);
    host.EnterBootLoader();
    host.SendPage(0);
    // Page 0 is the hang-up page, so the request is raised during the first frame.
    EXPECT_TRUE(host.Model().HangUpRequested());
    EXPECT_TRUE(host.Logged("hang-up in page 0"));
    // Closing the line is what clears the request.
    host.Model().LineClosed();
    EXPECT_FALSE(host.Model().HangUpRequested());
}

// ---------------------------------------------------------------------------

class BaseModelNoise : public ::testing::TestWithParam<int> {};

TEST_P(BaseModelNoise, PrecedesTheAnswerAndNeverContainsIt)
{
    CBaseSettings settings;
    // The test expects this many bytes to go out ahead of the poll answer.
    settings.nNoiseBytes = GetParam();
    CHost host(settings);
    host.Model().PressReset();
    host.Send(Bytes{kPoll});
    const uint64_t nPollUs = host.Now();
    const std::vector<CTimedOutput> outputs = host.Take();
    Bytes answer;
    for (const CTimedOutput& output : outputs) {
        // Noise and answer are both due when the poll arrives.
        EXPECT_EQ(output.nDueUs, nPollUs);
        answer.insert(answer.end(), output.bytes.begin(), output.bytes.end());
    }
    ASSERT_EQ(answer.size(), static_cast<size_t>(GetParam()) + 1);
    EXPECT_EQ(answer.back(), kAnswer);
    // The answer byte appears exactly once, as the last byte, so the noise itself never contains
    // it.
    EXPECT_EQ(std::count(answer.begin(), answer.end(), kAnswer), 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, BaseModelNoise, ::testing::Values(0, 1, 4, 9, 300));

// ---------------------------------------------------------------------------

class BaseModelResetAfterPolls : public ::testing::TestWithParam<int> {};

TEST_P(BaseModelResetAfterPolls, AnswersThePollAfterThatMany)
{
    const int nPolls = GetParam();
    CBaseSettings settings;
    // The model presses Reset on its own after this many polls. With 0, the very first poll is
    // answered.
    settings.nResetAfterPolls = nPolls;
    CHost host(settings);
    for (int i = 0; i < nPolls; ++i) {
        host.Send(Bytes{kPoll});
        ASSERT_TRUE(host.Take().empty()) << "poll " << i + 1 << " answered before the Reset";
    }
    host.Send(Bytes{kPoll});
    EXPECT_EQ(host.TakeBytes(), Bytes{kAnswer});
    // The answered poll is included in the count.
    EXPECT_EQ(host.Model().PollsSeen(), nPolls + 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, BaseModelResetAfterPolls, ::testing::Values(0, 1, 3, 12));

TEST(BaseModelReset, WithoutItPollsAreNeverAnswered)
{
    // Default settings never press Reset, so even 100 polls get no answer.
    CHost host;
    for (int i = 0; i < 100; ++i)
        host.Send(Bytes{kPoll});
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(host.Model().PollsSeen(), 100);
}

TEST(BaseModelReset, ResetAfterPollsCountsAgainForTheNextUpdate)
{
    CBaseSettings settings;
    settings.nResetAfterPolls = 2;
    CHost host(settings);
    // The third poll is the first answered, since two polls came before the automatic Reset.
    host.Send(Bytes{kPoll, kPoll, kPoll});
    ASSERT_EQ(host.TakeBytes(), Bytes{kAnswer});
    host.Send(kEntryCode);
    // The greeting is discarded; only the update's end matters here.
    host.Take();
    // The end marker comes straight after the entry code with no pages, and the test still expects
    // the update to complete.
    host.SendEndMarker();
    ASSERT_TRUE(host.Model().UpdateCompleted());

    // After the update the poll count starts over: two more polls are needed before the next
    // answer.
    host.Send(Bytes{kPoll, kPoll});
    EXPECT_TRUE(host.Take().empty());
    host.Send(Bytes{kPoll});
    EXPECT_EQ(host.TakeBytes(), Bytes{kAnswer});
}

// ---------------------------------------------------------------------------

struct CEntryCase {
    const char* pName;
    // Bytes sent after the poll answer. Only some cases end with the whole entry code.
    std::string strBytes;  // what the host sends after the Base answered the poll
    bool bAnswered;
};

class BaseModelEntryCode : public ::testing::TestWithParam<CEntryCase> {};

TEST_P(BaseModelEntryCode, OnlyTheWholeCodeWakesTheBootLoader)
{
    const CEntryCase& c = GetParam();
    CHost host;
    host.Model().PressReset();
    host.Send(Bytes{kPoll});
    ASSERT_EQ(host.TakeBytes(), Bytes{kAnswer});
    host.Send(c.strBytes);
    EXPECT_EQ(host.TakeBytes(), c.bAnswered ? ToBytes("OD-BASE-2.30\r!") : Bytes{});
    EXPECT_EQ(host.Logged("entry code received"), c.bAnswered);
}

// In AfterPartialCode, the abandoned prefix must not keep the full code that follows from
// matching. The NUL in AfterNoise needs an explicit length. ByteInserted splits the literal
// because "\xC0482" would be read as one longer escape.
INSTANTIATE_TEST_SUITE_P(Codes, BaseModelEntryCode,
                         ::testing::Values(CEntryCase{"Exact", kEntryCode, true},
                                           CEntryCase{"AfterStrayPolls", "\xC0\xC0\xC0" + kEntryCode, true},
                                           CEntryCase{"AfterPartialCode", "!$#-QX-NO" + kEntryCode, true},
                                           CEntryCase{"AfterNoise", std::string("\x00\xFF!!", 4) + kEntryCode, true},
                                           CEntryCase{"OneCharacterWrong", "!$#-QX-NODE-482-7.16", false},
                                           CEntryCase{"LastCharacterMissing", "!$#-QX-NODE-482-7.1", false},
                                           CEntryCase{"ByteInserted",
                                                      "!$#-QX-NODE-\xC0"
                                                      "482-7.15",
                                                      false},
                                           CEntryCase{"LowerCase", "!$#-qx-node-482-7.15", false}),
                         CCaseName());

// Polls arriving while the model waits for the code are still counted: 1 before plus 2 inside the
// string makes 3.
TEST(BaseModelEntryCode, StrayPollsBeforeItCountAsPolls)
{
    CHost host;
    host.Model().PressReset();
    host.Send(Bytes{kPoll});
    host.Send("\xC0\xC0" + kEntryCode);
    EXPECT_EQ(host.Model().PollsSeen(), 3);
}

// ---------------------------------------------------------------------------

struct CLineClosedCase {
    const char* pName;
    std::function<void(CHost&)> reach;  // brings the Base into the state
};

class BaseModelLineClosed : public ::testing::TestWithParam<CLineClosedCase> {};

TEST_P(BaseModelLineClosed, ReturnsToTheApplicationAndAFreshUpdateWorks)
{
    CBaseSettings settings;
    // Page 5 is chosen so the HangUpRequested case can reach the hang-up after five good pages.
    // The 50 ms version delay keeps the greeting pending in VersionStillDue.
    settings.nHangUpPage = 5;
    settings.nVersionDelayMs = 50;
    CHost host(settings);
    GetParam().reach(host);

    host.Model().LineClosed();
    // Take() returns outputs not yet due. An empty result therefore shows that LineClosed dropped
    // them, rather than that they were still waiting.
    EXPECT_TRUE(host.Take().empty()) << "output still due for the closed line is dropped";
    EXPECT_FALSE(host.Model().HangUpRequested());
    host.Send(Bytes{kPoll});
    EXPECT_TRUE(host.Take().empty()) << "the application must not answer until the next Reset";

    host.Model().PressReset();
    host.Send(Bytes{kPoll});
    ASSERT_EQ(host.TakeBytes(), Bytes{kAnswer});
    host.Send(kEntryCode);
    ASSERT_EQ(host.TakeBytes(), ToBytes("OD-BASE-2.30\r!"));
    host.SendPage(0);
    // The earlier pages are forgotten, so page 0 is accepted again.
    EXPECT_EQ(host.TakeBytes(), Bytes{'!'}) << "page numbering starts again at 0";
    EXPECT_EQ(host.Model().Image(), Pages(1)) << "pages of the broken-off update are dropped";
}

// InTheMiddleOfAFrame sends page number 2 plus two data bytes, leaving a frame unfinished.
// HangUpRequested sends pages 0 to 4 cleanly, then page 5, which raises the request.
INSTANTIATE_TEST_SUITE_P(States, BaseModelLineClosed,
                         ::testing::Values(CLineClosedCase{"ResetPressed",
                                                           [](CHost& host) { host.Model().PressReset(); }},
                                           CLineClosedCase{"WaitingForEntryCode",
                                                           [](CHost& host) {
                                                               host.Model().PressReset();
                                                               host.Send(Bytes{kPoll});
                                                               host.Send("!$#-QX");
                                                           }},
                                           CLineClosedCase{"VersionStillDue",
                                                           [](CHost& host) {
                                                               host.Model().PressReset();
                                                               host.Send(Bytes{kPoll});
                                                               host.Take();
                                                               host.Send(kEntryCode);
                                                           }},
                                           CLineClosedCase{"InTheMiddleOfAFrame",
                                                           [](CHost& host) {
                                                               host.EnterBootLoader();
                                                               host.SendPage(0);
                                                               host.SendPage(1);
                                                               host.Take();
                                                               host.Send(Bytes{0x00, 0x02, 0x11, 0x22});
                                                           }},
                                           CLineClosedCase{"HangUpRequested",
                                                           [](CHost& host) {
                                                               host.EnterBootLoader();
                                                               for (int i = 0; i < 5; ++i)
                                                                   host.SendPage(i);
                                                               host.Take();
                                                               host.SendPage(5);
                                                               ASSERT_TRUE(host.Model().HangUpRequested());
                                                           }}),
                         CCaseName());

// ---------------------------------------------------------------------------

struct CPauseCase {
    const char* pName;
    // Added to every reply's due time, and taken off the recorded gap after the checksum.
    uint32_t nReplyDelayMs;
    // Per frame: gap after the number, after the data, and after the
    // checksum before the next frame (the last one before the end marker).
    std::vector<uint64_t> afterNumberUs;
    std::vector<uint64_t> afterDataUs;
    // What the host waits after each checksum; the last entry is the gap before the end marker.
    std::vector<uint64_t> afterChecksumSentUs;
    // The expected record: the host's wait minus the reply delay, never below zero. For example,
    // 100,700 - 100,000 = 700, while 60,000 - 100,000 is recorded as 0.
    std::vector<uint64_t> afterChecksumRecordedUs;
};

class BaseModelPauses : public ::testing::TestWithParam<CPauseCase> {};

TEST_P(BaseModelPauses, AreRecordedPerFrame)
{
    const CPauseCase& c = GetParam();
    CBaseSettings settings;
    settings.nReplyDelayMs = c.nReplyDelayMs;
    CHost host(settings);
    host.EnterBootLoader();

    // Frames are sent by hand, not with SendFrame, so each pause can be set per frame and extra
    // gaps placed where they must be ignored.
    for (size_t nFrame = 0; nFrame < c.afterNumberUs.size(); ++nFrame) {
        const Bytes data = TestPage(static_cast<int>(nFrame));
        host.Send(Bytes{0x00});
        host.Wait(1 * kMsUs);  // between the two number bytes: not a pause of interest
        host.Send(Bytes{static_cast<uint8_t>(nFrame)});
        host.Wait(c.afterNumberUs[nFrame]);
        host.Send(Bytes(data.begin(), data.begin() + 100));
        host.Wait(3 * kMsUs);  // a gap inside the data is not counted either
        host.Send(Bytes(data.begin() + 100, data.end()));
        host.Wait(c.afterDataUs[nFrame]);
        host.Send(Bytes{Checksum(data)});
        // The reply is taken right after the checksum, even with a delay. Take() returns outputs
        // that are due later too, stamped with their due time.
        ASSERT_EQ(host.TakeBytes(), Bytes{'!'});
        host.Wait(c.afterChecksumSentUs[nFrame]);
    }
    host.SendEndMarker();

    // The recorded pauses must match the host's gaps exactly. The 1 ms and 3 ms gaps inside the
    // number and the data leave no trace.
    const CPauseStats& pauses = host.Model().Pauses();
    EXPECT_EQ(pauses.afterNumberUs, c.afterNumberUs);
    EXPECT_EQ(pauses.afterDataUs, c.afterDataUs);
    EXPECT_EQ(pauses.afterChecksumUs, c.afterChecksumRecordedUs);
}

// The first frame of ImmediateReply shows the unchanged case: 20,000 after the number, 10,000
// after the data, 20,300 after the checksum.
INSTANTIATE_TEST_SUITE_P(
    Frames, BaseModelPauses,
    ::testing::Values(
        CPauseCase{"ImmediateReply", 0, {20'000, 20'950}, {10'000, 11'200}, {20'300, 24'000}, {20'300, 24'000}},
        // The reply delay is taken off: what is left is the host's own time.
        CPauseCase{"DelayedReply", 100, {20'100, 20'000}, {10'050, 10'000}, {100'700, 130'000}, {700, 30'000}},
        CPauseCase{"NextFrameBeforeTheReplyWasDue", 100, {20'000}, {10'000}, {60'000}, {0}}),
    CCaseName());

}  // namespace
