// The update's start and its boot-loader dialogue against the Base's model
// behind a real serial line, in virtual time: every byte takes ten bits at
// the speed the host applied, and the Base's replies pass a USB adapter's
// latency timer. The protocol's limits are measured by the host as it waits,
// so this shows what a real wire leaves of them.
#include "NativeFiles.h"
#include "image/PageImage.h"
#include "serial/RS232.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/ScriptedSerialDevice.h"
#include "tests/support/TempDir.h"
#include "tools/base-sim/BaseModel.h"
#include "tools/base-sim/SerialWire.h"
#include "tools/base-sim/UsbAdapterBuffer.h"
#include "update/BootLoaderProtocol.h"
#include "update/DeviceCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The model on the far side of a scripted line. The host's bytes go over
// the line at the speed it applied last, one after another; the Base's
// replies come back the same way and wait in the adapter for its timer.
// Everything the Base will send is known when the host's byte reaches it,
// so it is put on the scripted line at once, at the time it reaches the host.
class CBaseBehindAWire {
public:
    CBaseBehindAWire(CScriptedLine& line, CBaseSettings settings, uint32_t nTimerMs)
        : m_line(line), m_model(std::move(settings)), m_nTimerMs(nTimerMs)
    {
        m_model.SetLog([this](const std::string& strLine) { m_log.push_back(strLine); });
        line.onWrite = [this](const uint8_t* data, size_t n, uint64_t nowUs) { OnWrite(data, n, nowUs); };
    }

    const CBaseModel& Model() const { return m_model; }
    const std::vector<std::string>& Log() const { return m_log; }

    // When each of the Base's replies of one byte ('!', '@') reached the host.
    const std::vector<uint64_t>& ReplyTimesUs() const { return m_replyTimesUs; }

private:
    void OnWrite(const uint8_t* data, size_t n, uint64_t nowUs)
    {
        const uint32_t nBaud = m_line.appliedStates.empty() ? 0 : m_line.appliedStates.back().BaudRate;
        for (size_t i = 0; i < n; ++i) {
            const CSerialWire::CSpan span = m_toBase.Carry(nowUs, nBaud);
            m_model.ReceiveFromLine({data[i], nBaud, span.nStartUs, span.nEndUs});
        }
        for (const CTimedOutput& output : m_model.TakeOutputs())
            for (uint8_t byte : output.bytes)
                m_adapter.Arrive(byte, m_toHost.Carry(output.nDueUs, nBaud).nEndUs, m_nTimerMs);
        for (const CUsbAdapterBuffer::CBatch& batch : m_adapter.TakeDue(CUsbAdapterBuffer::NONE)) {
            m_line.DeliverAtUs(batch.nPassUs, batch.bytes);
            if (batch.bytes == std::vector<uint8_t>{'!'} || batch.bytes == std::vector<uint8_t>{'@'})
                m_replyTimesUs.push_back(batch.nPassUs);
        }
    }

    CScriptedLine& m_line;
    CBaseModel m_model;
    uint32_t m_nTimerMs;
    CSerialWire m_toBase;
    CSerialWire m_toHost;
    CUsbAdapterBuffer m_adapter;
    std::vector<std::string> m_log;
    std::vector<uint64_t> m_replyTimesUs;
};

class WireTiming : public ::testing::Test {
protected:
    WireTiming() : port(std::make_unique<CScriptedSerialDevice>(clock, line), ports) {}

    // The update from the open at nOpenBaud to the end of the dialogue, on
    // an image of nPages pages; none when no poll is answered in four ticks.
    std::optional<EBootLoaderEnding> Update(int nPages, uint32_t nOpenBaud = 9600)
    {
        dir.Write(PAGE_IMAGE_NAME, std::vector<uint8_t>(static_cast<size_t>(nPages) * 256, 0x5A));
        EXPECT_TRUE(port.Open(3, static_cast<int>(nOpenBaud), 'N', 8, 1));
        CDeviceLink link{port, clock};
        EXPECT_TRUE(SendWakeCommands(link));
        EXPECT_TRUE(SendCommandZ(link));
        EPollResult poll = EPollResult::NoAnswer;
        for (int nTick = 0; nTick < 4 && poll == EPollResult::NoAnswer; ++nTick) {
            poll = PollForBootLoader(port);
            if (poll == EPollResult::NoAnswer)
                DelayMs(clock, POLL_PERIOD_MS);
        }
        if (poll != EPollResult::Answered)
            return std::nullopt;
        const auto image = files.OpenExclusive(PageImagePath(dir.Path()), false, true);
        return RunBootLoaderProtocol(link, image.get(), notices);
    }

    // How long the host waited for each page's reply: from the end of its
    // pause after the checksum, when its wait begins, to the reply.
    std::vector<double> PageReplyWaitsMs(const CBaseBehindAWire& base) const
    {
        std::vector<uint64_t> checksumsUs;
        for (size_t i = 1; i < line->writes.size(); ++i)
            if (line->writes[i - 1].bytes.size() == 256 && line->writes[i].bytes.size() == 1)
                checksumsUs.push_back(line->writes[i].nAtUs);
        std::vector<double> waits;
        for (size_t i = 0; i < checksumsUs.size() && i < base.ReplyTimesUs().size(); ++i)
            waits.push_back(static_cast<double>(base.ReplyTimesUs()[i] - (checksumsUs[i] + AFTER_CHECKSUM_MS * 1000))
                            / 1000.0);
        return waits;
    }

