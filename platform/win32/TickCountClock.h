#pragma once
// Windows: the tick counter and the pause every wait of the update uses.
#include "platform/Clock.h"

#include <cstdint>

// Milliseconds that wrap at 32 bits as GetTickCount's do, but counted by
// the performance counter: GetTickCount moves in 15.6 ms steps (16 ms under
// Wine, and it lags behind a sleep there), so a pause measured on it would
// end up to a step late, or early when a step falls between two readings.
// Sleeps on a high-resolution waitable timer, which ends within a fraction
// of a millisecond of its time instead of at the next scheduler tick. Where
// the system refuses such a timer, the scheduler's resolution is raised to
// 1 ms for the life of the clock and Sleep is used.
class CTickCountClock : public IClock {
public:
    // bHighResolution false takes the fallback from the start (the tests
    // run both ways).
    explicit CTickCountClock(bool bHighResolution = true);
    ~CTickCountClock() override;
    CTickCountClock(const CTickCountClock&) = delete;
    CTickCountClock& operator=(const CTickCountClock&) = delete;

    uint32_t GetTickCount() override;
    void Sleep(uint32_t ms) override;

    // Which way the pauses go: on the waitable timer, or on Sleep.
    bool UsesHighResolutionTimer() const { return m_hTimer != nullptr; }
    bool RaisedSchedulerResolution() const { return m_bPeriodRaised; }

private:
    int64_t m_nCountsPerSecond = 1;
    void* m_hTimer = nullptr;  // the waitable timer; null when refused
    bool m_bPeriodRaised = false;
};
