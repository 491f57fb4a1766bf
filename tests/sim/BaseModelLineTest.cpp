// The simulated Base's model on a serial line, in virtual time: the speed
// each byte came at against the speed the Base listens at, garbage, the
// programming time of a page and each frame's time on the wire.
#include "tools/base-sim/BaseModel.h"
#include "tools/base-sim/SerialWire.h"

#include "tests/sim/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kMsUs = 1000;
constexpr uint8_t kPoll = 0xC0;
constexpr uint8_t kAnswer = 0xD0;
const std::string kEntryCode = "!$#-QX-NODE-482-7.15";
const std::string kU9 = "\x1B$:U9";
const std::string kZ = "\x1B#:Z";

using Bytes = std::vector<uint8_t>;

Bytes TestPage()
{
    Bytes page(256);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7 + 3);
    return page;
}

uint8_t Checksum(const Bytes& page)
{
    unsigned nSum = 0;
    for (uint8_t b : page)
        nSum += b;
    return static_cast<uint8_t>(nSum);
}

// A host on a serial line to the model: what it writes goes over the line
// at the speed it has set, in virtual time.
class CLineHost {
public:
    explicit CLineHost(CBaseSettings settings = {}) : m_model(std::move(settings))
    {
        m_model.SetLog([this](const std::string& strLine) { m_log.push_back(strLine); });
    }

    CBaseModel& Model() { return m_model; }
    uint64_t Now() const { return m_nowUs; }
    void Wait(uint64_t nUs) { m_nowUs += nUs; }
    void SetSpeed(uint32_t nBaud) { m_nBaud = nBaud; }

    void Write(const Bytes& bytes)
    {
        for (uint8_t b : bytes) {
            const CSerialWire::CSpan span = m_wire.Carry(m_nowUs, m_nBaud);
            m_model.ReceiveFromLine({b, m_nBaud, span.nStartUs, span.nEndUs});
        }
    }
    void Write(const std::string& str) { Write(Bytes(str.begin(), str.end())); }
    uint64_t LineFreeUs() const { return m_wire.StartUs(0); }

    Bytes TakeBytes()
    {
        Bytes all;
        for (const CTimedOutput& output : m_model.TakeOutputs())
            all.insert(all.end(), output.bytes.begin(), output.bytes.end());
        return all;
    }

    // The start as the update makes it: U9 at 9600, U9 at 19200, Z at
    // 38400, each with the pauses after it.
    void StartCommands()
    {
        SetSpeed(9600);
        Write(kU9);
        Wait(30 * kMsUs);
        SetSpeed(19200);
        Write(kU9);
        Wait(30 * kMsUs);
        SetSpeed(38400);
        Wait(30 * kMsUs);
        Write(kZ);
        Wait(250 * kMsUs);
    }

    // Reset, poll, entry code at 38400: the boot loader waits for pages.
    void EnterBootLoader()
    {
        SetSpeed(38400);
        m_model.PressReset();
        Write(Bytes{kPoll});
        ASSERT_EQ(TakeBytes(), Bytes{kAnswer});
        Wait(100 * kMsUs);
        Write(kEntryCode);
        ASSERT_EQ(TakeBytes(), Bytes({'O', 'D', '-', 'B', 'A', 'S', 'E', '-', '2', '.', '3', '0', '\r', '!'}));
        Wait(20 * kMsUs);
    }

    // One frame as the host writes it: the number, 20 ms, the data, 10 ms,
    // the checksum; the pauses run from the writes, not from the line.
    void WriteFrame(int nPage, const Bytes& data, uint8_t nChecksum, uint64_t nAfterDataUs = 10 * kMsUs)
    {
        Write(Bytes{static_cast<uint8_t>(nPage >> 8)});
        Write(Bytes{static_cast<uint8_t>(nPage)});
        Wait(20 * kMsUs);
        Write(data);
        Wait(nAfterDataUs);
        Write(Bytes{nChecksum});
    }

