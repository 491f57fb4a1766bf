#pragma once
#include "serial/SerialDevice.h"
#include "tests/support/VirtualClock.h"
#include "tools/base-sim/BaseModel.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the host wrote, and when (virtual time).
struct CWireWrite {
    uint64_t nAtUs = 0;
    std::vector<uint8_t> bytes;
};

// The shared record of one scripted port, kept by the test while CRS232 owns
// the device object.
struct CScriptedLine {
    // Script: bytes the Base sends, each due at a virtual time.
    struct CInput {
        uint64_t nDueUs;
        uint8_t byte;
    };
    std::deque<CInput> input;

    std::vector<CWireWrite> writes;
    std::vector<std::string> calls;  // "Open COM7" (the device), "Queues 32768 32768", "Apply",
                                     // "LowerDtr", "LowerRts", "Close", "Purge"
    std::vector<CCommState> appliedStates;
    int nOpenFailures = 0;  // this many opens fail before one succeeds
    EOpenError openError = EOpenError::Busy;
    int nReadFailures = 0;          // this many reads deliver nothing although bytes wait
    int nWritesBeforeFailure = -1;  // this many writes go, then every write fails; -1 never
    int nRefusedWrite = -1;         // this write alone (counted from 0, taken or not) is refused
    int nWriteAttempts = 0;
    bool bHungUp = false;  // nothing arrives, writes fail, waits report the hang-up
    bool bOpen = false;
    uint32_t nWaitCalls = 0;

    // Called after every host write with the bytes and the time they left.
    std::function<void(const uint8_t*, size_t, uint64_t)> onWrite;
    // Called for every write the line refused, with the time of the attempt.
    std::function<void(uint64_t)> onRefusedWrite;

    void DeliverAtUs(uint64_t nDueUs, const std::vector<uint8_t>& bytes);
    void DeliverAtMs(uint64_t nDueMs, const std::vector<uint8_t>& bytes) { DeliverAtUs(nDueMs * 1000u, bytes); }
    void DeliverAtMs(uint64_t nDueMs, const std::string& text);

    // Every byte the host sent, in order.
    std::vector<uint8_t> AllWritten() const;
};

// Serial device in virtual time: the scripted Base answers by the script or
// through a CBaseModel, and every wait advances the virtual clock.
class CScriptedSerialDevice : public ISerialDevice {
public:
    CScriptedSerialDevice(CVirtualClock& clock, std::shared_ptr<CScriptedLine> line);

    bool Open(const std::string& strDevice) override;
    COpenFailure LastOpenFailure() const override;
    void SetupQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize) override;
    bool ApplyState(const CCommState& state) override;
    void LowerDtr() override;
    void LowerRts() override;
    void Close() override;
    uint32_t BytesWaiting() override;
    uint32_t Read(uint8_t* buffer, uint32_t n) override;
    bool Write(const uint8_t* data, size_t n) override;
    bool PurgeInput() override;
    bool WaitForInput(uint32_t ms) override;

private:
    CVirtualClock& m_clock;
    std::shared_ptr<CScriptedLine> m_line;
    COpenFailure m_lastFailure;
};

// Connects a CBaseModel to a scripted line: host bytes go to the model, its
// answers come back when they are due.
void AttachBaseModel(CScriptedLine& line, CBaseModel& model);
