/*
 * Virtual time moves only through Sleep and the Advance calls; the tick adds its milliseconds to a
 * start tick.
 */
#include "tests/support/VirtualClock.h"

uint32_t CVirtualClock::GetTickCount()
{
    return static_cast<uint32_t>(m_dwStartTick + NowMs());
}

void CVirtualClock::Sleep(uint32_t ms)
{
    ++m_nSleepCalls;
    m_nNowUs += static_cast<uint64_t>(ms) * 1000u;
}

void CVirtualClock::AdvanceToUs(uint64_t us)
{
    if (us > m_nNowUs)
        m_nNowUs = us;
}