    long CountLogged(const std::string& strPart) const
    {
        return std::count_if(m_log.begin(), m_log.end(),
                             [&](const std::string& strLine) { return strLine.find(strPart) != std::string::npos; });
    }
    const std::vector<std::string>& Log() const { return m_log; }

private:
    CBaseModel m_model;
    CSerialWire m_wire;
    uint32_t m_nBaud = 9600;
    uint64_t m_nowUs = 2'000'000;
    std::vector<std::string> m_log;
};

// ---------------------------------------------------------------------------

struct CStartCase {
    const char* pName;
    std::vector<std::pair<uint32_t, std::string>> sends;  // speed, bytes
    // What the Base made of them, in order: "U9@9600" a command understood
    // at that speed, "garbage@19200" a byte of garbage sent at that speed.
    std::vector<std::string> heard;
    uint32_t nListeningBaud;
    bool bPollAnswered;  // a poll at 38400 after a Reset
};

class BaseModelStartSpeeds : public ::testing::TestWithParam<CStartCase> {};

TEST_P(BaseModelStartSpeeds, EachCommandIsHeardOnlyAtTheSpeedTheBaseListensAt)
{
    const CStartCase& c = GetParam();
    CBaseSettings settings;
    settings.nResetAfterPolls = 0;
    CLineHost host(settings);
    for (const auto& [nBaud, strBytes] : c.sends) {
        host.SetSpeed(nBaud);
        host.Write(strBytes);
        host.Wait(30 * kMsUs);
    }
    std::vector<std::string> heard;
    for (const std::string& strLine : host.Log()) {
        if (strLine.rfind("garbage: a byte at ", 0) == 0)
            heard.push_back("garbage@" + strLine.substr(19, strLine.find(' ', 19) - 19));
        for (const char* pName : {"U9", "Z"}) {
            const std::string strHead = std::string("start command ") + pName + " at ";
            if (strLine.rfind(strHead, 0) == 0)
                heard.push_back(
                    pName + ("@" + strLine.substr(strHead.size(), strLine.find(' ', strHead.size()) - strHead.size())));
        }
    }
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(host.Model().ListeningBaud(), c.nListeningBaud);
    EXPECT_EQ(host.Model().GarbageBytes(), std::count_if(c.heard.begin(), c.heard.end(), [](const std::string& s) {
                  return s.rfind("garbage", 0) == 0;
              }));

    // The update polls at 38400; with Reset pressed after 0 polls only a
    // poll the Base heard is answered.
    host.SetSpeed(38400);
    host.Write(Bytes{kPoll});
    EXPECT_EQ(host.TakeBytes(), c.bPollAnswered ? Bytes{kAnswer} : Bytes{});
}

const std::vector<std::string> kFiveGarbageAt19200(5, "garbage@19200");

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(Sequences, BaseModelStartSpeeds,
                         ::testing::Values(CStartCase{"AsTheUpdateSendsThem",
                                                      {{9600, kU9}, {19200, kU9}, {38400, kZ}},
                                                      {"U9@9600", "U9@19200", "Z@38400"},
                                                      38400,
                                                      true},
                                           // The deliberate fault: the first U9 at 19200. The Base stays at
                                           // 9600, so everything after it is garbage too, the polls included.
                                           CStartCase{"FirstU9At19200",
                                                      {{19200, kU9}, {19200, kU9}, {38400, kZ}},
                                                      Join({kFiveGarbageAt19200, kFiveGarbageAt19200,
                                                            std::vector<std::string>(4, "garbage@38400")}),
                                                      9600,
                                                      false},
                                           // The Base listens at 19200 after the first U9: the second at 9600,
                                           // and then Z at 38400, are lost.
                                           CStartCase{"SecondU9Still9600",
                                                      {{9600, kU9}, {9600, kU9}, {38400, kZ}},
                                                      Join({{"U9@9600"},
                                                            std::vector<std::string>(5, "garbage@9600"),
                                                            std::vector<std::string>(4, "garbage@38400")}),
                                                      19200,
                                                      false},
                                           // The speed changed in the middle of the command: its tail is
                                           // garbage and the command is not heard, although its head was.
                                           CStartCase{"SpeedChangedInTheCommand",
                                                      {{9600, "\x1B$:"}, {19200, "U9"}},
                                                      {"garbage@19200", "garbage@19200"},
                                                      9600,
                                                      false},
                                           CStartCase{"UnderstoodAgainAfterGarbage",
                                                      {{14400, kU9}, {9600, kU9}, {19200, kU9}, {38400, kZ}},
                                                      Join({std::vector<std::string>(5, "garbage@14400"),
                                                            {"U9@9600", "U9@19200", "Z@38400"}}),
                                                      38400,
                                                      true}),
                         CCaseName());

