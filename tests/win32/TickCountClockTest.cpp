// The tick counter and its pauses on the system's own timers: a pause never
// ends before its time, on the high-resolution timer and on the fallback,
// and the tick follows real time to the millisecond.
#include "platform/win32/TickCountClock.h"
#include "update/DeviceLink.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <iostream>
#include <tuple>

namespace {

int64_t NowUs()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    return count.QuadPart * 1'000'000 / frequency.QuadPart;
}

// The thread's own processor time, in microseconds.
int64_t CpuUs()
{
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    ::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto us = [](const FILETIME& t) {
        return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 10);
    };
    return us(kernel) + us(user);
}

const char* PathName(bool bHighResolution)
{
    return bHighResolution ? "HighResolutionTimer" : "SleepFallback";
}

}  // namespace

class TickCountClockPause : public ::testing::TestWithParam<std::tuple<bool, uint32_t>> {};

TEST_P(TickCountClockPause, NeverEndsEarly)
{
    const auto [bHighResolution, nMs] = GetParam();
    CTickCountClock clock(bHighResolution);
    if (bHighResolution && !clock.UsesHighResolutionTimer())
        GTEST_SKIP() << "the system refuses CREATE_WAITABLE_TIMER_HIGH_RESOLUTION; the fallback cases cover it";
    ASSERT_EQ(clock.UsesHighResolutionTimer(), bHighResolution);

    constexpr int REPEATS = 5;
    int64_t nWorstOvershootUs = 0;
    int64_t nCpuUs = 0;
    int64_t nWallUs = 0;
    for (int i = 0; i < REPEATS; ++i) {
        const int64_t nCpuStart = CpuUs();
        const int64_t nStart = NowUs();
        clock.Sleep(nMs);
        const int64_t nElapsedUs = NowUs() - nStart;
        nCpuUs += CpuUs() - nCpuStart;
        nWallUs += nElapsedUs;
        EXPECT_GE(nElapsedUs, int64_t{nMs} * 1000) << "pause " << i << " of " << nMs << " ms";
        nWorstOvershootUs = std::max(nWorstOvershootUs, nElapsedUs - int64_t{nMs} * 1000);
    }
    // Figures, not verdicts: how late the pauses end and what they cost.
    std::cout << PathName(bHighResolution) << " " << nMs << " ms: worst overshoot " << nWorstOvershootUs << " us, CPU "
              << nCpuUs << " us over " << nWallUs << " us\n";
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TickCountClockPause,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0u, 1u, 2u, 5u, 10u, 20u, 50u)),
                         [](const auto& param) {
                             return std::string(PathName(std::get<0>(param.param))) + "_"
                                 + std::to_string(std::get<1>(param.param)) + "ms";
                         });

TEST(TickCountClock, TakesTheHighResolutionTimerWhereTheSystemGivesIt)
{
    // Asked of the system directly: does it accept the flag?
    const HANDLE hProbe = ::CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_ALL_ACCESS);
    const bool bOffered = hProbe != nullptr;
    if (hProbe != nullptr)
        ::CloseHandle(hProbe);

    CTickCountClock clock;
    std::cout << "pauses on " << PathName(clock.UsesHighResolutionTimer()) << "\n";
    RecordProperty("timer", PathName(clock.UsesHighResolutionTimer()));
    EXPECT_EQ(clock.UsesHighResolutionTimer(), bOffered);
    // The fallback raises the scheduler's resolution; the timer needs not.
    EXPECT_EQ(clock.RaisedSchedulerResolution(), !bOffered);
}

TEST(TickCountClock, FallbackRaisesTheSchedulerResolution)
{
    CTickCountClock clock(false);
    EXPECT_FALSE(clock.UsesHighResolutionTimer());
    EXPECT_TRUE(clock.RaisedSchedulerResolution()) << "timeBeginPeriod(1) refused";
}

// The tick is read right after each pause to measure it: it must have moved
// by the pause's whole length, to the millisecond, never by a coarse step or
// not at all.
class TickCountClockPaths : public ::testing::TestWithParam<bool> {};

TEST_P(TickCountClockPaths, FollowsRealTimeToTheMillisecondAcrossPauses)
{
    CTickCountClock clock(GetParam());
    for (const uint32_t nMs : {1u, 10u, 20u, 10u, 20u}) {
        const int64_t nStart = NowUs();
        const uint32_t nTickStart = clock.GetTickCount();
        clock.Sleep(nMs);
        const uint32_t nTicks = clock.GetTickCount() - nTickStart;
        const int64_t nElapsedMs = (NowUs() - nStart) / 1000;
        EXPECT_GE(nTicks, nMs) << "a " << nMs << " ms pause";
        EXPECT_LE(nTicks, nElapsedMs + 1) << "a " << nMs << " ms pause";
    }
}

// The update's pause, measured on this tick: never early.
TEST_P(TickCountClockPaths, UpdatePausesNeverEndEarly)
{
    CTickCountClock clock(GetParam());
    for (const uint32_t nMs : {1u, 10u, 20u, 10u, 20u}) {
        const int64_t nStart = NowUs();
        DelayMs(clock, nMs);
        EXPECT_GE(NowUs() - nStart, int64_t{nMs} * 1000) << "a " << nMs << " ms pause";
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TickCountClockPaths, ::testing::Bool(),
                         [](const auto& param) { return std::string(PathName(param.param)); });