    struct CNoNotices : IBootLoaderNotices {
        void OnVersion(const std::string&) override {}
        void OnPage(int, int) override {}
    };

    CVirtualClock clock;
    std::shared_ptr<CScriptedLine> line = std::make_shared<CScriptedLine>();
    CFixedPorts ports = EveryComPort();
    CRS232 port;
    CNativeFileSystem files;
    CTestDir dir;
    CNoNotices notices;
};

std::ptrdiff_t Count(const std::vector<std::string>& log, const std::string& strPart)
{
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& strLine) { return strLine.find(strPart) != std::string::npos; });
}

TEST_F(WireTiming, ARealisticPageAt38400WithA16MsTimerStaysWellInsideTheReplyLimit)
{
    CBaseSettings settings;
    settings.nResetAfterPolls = 1;
    settings.nProgramMs = 20;
    CBaseBehindAWire base(*line, settings, 16);

    ASSERT_EQ(Update(8), EBootLoaderEnding::E8_Completed);

    EXPECT_EQ(Count(base.Log(), "start command U9 at 9600 baud"), 1);
    EXPECT_EQ(Count(base.Log(), "start command U9 at 19200 baud"), 1);
    EXPECT_EQ(Count(base.Log(), "start command Z at 38400 baud"), 1);
    EXPECT_EQ(base.Model().GarbageBytes(), 0);
    EXPECT_EQ(base.Model().Pauses().wireUs, std::vector<uint64_t>(8, 67'448)) << "259 bytes at 38400 baud";

    // The host's pauses after the data and the checksum pass while the data
    // is still on the line: its wait begins 30 ms after it wrote the data,
    // which then has 37.19 ms to go with the checksum and the reply; then
    // 20 ms of programming and up to 16 ms in the adapter.
    const std::vector<double> waits = PageReplyWaitsMs(base);
    ASSERT_EQ(waits.size(), 8u);
    for (double dWaitMs : waits) {
        EXPECT_GE(dWaitMs, 57.18);
        EXPECT_LE(dWaitMs, 57.19 + 16.0);
    }
    EXPECT_LT(*std::max_element(waits.begin(), waits.end()), PAGE_REPLY_LIMIT_MS / 10.0) << "well inside the limit";
}

TEST_F(WireTiming, AStartAtTheWrongSpeedLeavesTheBaseDeafToTheUpdate)
{
    CBaseSettings settings;
    settings.nResetAfterPolls = 1;
    CBaseBehindAWire base(*line, settings, 16);

    EXPECT_EQ(Update(1, 19200), std::nullopt) << "no poll is ever answered";
    EXPECT_EQ(Count(base.Log(), "start command"), 0);
    EXPECT_EQ(base.Model().GarbageBytes(), 5 + 5 + 4 + 4) << "both U9, Z and four polls";
}

// ---------------------------------------------------------------------------

struct CLimitCase {
    const char* pName;
    uint32_t nVersionDelayMs;
    uint32_t nProgramMs;
    EBootLoaderEnding ending;
};

std::ostream& operator<<(std::ostream& out, const CLimitCase& c)
{
    return out << c.pName;
}

class WireLimits : public WireTiming, public ::testing::WithParamInterface<CLimitCase> {};

TEST_P(WireLimits, AreMeasuredFromTheEndOfTheHostsPauseOverTheWholeReply)
{
    const CLimitCase& c = GetParam();
    CBaseSettings settings;
    settings.nResetAfterPolls = 1;
    settings.nVersionDelayMs = c.nVersionDelayMs;
    settings.nProgramMs = c.nProgramMs;
    CBaseBehindAWire base(*line, settings, 0);  // no adapter: the line alone

    EXPECT_EQ(Update(1), c.ending);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, WireLimits,
                         ::testing::Values(
                             // The host starts its 3000 ms 20 ms after writing the entry code,
                             // which reaches the Base 5.21 ms after it was written; the version
                             // (12 characters and CR) then takes 3.39 ms. The CR comes
                             // (version delay - 11.41 ms) after the start of the wait.
                             CLimitCase{"VersionReplyEndsJustInside", 3009, 0, EBootLoaderEnding::E8_Completed},
                             // Its first character is still inside the limit, its CR is not.
                             CLimitCase{"VersionReplyEndsJustOutside", 3014, 0, EBootLoaderEnding::E1_NoVersionReply},
                             // A page's reply comes (37.19 ms + programming) after the start of
                             // the wait (see above).
                             CLimitCase{"PageProgrammedJustInside", 0, 2960, EBootLoaderEnding::E8_Completed},
                             CLimitCase{"PageProgrammedJustOutside", 0, 2965, EBootLoaderEnding::E6_NoPageReply}),
                         [](const auto& testCase) { return std::string(testCase.param.pName); });

}  // namespace
