#pragma once
// Linux: the tick counter on CLOCK_MONOTONIC, waits with nanosleep.
#include "platform/Clock.h"

class CMonotonicClock : public IClock {
public:
    uint32_t GetTickCount() override;
    void Sleep(uint32_t ms) override;
};
