// Windows: the tick counter on the performance counter and pauses on a high-resolution waitable timer.
#include "platform/win32/TickCountClock.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

// Not in every SDK's headers; the value Windows 10 1803 and later take.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;

}  // namespace

CTickCountClock::CTickCountClock(bool bHighResolution)
{
    LARGE_INTEGER frequency{};
    if (::QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        m_nCountsPerSecond = frequency.QuadPart;
    if (bHighResolution)
        m_hTimer = ::CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
    if (m_hTimer == nullptr)
        m_bPeriodRaised = ::timeBeginPeriod(1) == TIMERR_NOERROR;
}

CTickCountClock::~CTickCountClock()
{
    if (m_hTimer != nullptr)
        ::CloseHandle(m_hTimer);
    if (m_bPeriodRaised)
        ::timeEndPeriod(1);
}

uint32_t CTickCountClock::GetTickCount()
{
    LARGE_INTEGER count{};
    ::QueryPerformanceCounter(&count);
    // Split so that the product cannot overflow however long the system runs.
    const int64_t nSeconds = count.QuadPart / m_nCountsPerSecond;
    const int64_t nRest = count.QuadPart % m_nCountsPerSecond;
    return static_cast<uint32_t>(nSeconds * 1000 + nRest * 1000 / m_nCountsPerSecond);
}

void CTickCountClock::Sleep(uint32_t ms)
{
    if (m_hTimer != nullptr) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns
        if (::SetWaitableTimer(m_hTimer, &due, 0, nullptr, nullptr, FALSE)
            && ::WaitForSingleObject(m_hTimer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    ::Sleep(ms);
}
