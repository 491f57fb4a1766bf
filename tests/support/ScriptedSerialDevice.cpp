/*
 * Plays a serial line in virtual time. The test and the device share one CScriptedLine: the test,
 * or an attached CBaseModel, queues input bytes with due times. The device reports as waiting only
 * the bytes that are due by the clock's current time, reads them in order, and records calls and
 * accepted writes. Within the device, only WaitForInput advances the clock, jumping to the next
 * due byte or to the end of the wait. Counters on the line make chosen opens, reads and writes
 * fail.
 */
#include "tests/support/ScriptedSerialDevice.h"

#include <algorithm>

void CScriptedLine::DeliverAtUs(uint64_t nDueUs, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) {
        // Keep the queue ordered by due time; equal times keep their order.
        auto it = std::upper_bound(input.begin(), input.end(), nDueUs,
                                   [](uint64_t due, const CInput& in) { return due < in.nDueUs; });
        input.insert(it, CInput{nDueUs, b});
    }
}

void CScriptedLine::DeliverAtMs(uint64_t nDueMs, const std::string& text)
{
    // Each character becomes one byte, due at nDueMs times 1000 microseconds through the byte
    // overload.
    DeliverAtMs(nDueMs, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> CScriptedLine::AllWritten() const
{
    std::vector<uint8_t> all;
    for (const auto& w : writes)
        all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

CScriptedSerialDevice::CScriptedSerialDevice(CVirtualClock& clock, std::shared_ptr<CScriptedLine> line)
    : m_clock(clock), m_line(std::move(line))
{
}

bool CScriptedSerialDevice::Open(const std::string& strDevice)
{
    m_line->calls.push_back("Open " + strDevice);
    // With nOpenFailures 2, the first two opens fail with openError and the third succeeds; every
    // attempt is still logged in calls.
    if (m_line->nOpenFailures > 0) {
        --m_line->nOpenFailures;
        m_lastFailure = COpenFailure{m_line->openError, strDevice, "", "scripted failure"};
        return false;
    }
    // A success clears the failure left by an earlier failed open.
    m_lastFailure = {};
    m_line->bOpen = true;
    return true;
}

COpenFailure CScriptedSerialDevice::LastOpenFailure() const
{
    return m_lastFailure;
}

void CScriptedSerialDevice::SetupQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize)
{
    m_line->calls.push_back("Queues " + std::to_string(nInQueueSize) + " " + std::to_string(nOutQueueSize));
}

bool CScriptedSerialDevice::ApplyState(const CCommState& state)
{
    m_line->calls.push_back("Apply");
    m_line->appliedStates.push_back(state);
    return true;
}

void CScriptedSerialDevice::LowerDtr()
{
    m_line->calls.push_back("LowerDtr");
}

void CScriptedSerialDevice::LowerRts()
{
    m_line->calls.push_back("LowerRts");
}

void CScriptedSerialDevice::Close()
{
    m_line->calls.push_back("Close");
    m_line->bOpen = false;
}

uint32_t CScriptedSerialDevice::BytesWaiting()
{
    // A hung-up line reports nothing waiting, even when input is queued.
    if (m_line->bHungUp)
        return 0;
    const uint64_t now = m_clock.NowUs();
    uint32_t n = 0;
    for (const auto& in : m_line->input) {
        // The queue is sorted by due time, so counting stops at the first byte that is not yet
        // due.
        if (in.nDueUs > now)
            break;
        ++n;
    }
    return n;
}

uint32_t CScriptedSerialDevice::Read(uint8_t* buffer, uint32_t n)
{
    // A scripted failure uses up one count and returns 0 without touching input, so the bytes stay
    // for a later read.
    if (m_line->nReadFailures > 0) {
        --m_line->nReadFailures;
        return 0;
    }
    const uint32_t nWaiting = BytesWaiting();
    const uint32_t nRead = std::min(n, nWaiting);
    for (uint32_t i = 0; i < nRead; ++i) {
        buffer[i] = m_line->input.front().byte;
        m_line->input.pop_front();
    }
    return nRead;
}

bool CScriptedSerialDevice::Write(const uint8_t* data, size_t n)
{
    // The attempt number counts refused writes too, and nRefusedWrite is matched against it: with
    // nRefusedWrite 1, the second call fails no matter how the first went.
    const int nAttempt = m_line->nWriteAttempts++;
    // The value -1 never reaches 0, because only positive values are decremented below.
    if (m_line->bHungUp || m_line->nWritesBeforeFailure == 0 || nAttempt == m_line->nRefusedWrite) {
        if (m_line->onRefusedWrite)
            m_line->onRefusedWrite(m_clock.NowUs());
        return false;
    }
    if (m_line->nWritesBeforeFailure > 0)
        --m_line->nWritesBeforeFailure;
    // Only accepted writes are recorded, each stamped with the virtual time of the call.
    m_line->writes.push_back(CWireWrite{m_clock.NowUs(), std::vector<uint8_t>(data, data + n)});
    if (m_line->onWrite)
        m_line->onWrite(data, n, m_clock.NowUs());
    return true;
}

bool CScriptedSerialDevice::PurgeInput()
{
    m_line->calls.push_back("Purge");
    const uint64_t now = m_clock.NowUs();
    // Only bytes already due are dropped; bytes scheduled for later still arrive.
    while (!m_line->input.empty() && m_line->input.front().nDueUs <= now)
        m_line->input.pop_front();
    return true;
}

bool CScriptedSerialDevice::WaitForInput(uint32_t ms)
{
    ++m_line->nWaitCalls;
    if (m_line->bHungUp)
        return false;
    const uint64_t limit = m_clock.NowUs() + static_cast<uint64_t>(ms) * 1000u;
    // With the clock at 1000 us and a 5 ms wait, a byte due at 3000 us moves the clock to 3000.
    // With nothing due before 6000, the clock moves to 6000.
    if (!m_line->input.empty() && m_line->input.front().nDueUs < limit) {
        m_clock.AdvanceToUs(m_line->input.front().nDueUs);
        return true;
    }
    m_clock.AdvanceToUs(limit);
    // A wait that times out also returns true; only a hang-up returns false, so callers learn of
    // data through BytesWaiting.
    return true;
}

void AttachBaseModel(CScriptedLine& line, CBaseModel& model)
{
    // The lambda holds line and model by reference, so both must outlive every later write on the
    // line.
    line.onWrite = [&line, &model](const uint8_t* data, size_t n, uint64_t nowUs) {
        for (size_t i = 0; i < n; ++i)
            model.Receive(data[i], nowUs);
        // Answers are scheduled only after the whole written block has been fed to the model.
        for (const auto& out : model.TakeOutputs())
            line.DeliverAtUs(out.nDueUs, out.bytes);
        // Nothing here clears bHungUp, so once the model asks for a hang-up the line stays hung
        // up.
        if (model.HangUpRequested())
            line.bHungUp = true;
    };
}
