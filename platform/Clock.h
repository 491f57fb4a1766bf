#pragma once
#include <cstdint>

// The millisecond tick counter every pause and time limit is measured on,
// and the way to let time pass without spinning a core.
class IClock {
public:
    virtual ~IClock() = default;

    // Milliseconds since an arbitrary start; wraps at 2^32, so callers
    // take differences in unsigned 32-bit arithmetic.
    virtual uint32_t GetTickCount() = 0;

    // Blocks the thread for at least ms milliseconds of real time.
    virtual void Sleep(uint32_t ms) = 0;
};
