#pragma once
#include <algorithm>
#include <cstdint>

// One direction of a serial line at 8N1: each byte takes ten bits (start
// bit, eight data bits, stop bit) at the speed of the moment, and a byte
// handed over while the line is busy goes out right after the one before.
// Times are in microseconds; the line keeps nanoseconds, so that a run of
// bytes at 38400 baud (260.4 us each) adds up without drifting.
class CSerialWire {
public:
    static constexpr uint64_t BITS_PER_BYTE = 10;

    // Nanoseconds one byte spends on the line at nBaud; a line at 0 baud
    // is hung up and carries nothing.
    static constexpr uint64_t ByteNs(uint32_t nBaud)
    {
        return nBaud == 0 ? 0 : (BITS_PER_BYTE * 1'000'000'000 + nBaud / 2) / nBaud;
    }

    // When the first and the last bit of a byte went over the line.
    struct CSpan {
        uint64_t nStartUs = 0;
        uint64_t nEndUs = 0;
    };

    // When a byte handed over at nReadyUs starts: at once on an idle line,
    // else when the byte before it has gone.
    uint64_t StartUs(uint64_t nReadyUs) const { return std::max(nReadyUs * 1000, m_nFreeNs) / 1000; }

    // Sends a byte handed over at nReadyUs at nBaud.
    CSpan Carry(uint64_t nReadyUs, uint32_t nBaud)
    {
        const uint64_t nStartNs = std::max(nReadyUs * 1000, m_nFreeNs);
        m_nFreeNs = nStartNs + ByteNs(nBaud);
        return {nStartNs / 1000, m_nFreeNs / 1000};
    }

    // The line starts idle again (the port was opened anew).
    void Clear() { m_nFreeNs = 0; }

private:
    uint64_t m_nFreeNs = 0;  // when the last byte handed over has gone
};
