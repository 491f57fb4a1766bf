#pragma once
#include "platform/Clock.h"
#include "serial/RS232.h"

#include <atomic>
#include <cstdint>

// The port and clock one update talks through, and the flag that asks it to
// stop (set from outside, e.g. by Ctrl-C on the command line).
struct CDeviceLink {
    CRS232& port;
    IClock& clock;
    const std::atomic<bool>* pStop = nullptr;

    bool StopRequested() const { return pStop != nullptr && pStop->load(); }
};

// Pause of ms milliseconds on the tick counter; returns at once for 0. It
// processes no window messages and sleeps in the kernel instead of spinning.
void DelayMs(IClock& clock, uint32_t ms);

enum class EWaitResult { ByteWaiting, TimedOut, Stopped, LineLost };

// Waits until a received byte is waiting or nLimitMs have passed since
// dwStart (a tick count), blocking in the kernel between checks. A line that
// hangs up ends the wait at once.
EWaitResult WaitForByte(const CDeviceLink& link, uint32_t dwStart, uint32_t nLimitMs);

// Reads the one byte that is waiting; a failed read gives 0x00 and false.
bool ReadOneByte(CRS232& port, uint8_t& byte);
