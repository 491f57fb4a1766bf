#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

// The receive side of a USB serial adapter as the common chips work: bytes
// from the line wait in the adapter until its latency timer runs out, or
// until a USB packet's worth of them (62 bytes) waits, and then go to the
// host together. The timer runs freely from the port's opening, so a byte
// waits up to one period (a packet sent early restarts it); a timer of 0
// passes every byte on as it comes. Bytes must arrive in time order.
class CUsbAdapterBuffer {
public:
    static constexpr size_t PACKET_BYTES = 62;
    static constexpr uint64_t NONE = std::numeric_limits<uint64_t>::max();

    // Bytes that go to the host together, and when.
    struct CBatch {
        uint64_t nPassUs = 0;
        std::vector<uint8_t> bytes;
    };

    explicit CUsbAdapterBuffer(uint64_t nOriginUs = 0) : m_nOriginUs(nOriginUs) {}

    // A byte came off the line at nArrivedUs, with the timer at nTimerMs.
    void Arrive(uint8_t byte, uint64_t nArrivedUs, uint32_t nTimerMs)
    {
        const bool bJoins =
            !m_batches.empty() && nArrivedUs < m_batches.back().nPassUs && m_batches.back().bytes.size() < PACKET_BYTES;
        if (!bJoins)
            m_batches.push_back({NextTimeoutUs(nArrivedUs, nTimerMs), {}});
        CBatch& batch = m_batches.back();
        batch.bytes.push_back(byte);
        if (batch.bytes.size() == PACKET_BYTES) {
            batch.nPassUs = nArrivedUs;
            m_nOriginUs = nArrivedUs;
        }
    }

    // When the next bytes go to the host; NONE when none wait.
    uint64_t NextPassUs() const { return m_batches.empty() ? NONE : m_batches.front().nPassUs; }

    // When the last byte that came goes to the host; NONE when none waits.
    uint64_t LastPassUs() const { return m_batches.empty() ? NONE : m_batches.back().nPassUs; }

    // The batches that have gone to the host by nowUs, oldest first.
    std::vector<CBatch> TakeDue(uint64_t nowUs)
    {
        std::vector<CBatch> due;
        while (!m_batches.empty() && m_batches.front().nPassUs <= nowUs) {
            due.push_back(std::move(m_batches.front()));
            m_batches.pop_front();
        }
        return due;
    }

    // The port was opened anew: nothing waits, and the timer starts now.
    void Restart(uint64_t nOriginUs)
    {
        m_batches.clear();
        m_nOriginUs = nOriginUs;
    }

private:
    // The timer's first expiry at or after nAtUs.
    uint64_t NextTimeoutUs(uint64_t nAtUs, uint32_t nTimerMs) const
    {
        if (nTimerMs == 0 || nAtUs <= m_nOriginUs)
            return nAtUs;
        const uint64_t nPeriodUs = uint64_t{nTimerMs} * 1000;
        const uint64_t nPeriods = (nAtUs - m_nOriginUs + nPeriodUs - 1) / nPeriodUs;
        return m_nOriginUs + nPeriods * nPeriodUs;
    }

    uint64_t m_nOriginUs;  // a moment the timer ran out (or started)
    std::deque<CBatch> m_batches;
};
