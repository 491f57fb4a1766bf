#pragma once
#include "platform/Clock.h"
#include "serial/SerialDevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Virtual time: passes only when the code under test sleeps or waits for
// input. A run that goes on past nLimitMs of virtual time, or reads the
// clock a million times while no time passes, hangs: that ends the fuzz run.
class CFuzzClock : public IClock {
public:
    CFuzzClock(uint32_t dwStartTick, uint64_t nLimitMs) : m_dwStartTick(dwStartTick), m_nLimitUs(nLimitMs * 1000u) {}

    uint32_t GetTickCount() override;
    void Sleep(uint32_t ms) override;

    uint64_t NowUs() const { return m_nNowUs; }
    void AdvanceToUs(uint64_t us);

private:
    uint32_t m_dwStartTick;
    uint64_t m_nLimitUs;
    uint64_t m_nNowUs = 0;
    uint32_t m_nReadsWithoutTime = 0;
};

// One call of the host on the line, in order: a write with its bytes, or a
// read of one byte. bOk is false for a failed write or a read that gave
// nothing although a byte was waiting.
struct CWireEvent {
    bool bWrite = false;
    bool bOk = false;
    std::vector<uint8_t> bytes;  // a read: the byte read, none when it failed
};

// A Base whose every move comes from the fuzzer's input, read as a tape of
// records, one record for each write of the host while the line is up:
//   control byte:  0x80 this write fails (the driver refuses its bytes)
//                  0x40 the line hangs up after this write: later writes
//                       fail and nothing more arrives
//                  0x20 the next read fails (gives nothing although a byte waits)
//                  0x10 the user presses Ctrl-C after this write
//                  0x0F the number of bursts that follow
//   each burst:    delay (units of 12 ms after the write), length, bytes.
// When the tape ends the Base is silent and every write goes through.
class CFuzzedLine {
public:
    CFuzzedLine(CFuzzClock& clock, const uint8_t* pTape, size_t nTape) : m_clock(clock), m_pTape(pTape), m_nTape(nTape)
    {
    }

    int nOpenFailures = 0;           // this many opens fail first
    std::atomic<bool> bStop{false};  // Ctrl-C, set by the tape
    bool bOpen = false;
    bool bHungUp = false;
    int nReadFailures = 0;
    std::vector<CWireEvent> events;

    static constexpr uint32_t DELAY_UNIT_MS = 12;

    uint32_t Waiting() const;
    uint64_t NextDueUs() const;  // UINT64_MAX when nothing more will arrive
    uint8_t TakeByte();
    void Purge();
    // The host wrote: takes this write's record from the tape.
    bool OnWrite(const uint8_t* data, size_t n);

private:
    uint8_t TapeByte() { return m_nPos < m_nTape ? m_pTape[m_nPos++] : 0; }
    void Deliver(uint64_t nDueUs, uint8_t byte);

    struct CInput {
        uint64_t nDueUs;
        uint8_t byte;
    };
    CFuzzClock& m_clock;
    const uint8_t* m_pTape;
    size_t m_nTape;
    size_t m_nPos = 0;
    std::deque<CInput> m_input;  // ordered by due time
};

// The serial device the update opens, on a fuzzed line. The line outlives
// the device so that the run can be checked after the port is gone.
class CFuzzedSerialDevice : public ISerialDevice {
public:
    CFuzzedSerialDevice(CFuzzClock& clock, CFuzzedLine& line) : m_clock(clock), m_line(line) {}

    bool Open(const std::string& strDevice) override;
    COpenFailure LastOpenFailure() const override { return m_failure; }
    void SetupQueues(uint32_t, uint32_t) override {}
    bool ApplyState(const CCommState&) override { return true; }
    void LowerDtr() override {}
    void LowerRts() override {}
    void Close() override { m_line.bOpen = false; }
    uint32_t BytesWaiting() override { return m_line.Waiting(); }
    uint32_t Read(uint8_t* buffer, uint32_t n) override;
    bool Write(const uint8_t* data, size_t n) override;
    bool PurgeInput() override;
    bool WaitForInput(uint32_t ms) override;

private:
    CFuzzClock& m_clock;
    CFuzzedLine& m_line;
    COpenFailure m_failure;
};
