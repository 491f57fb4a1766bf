// A serial line's byte times and a USB adapter's latency timer, in virtual
// time: what the simulated Base's replies and the host's bytes meet on a
// real wire.
#include "tools/base-sim/SerialWire.h"
#include "tools/base-sim/UsbAdapterBuffer.h"

#include "tests/sim/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------

struct CRunCase {
    const char* pName;
    uint32_t nBaud;
    int nBytes;
    uint64_t nRunUs;  // first bit of the first byte to the stop bit of the last, 10 bits a byte
};

class SerialWireRun : public ::testing::TestWithParam<CRunCase> {};

TEST_P(SerialWireRun, BytesHandedOverTogetherGoBackToBackAtTenBitsEach)
{
    const CRunCase& c = GetParam();
    CSerialWire wire;
    const uint64_t nReadyUs = 5'000'000;
    std::vector<CSerialWire::CSpan> spans;
    for (int i = 0; i < c.nBytes; ++i)
        spans.push_back(wire.Carry(nReadyUs, c.nBaud));

    EXPECT_EQ(spans.front().nStartUs, nReadyUs) << "an idle line takes the first byte at once";
    EXPECT_EQ(spans.back().nEndUs - spans.front().nStartUs, c.nRunUs);
    for (size_t i = 1; i < spans.size(); ++i)
        ASSERT_EQ(spans[i].nStartUs, spans[i - 1].nEndUs) << "byte " << i << " waits for the one before, no longer";
}

INSTANTIATE_TEST_SUITE_P(Speeds, SerialWireRun,
                         ::testing::Values(CRunCase{"U9At9600", 9600, 5, 5208}, CRunCase{"U9At19200", 19200, 5, 2604},
                                           CRunCase{"ZAt38400", 38400, 4, 1041},
                                           // 259 x 260.42 us: the rounding of one byte never adds up.
                                           CRunCase{"PageFrameAt38400", 38400, 259, 67448},
                                           CRunCase{"PageFrameAt9600", 9600, 259, 269791},
                                           CRunCase{"OddSpeed14400", 14400, 3, 2083}),
                         CCaseName());