TEST(BaseModelOnALine, ResetStartsTheBootLoaderAt38400WhateverTheStartCommandsDid)
{
    CLineHost host;
    host.SetSpeed(38400);
    host.Write(kU9);
    ASSERT_EQ(host.Model().ListeningBaud(), 9600u);
    host.Model().PressReset();
    EXPECT_EQ(host.Model().ListeningBaud(), 38400u);
    host.Write(Bytes{kPoll});
    EXPECT_EQ(host.TakeBytes(), Bytes{kAnswer});
}

TEST(BaseModelOnALine, AfterTheEndMarkerTheApplicationListensAt9600Again)
{
    CLineHost host;
    host.StartCommands();
    host.EnterBootLoader();
    host.WriteFrame(0, TestPage(), Checksum(TestPage()));
    ASSERT_EQ(host.TakeBytes(), Bytes{'!'});
    host.Wait(100 * kMsUs);
    host.Write(Bytes{0xFF, 0xFF});
    ASSERT_TRUE(host.Model().UpdateCompleted());
    EXPECT_EQ(host.Model().ListeningBaud(), 9600u);
    EXPECT_EQ(host.Model().GarbageBytes(), 0);
}

TEST(BaseModelOnALine, GarbageInAFrameIsAnsweredResendAndTheFrameIsNotStored)
{
    CLineHost host;
    host.StartCommands();
    host.EnterBootLoader();
    const Bytes page = TestPage();
    host.Write(Bytes{0x00, 0x00});
    host.Wait(20 * kMsUs);
    host.Write(Bytes(page.begin(), page.begin() + 100));
    host.SetSpeed(19200);  // a glitch: one byte at the wrong speed
    host.Write(Bytes{page[100]});
    host.SetSpeed(38400);
    host.Write(Bytes(page.begin() + 101, page.end()));
    host.Wait(10 * kMsUs);
    host.Write(Bytes{Checksum(page)});
    EXPECT_EQ(host.TakeBytes(), Bytes{'@'});
    EXPECT_TRUE(host.Model().Image().empty());
    EXPECT_EQ(host.CountLogged("page 0 rejected: garbage on the line"), 1);

    host.Wait(100 * kMsUs);
    host.WriteFrame(0, page, Checksum(page));
    EXPECT_EQ(host.TakeBytes(), Bytes{'!'});
    EXPECT_EQ(host.Model().Image(), page);
}

TEST(BaseModelOnALine, AnEndMarkerAtTheWrongSpeedDoesNotEndTheUpdate)
{
    CLineHost host;
    host.StartCommands();
    host.EnterBootLoader();
    host.SetSpeed(9600);
    host.Write(Bytes{0xFF, 0xFF});
    EXPECT_FALSE(host.Model().UpdateCompleted());
    EXPECT_EQ(host.Model().GarbageBytes(), 2);
}

// ---------------------------------------------------------------------------

struct CProgramCase {
    const char* pName;
    uint32_t nProgramMs;
    uint32_t nReplyDelayMs;
    int nChecksumDelta;  // a wrong checksum gets '@', which needs no programming
    uint8_t nReply;
    uint64_t nReplyAfterUs;  // after the checksum's stop bit
};

class BaseModelProgramming : public ::testing::TestWithParam<CProgramCase> {};

