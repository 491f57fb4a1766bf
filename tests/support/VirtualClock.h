#pragma once
#include "platform/Clock.h"

#include <cstdint>

// Test clock: time passes only when the code under test sleeps or waits.
// Starts a little before the tick counter wraps, so every run crosses it.
class CVirtualClock : public IClock {
public:
    explicit CVirtualClock(uint32_t dwStartTick = 0xFFFFFFFFu - 4000u) : m_dwStartTick(dwStartTick) {}

    uint32_t GetTickCount() override;
    void Sleep(uint32_t ms) override;

    // Virtual time since the clock was made.
    uint64_t NowUs() const { return m_nNowUs; }
    uint64_t NowMs() const { return m_nNowUs / 1000u; }
    void AdvanceUs(uint64_t us) { m_nNowUs += us; }
    void AdvanceToUs(uint64_t us);

    uint32_t SleepCalls() const { return m_nSleepCalls; }

    // Moves the tick counter so that it reads dwTick now.
    void SetTickNow(uint32_t dwTick) { m_dwStartTick = static_cast<uint32_t>(dwTick - NowMs()); }

private:
    uint32_t m_dwStartTick;
    uint64_t m_nNowUs = 0;
    uint32_t m_nSleepCalls = 0;
};
