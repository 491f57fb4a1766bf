#pragma once
// Windows: the tick counter and the pause every wait of the update uses.
#include "platform/Clock.h"

#include <cstdint>

// GetTickCount, and sleeps on a high-resolution waitable timer, which ends
// within a fraction of a millisecond of its time instead of at the next
// 15.6 ms scheduler tick. Where the system refuses such a timer, the
// scheduler's resolution is raised to 1 ms for the life of the clock and
// Sleep is used.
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
    void* m_hTimer = nullptr;  // the waitable timer; null when refused
    bool m_bPeriodRaised = false;
};
