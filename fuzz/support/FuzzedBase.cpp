/*
 * Simulates a serial line and its clock from a fuzzer's tape of bytes. Time moves only through
 * CFuzzClock::AdvanceToUs, which Sleep and WaitForInput call. Each host write makes
 * CFuzzedLine::OnWrite take one record off the tape; that record sets failure flags and queues
 * reply bytes by due time. Reads take only bytes that are already due, and writes, bytes read and
 * failed reads are logged in events.
 */
#include "fuzz/support/FuzzedBase.h"

#include "fuzz/support/Check.h"

#include <algorithm>

uint32_t CFuzzClock::GetTickCount()
{
    // The count resets only when time moves forward, so polling the clock without sleeping or
    // waiting trips this check.
    FUZZ_REQUIRE(++m_nReadsWithoutTime < 1000000, "the clock was read a million times while no time passed");
    return static_cast<uint32_t>(m_dwStartTick + m_nNowUs / 1000u);
}

void CFuzzClock::Sleep(uint32_t ms)
{
    AdvanceToUs(m_nNowUs + static_cast<uint64_t>(ms) * 1000u);
}

void CFuzzClock::AdvanceToUs(uint64_t us)
{
    // Time never goes back, so an earlier target changes nothing.
    if (us > m_nNowUs) {
        m_nNowUs = us;
        m_nReadsWithoutTime = 0;
    }
    FUZZ_REQUIRE(m_nNowUs <= m_nLimitUs,
                 "the run did not end within " + std::to_string(m_nLimitUs / 1000u) + " ms of virtual time");
}

uint32_t CFuzzedLine::Waiting() const
{
    if (bHungUp)
        return 0;
    const uint64_t now = m_clock.NowUs();
    uint32_t n = 0;
    // The queue is sorted by due time, so the due bytes form a prefix and the count stops at the
    // first byte still in the future.
    for (const auto& in : m_input) {
        if (in.nDueUs > now)
            break;
        ++n;
    }
    return n;
}

uint64_t CFuzzedLine::NextDueUs() const
{
    return bHungUp || m_input.empty() ? UINT64_MAX : m_input.front().nDueUs;
}

uint8_t CFuzzedLine::TakeByte()
{
    const uint8_t byte = m_input.front().byte;
    m_input.pop_front();
    return byte;
}

void CFuzzedLine::Purge()
{
    const uint64_t now = m_clock.NowUs();
    // Bytes scheduled for later survive the purge.
    while (!m_input.empty() && m_input.front().nDueUs <= now)
        m_input.pop_front();
}

void CFuzzedLine::Deliver(uint64_t nDueUs, uint8_t byte)
{
    // Equal due times keep the order they were sent in.
    const auto it = std::upper_bound(m_input.begin(), m_input.end(), nDueUs,
                                     [](uint64_t due, const CInput& in) { return due < in.nDueUs; });
    m_input.insert(it, CInput{nDueUs, byte});
}

bool CFuzzedLine::OnWrite(const uint8_t* data, size_t n)
{
    // After a hang-up the write is logged as failed and takes nothing from the tape.
    CWireEvent event{true, !bHungUp, std::vector<uint8_t>(data, data + n)};
    if (!bHungUp) {
        // Example: control 0x92 makes this write fail, sets Ctrl-C and reads two bursts; past the
        // tape's end the control is 0, which is a successful write with no reply.
        const uint8_t control = TapeByte();
        event.bOk = (control & 0x80) == 0;
        bHungUp = (control & 0x40) != 0;
        if (control & 0x20)
            ++nReadFailures;
        if (control & 0x10)
            bStop = true;
        for (int nBurst = control & 0x0F; nBurst > 0; --nBurst) {
            // A delay byte of 5 schedules the burst 60 ms after the write.
            const uint64_t nDueUs = m_clock.NowUs() + uint64_t{TapeByte()} * DELAY_UNIT_MS * 1000u;
            for (int nLength = TapeByte(); nLength > 0 && m_nPos < m_nTape; --nLength)
                Deliver(nDueUs, TapeByte());
        }
    }
    events.push_back(std::move(event));
    return events.back().bOk;
}

bool CFuzzedSerialDevice::Open(const std::string& strDevice)
{
    FUZZ_REQUIRE(!m_line.bOpen, strDevice + " opened twice");
    if (m_line.nOpenFailures > 0) {
        --m_line.nOpenFailures;
        m_failure = COpenFailure{EOpenError::Busy, strDevice, "", "held by another program"};
        return false;
    }
    m_failure = {};
    m_line.bOpen = true;
    return true;
}

uint32_t CFuzzedSerialDevice::Read(uint8_t* buffer, uint32_t n)
{
    FUZZ_REQUIRE(m_line.bOpen, "read from a closed port");
    const uint32_t nWaiting = m_line.Waiting();
    if (n == 0 || nWaiting == 0)
        return 0;
    // A pending failure is used up only on a read that had a byte to give.
    if (m_line.nReadFailures > 0) {
        --m_line.nReadFailures;
        m_line.events.push_back(CWireEvent{false, false, {}});
        return 0;
    }
    const uint32_t nRead = std::min(n, nWaiting);
    for (uint32_t i = 0; i < nRead; ++i) {
        buffer[i] = m_line.TakeByte();
        m_line.events.push_back(CWireEvent{false, true, {buffer[i]}});
    }
    return nRead;
}

bool CFuzzedSerialDevice::PurgeInput()
{
    m_line.Purge();
    return true;
}

bool CFuzzedSerialDevice::WaitForInput(uint32_t ms)
{
    if (m_line.bHungUp)
        return false;
    const uint64_t nLimitUs = m_clock.NowUs() + static_cast<uint64_t>(ms) * 1000u;
    // Time jumps to the next byte's due time or to the timeout, whichever is earlier; with nothing
    // more to come, the whole wait passes.
    m_clock.AdvanceToUs(std::min(m_line.NextDueUs(), nLimitUs));
    return true;
}

bool CFuzzedSerialDevice::Write(const uint8_t* data, size_t n)
{
    FUZZ_REQUIRE(m_line.bOpen, "write to a closed port");
    return m_line.OnWrite(data, n);
}
