// Linux: the tick counter on CLOCK_MONOTONIC, waits with nanosleep.
#include "platform/linux/MonotonicClock.h"

#include <cerrno>
#include <ctime>

uint32_t CMonotonicClock::GetTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void CMonotonicClock::Sleep(uint32_t ms)
{
    // A full relative sleep of ms milliseconds never ends before the tick
    // counter has advanced by ms, whatever fraction of a tick it started in.
    timespec wait{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec left{};
    while (nanosleep(&wait, &left) != 0 && errno == EINTR)
        wait = left;
}