TEST_P(BaseModelProgramming, TheAcceptedPageIsAnsweredOnceItIsProgrammed)
{
    const CProgramCase& c = GetParam();
    CBaseSettings settings;
    settings.nProgramMs = c.nProgramMs;
    settings.nReplyDelayMs = c.nReplyDelayMs;
    CLineHost host(settings);
    host.StartCommands();
    host.EnterBootLoader();
    host.WriteFrame(0, TestPage(), static_cast<uint8_t>(Checksum(TestPage()) + c.nChecksumDelta));
    const uint64_t nChecksumEndUs = host.LineFreeUs();
    const std::vector<CTimedOutput> reply = host.Model().TakeOutputs();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].bytes, Bytes{c.nReply});
    EXPECT_EQ(reply[0].nDueUs, nChecksumEndUs + c.nReplyAfterUs);

    // The gap after the checksum leaves out what the Base itself took.
    host.Wait(reply[0].nDueUs - host.Now() + 5 * kMsUs);
    host.WriteFrame(c.nChecksumDelta == 0 ? 1 : 0, TestPage(), Checksum(TestPage()));
    ASSERT_EQ(host.Model().Pauses().afterChecksumUs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(host.Model().Pauses().afterChecksumUs[0]), 5000.0 + 260.4, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Pages, BaseModelProgramming,
                         ::testing::Values(CProgramCase{"NoProgrammingTime", 0, 0, 0, '!', 0},
                                           CProgramCase{"Programmed20Ms", 20, 0, 0, '!', 20'000},
                                           CProgramCase{"ProgrammedAfterTheReplyDelay", 20, 5, 0, '!', 25'000},
                                           CProgramCase{"ResendIsNotProgrammed", 20, 0, 1, '@', 0},
                                           CProgramCase{"ResendAfterTheReplyDelayOnly", 20, 5, -1, '@', 5'000}),
                         CCaseName());

// ---------------------------------------------------------------------------

struct CFrameWireCase {
    const char* pName;
    uint64_t nAfterDataUs;  // the host's pause between writing the data and the checksum
    // Expected per frame, in us: on the wire, idle in the number, after it,
    // in the data, before the checksum.
    uint64_t nWireUs;
    uint64_t nGapInNumberUs;
    uint64_t nGapAfterNumberUs;
    uint64_t nGapInDataUs;
    uint64_t nGapBeforeChecksumUs;
};

class BaseModelFrameWire : public ::testing::TestWithParam<CFrameWireCase> {};

TEST_P(BaseModelFrameWire, IsRecordedAndLoggedAsTheBaseSawIt)
{
    const CFrameWireCase& c = GetParam();
    CLineHost host;
    host.StartCommands();
    host.EnterBootLoader();
    host.WriteFrame(0, TestPage(), Checksum(TestPage()), c.nAfterDataUs);

    const CPauseStats& pauses = host.Model().Pauses();
    ASSERT_EQ(pauses.wireUs.size(), 1u);
    EXPECT_EQ(pauses.wireUs[0], c.nWireUs);
    // Gaps between times in whole microseconds: one either way.
    EXPECT_NEAR(static_cast<double>(pauses.gapInNumberUs[0]), static_cast<double>(c.nGapInNumberUs), 1.0);
    EXPECT_NEAR(static_cast<double>(pauses.gapAfterNumberUs[0]), static_cast<double>(c.nGapAfterNumberUs), 1.0);
    EXPECT_NEAR(static_cast<double>(pauses.gapInDataUs[0]), static_cast<double>(c.nGapInDataUs), 1.0);
    EXPECT_NEAR(static_cast<double>(pauses.gapBeforeChecksumUs[0]), static_cast<double>(c.nGapBeforeChecksumUs), 1.0);
    EXPECT_EQ(host.CountLogged("page 0 frame: 259 bytes, 67.44"), 1);
}

INSTANTIATE_TEST_SUITE_P(Pauses, BaseModelFrameWire,
                         ::testing::Values(
                             // 259 bytes at 38400 baud take 67.448 ms. The number's two bytes go
                             // back to back; the data starts 20 ms after the number was written,
                             // 0.521 ms of which the number spent on the line. The data takes
                             // 66.667 ms, so the checksum written 10 ms after it waits behind it.
                             CFrameWireCase{"HostPausesHideBehindTheData", 10'000, 67'448, 0, 19'479, 0, 0},
                             // Written 80 ms after the data, the checksum finds the line idle
                             // for 80 - 66.667 ms.
                             CFrameWireCase{"ChecksumLongAfterTheData", 80'000, 67'448, 0, 19'479, 0, 13'333}),
                         CCaseName());

}  // namespace
