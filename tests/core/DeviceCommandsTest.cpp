// Pauses on the tick counter, the wake commands and the poll tick.
#include "update/DeviceCommands.h"
#include "serial/RS232.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/ScriptedSerialDevice.h"

#include <gtest/gtest.h>

namespace {

// Start value of the virtual tick counter and the pause length; starts near 0xFFFFFFFF make the
// 32-bit millisecond counter wrap during the pause.
struct CDelayCase {
    uint32_t dwStartTick;
    uint32_t nMs;
};

class DelayTest : public ::testing::TestWithParam<CDelayCase> {};

// With a start of 0xFFFFFFF0 and 20 ms the counter wraps to 0 after 16 ms and ends at 4, so the
// pause must measure elapsed ticks with unsigned subtraction for its end to come after exactly 20
// ms.
TEST_P(DelayTest, PauseLastsItsTimeAlsoAcrossTheWrap)
{
    CVirtualClock clock(GetParam().dwStartTick);
    DelayMs(clock, GetParam().nMs);
    EXPECT_EQ(clock.NowMs(), GetParam().nMs);
}

INSTANTIATE_TEST_SUITE_P(Wraps, DelayTest,
                         ::testing::Values(CDelayCase{0, 20}, CDelayCase{0xFFFFFFFFu, 20}, CDelayCase{0xFFFFFFF0u, 20},
                                           CDelayCase{0xFFFFFFF0u, 0}, CDelayCase{0xFFFFFF00u, 1000}));

// A zero pause must not call Sleep at all.
TEST(DelayTest, ZeroReturnsWithoutSleeping)
{
    CVirtualClock clock;
    DelayMs(clock, 0);
    EXPECT_EQ(clock.SleepCalls(), 0u);
}

// A clock whose sleeps end early, as a signal would cut them short: the
// pause goes on sleeping until its full time has passed.
class ShortSleepClock : public CVirtualClock {
public:
    // A first request of 250 ms advances only 83, the remaining 167 advances 55, and so on, until
    // requests of 3 ms or less run in full.
    void Sleep(uint32_t ms) override { CVirtualClock::Sleep(ms > 3 ? ms / 3 : ms); }
};

TEST(DelayTest, ShortenedSleepsNeverEndThePauseEarly)
{
    ShortSleepClock clock;
    DelayMs(clock, 250);
    EXPECT_EQ(clock.NowMs(), 250u);
}

class DeviceCommandsTest : public ::testing::Test {
protected:
    // ports is declared before port, so it is already built when port's constructor takes it, and
    // link comes after port; the port is opened on number 5 at 9600 baud, 8N1, before each test.
    DeviceCommandsTest()
        : line(std::make_shared<CScriptedLine>()), port(std::make_unique<CScriptedSerialDevice>(clock, line), ports)
    {
        port.Open(5, 9600, 'N', 8, 1);
    }

    CVirtualClock clock;
    std::shared_ptr<CScriptedLine> line;
    CFixedPorts ports = EveryComPort();
    CRS232 port;
    CDeviceLink link{port, clock};
};

TEST_F(DeviceCommandsTest, WakeSendsU9AtTwoSpeedsAndSettlesAt38400)
{
    std::vector<uint32_t> bauds;
    // Records the line speed in force at each write.
    line->onWrite = [&](const uint8_t*, size_t, uint64_t) { bauds.push_back(line->appliedStates.back().BaudRate); };

    SendWakeCommands(link);

    ASSERT_EQ(line->writes.size(), 2u);
    EXPECT_EQ(line->writes[0].bytes, (std::vector<uint8_t>{0x1B, '$', ':', 'U', '9'}));
    EXPECT_EQ(line->writes[1].bytes, line->writes[0].bytes);
    EXPECT_EQ(bauds, (std::vector<uint32_t>{9600, 19200}));
    // The two writes are 30 ms apart, and the whole wake takes 90 ms of virtual time, ending at
    // 38400 baud.
    EXPECT_EQ(line->writes[1].nAtUs - line->writes[0].nAtUs, 30000u);
    EXPECT_EQ(line->appliedStates.back().BaudRate, 38400u);
    EXPECT_EQ(clock.NowMs(), 90u);
}

TEST_F(DeviceCommandsTest, CommandZIsFollowedByTwoHundredFiftyMilliseconds)
{
    SendCommandZ(link);
    EXPECT_EQ(line->AllWritten(), (std::vector<uint8_t>{0x1B, '#', ':', 'Z'}));
    EXPECT_EQ(clock.NowMs(), 250u);
}

TEST_F(DeviceCommandsTest, PollDiscardsNoiseFindsTheAnswerAndStillPolls)
{
    // The bytes before 0xD0 are dropped as noise, and the byte after it stays unread.
    line->DeliverAtMs(0, std::vector<uint8_t>{0x00, 0x55, 0xC0, 0xD0, '!'});
    EXPECT_EQ(PollForBootLoader(port), EPollResult::Answered);
    EXPECT_EQ(line->AllWritten(), std::vector<uint8_t>{0xC0});
    EXPECT_EQ(port.BytesWaiting(), 1u) << "what follows the answer stays for the transfer";
}

TEST_F(DeviceCommandsTest, PollWithoutAnswerSendsOnePollByte)
{
    line->DeliverAtMs(0, std::vector<uint8_t>{0x11, 0x22});
    EXPECT_EQ(PollForBootLoader(port), EPollResult::NoAnswer);
    EXPECT_EQ(port.BytesWaiting(), 0u);
    EXPECT_EQ(line->AllWritten(), std::vector<uint8_t>{0xC0});
}

TEST_F(DeviceCommandsTest, FailedReadEndsTheLookButNotThePoll)
{
    line->DeliverAtMs(0, std::vector<uint8_t>{0xD0});
    // One failed read ends this tick's look with 0xD0 still queued, so the next poll finds it.
    line->nReadFailures = 1;
    EXPECT_EQ(PollForBootLoader(port), EPollResult::NoAnswer);
    EXPECT_EQ(line->AllWritten(), std::vector<uint8_t>{0xC0});
    EXPECT_EQ(PollForBootLoader(port), EPollResult::Answered) << "the next tick finds it";
}

TEST_F(DeviceCommandsTest, PollThatCannotBeWrittenReportsThePortLost)
{
    line->DeliverAtMs(0, std::vector<uint8_t>{0xD0});
    // A hung-up line makes the poll write fail.
    line->bHungUp = true;
    EXPECT_EQ(PollForBootLoader(port), EPollResult::PortLost);
}

// A command the driver does not take means the port is gone: the start stops
// there and sends nothing after it.
TEST_F(DeviceCommandsTest, WakeAndZReportACommandThatCannotBeWritten)
{
    // nWritesBeforeFailure lets that many writes through: 0 fails the first wake command and 1 the
    // second, and no write is made after the failure; -1 lets every write pass.
    for (int nGoing = 0; nGoing < 2; ++nGoing) {
        line->writes.clear();
        line->nWritesBeforeFailure = nGoing;
        EXPECT_FALSE(SendWakeCommands(link)) << nGoing;
        EXPECT_EQ(line->writes.size(), static_cast<size_t>(nGoing));
    }
    line->nWritesBeforeFailure = 0;
    EXPECT_FALSE(SendCommandZ(link));
    line->nWritesBeforeFailure = -1;
    EXPECT_TRUE(SendWakeCommands(link));
    EXPECT_TRUE(SendCommandZ(link));
}

}  // namespace
