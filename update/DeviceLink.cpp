/*
 * Timing and byte-reading helpers for the boot-loader dialogue. DelayMs sleeps in steps until the
 * full pause has passed on the tick counter. WaitForByte checks the stop flag, then the elapsed
 * time, then the port. ReadOneByte turns a failed read into a zero byte.
 */
#include "update/DeviceLink.h"

void DelayMs(IClock& clock, uint32_t ms)
{
    if (ms == 0)
        return;
    const uint32_t dwStart = clock.GetTickCount();
    for (;;) {
        // The unsigned subtraction stays right across a tick-counter wrap. Sleeping only what
        // remains repeats until the whole pause has passed, even when Sleep returns early.
        const uint32_t dwElapsed = clock.GetTickCount() - dwStart;
        if (dwElapsed >= ms)
            return;
        clock.Sleep(ms - dwElapsed);
    }
}

EWaitResult WaitForByte(const CDeviceLink& link, uint32_t dwStart, uint32_t nLimitMs)
{
    for (;;) {
        if (link.StopRequested())
            return EWaitResult::Stopped;
        const uint32_t dwElapsed = link.clock.GetTickCount() - dwStart;
        if (dwElapsed >= nLimitMs)
            return EWaitResult::TimedOut;
        if (link.port.BytesWaiting() > 0)
            return EWaitResult::ByteWaiting;
        if (!link.port.WaitForInput(nLimitMs - dwElapsed))
            return EWaitResult::LineLost;
    }
}

bool ReadOneByte(CRS232& port, uint8_t& byte)
{
    byte = 0;
    if (port.Read(&byte, 1) == 1)
        return true;
    byte = 0;
    return false;
}