TEST(SerialWire, AByteHandedOverOnAnIdleLineStartsWhenHandedOver)
{
    CSerialWire wire;
    const CSerialWire::CSpan first = wire.Carry(1000, 38400);
    EXPECT_EQ(wire.StartUs(1100), first.nEndUs) << "the line is still busy at 1100 us";
    EXPECT_EQ(wire.StartUs(20'000), 20'000u);
    const CSerialWire::CSpan second = wire.Carry(20'000, 38400);
    EXPECT_EQ(second.nStartUs, 20'000u);
    EXPECT_EQ(second.nEndUs, 20'260u);
}

TEST(SerialWire, EachByteTakesTheSpeedItWasSentAt)
{
    CSerialWire wire;
    const CSerialWire::CSpan slow = wire.Carry(0, 9600);
    const CSerialWire::CSpan fast = wire.Carry(0, 38400);
    EXPECT_EQ(slow.nEndUs, 1041u);
    EXPECT_EQ(fast.nStartUs, 1041u);
    EXPECT_EQ(fast.nEndUs, 1302u) << "1041.667 + 260.417 us";
}

TEST(SerialWire, ALineAtZeroBaudIsHungUpAndCarriesNothingInTime)
{
    EXPECT_EQ(CSerialWire::ByteNs(0), 0u);
    CSerialWire wire;
    const CSerialWire::CSpan span = wire.Carry(300, 0);
    EXPECT_EQ(span.nStartUs, 300u);
    EXPECT_EQ(span.nEndUs, 300u);
}

TEST(SerialWire, ClearedLineIsIdleAtOnce)
{
    CSerialWire wire;
    for (int i = 0; i < 100; ++i)
        wire.Carry(0, 9600);
    wire.Clear();
    EXPECT_EQ(wire.StartUs(10), 10u);
}

// ---------------------------------------------------------------------------

struct CAdapterCase {
    const char* pName;
    uint64_t nOriginUs;  // the port's opening
    // Per byte: when it came off the line and the timer at that moment.
    std::vector<std::pair<uint64_t, uint32_t>> arrivals;
    // When each batch went to the host, and how many bytes it held.
    std::vector<std::pair<uint64_t, size_t>> expected;
};

class UsbAdapterTimer : public ::testing::TestWithParam<CAdapterCase> {};

TEST_P(UsbAdapterTimer, PassesTheBytesOnWhenTheTimerRunsOutOrAPacketIsFull)
{
    const CAdapterCase& c = GetParam();
    CUsbAdapterBuffer adapter(c.nOriginUs);
    uint8_t byte = 0;
    for (const auto& [nArrivedUs, nTimerMs] : c.arrivals)
        adapter.Arrive(byte++, nArrivedUs, nTimerMs);

    std::vector<std::pair<uint64_t, size_t>> got;
    uint8_t nNext = 0;
    while (adapter.NextPassUs() != CUsbAdapterBuffer::NONE) {
        const uint64_t nPassUs = adapter.NextPassUs();
        EXPECT_TRUE(adapter.TakeDue(nPassUs - 1).empty()) << "nothing goes before its time";
        for (const CUsbAdapterBuffer::CBatch& batch : adapter.TakeDue(nPassUs)) {
            got.emplace_back(batch.nPassUs, batch.bytes.size());
            for (uint8_t b : batch.bytes)
                EXPECT_EQ(b, nNext++) << "bytes keep their order";
        }
    }
    EXPECT_EQ(got, c.expected);
}

std::vector<std::pair<uint64_t, uint32_t>> Burst(uint64_t nFirstUs, uint64_t nEveryUs, int nCount, uint32_t nTimerMs)
{
    std::vector<std::pair<uint64_t, uint32_t>> arrivals;
    for (int i = 0; i < nCount; ++i)
        arrivals.emplace_back(nFirstUs + static_cast<uint64_t>(i) * nEveryUs, nTimerMs);
    return arrivals;
}

INSTANTIATE_TEST_SUITE_P(
    Timers, UsbAdapterTimer,
    ::testing::Values(CAdapterCase{"NoTimerPassesEachByteAsItComes", 0, {{500, 0}, {760, 0}}, {{500, 1}, {760, 1}}},
                      // The timer runs from the opening at 1000 us: out at 17000, 33000, ...
                      CAdapterCase{"OneByteWaitsForTheNextTimeout", 1000, {{5000, 16}}, {{17'000, 1}}},
                      CAdapterCase{"AByteAtATimeoutGoesAtOnce", 1000, {{17'000, 16}}, {{17'000, 1}}},
                      CAdapterCase{"AByteJustAfterATimeoutWaitsAWholePeriod", 1000, {{17'001, 16}}, {{33'000, 1}}},
                      CAdapterCase{"AReplyWithinOnePeriodGoesTogether", 0, Burst(40'100, 260, 14, 16), {{48'000, 14}}},
                      CAdapterCase{
                          "AReplyOverATimeoutIsSplit", 0, Burst(47'500, 260, 4, 16), {{48'000, 2}, {64'000, 2}}},
                      CAdapterCase{"LoweredToOneMs", 0, {{5300, 1}, {9999, 1}}, {{6000, 1}, {10'000, 1}}},
                      CAdapterCase{"LoweredBetweenReplies", 0, {{5300, 16}, {20'200, 1}}, {{16'000, 1}, {21'000, 1}}},
                      // 62 bytes fill a USB packet: it goes with the 62nd, and the timer
                      // starts again from there (at 15'960, so the next is out at 31'960).
                      CAdapterCase{"AFullPacketGoesAtOnce", 0, Burst(100, 260, 63, 16), {{15'960, 62}, {31'960, 1}}}),
    CCaseName());

TEST(UsbAdapterTimerRestart, DropsWhatWaitedAndRunsFromTheNewOpening)
{
    CUsbAdapterBuffer adapter;
    adapter.Arrive('!', 5000, 16);
    adapter.Restart(7000);
    EXPECT_EQ(adapter.NextPassUs(), CUsbAdapterBuffer::NONE);
    adapter.Arrive('!', 8000, 16);
    EXPECT_EQ(adapter.NextPassUs(), 23'000u);
    EXPECT_EQ(adapter.LastPassUs(), 23'000u);
}

}  // namespace
