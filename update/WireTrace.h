#pragma once
#include "platform/Clock.h"
#include "serial/CommState.h"
#include "serial/SerialDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

// A wire trace of one port, for support: every byte written and read with
// its time in ms since the port opened, in hex with the dialogue's names
// where they apply, every pause, and every change of the line. It names the
// bytes by following the dialogue as they pass (start commands, poll and
// answer, entry code, version reply, ready character, page frames, replies,
// end marker); a byte it cannot name is shown as hex with no name.
//
// One line per event:
//
//          TIME ms  M  HEX  NAME
//
// with the marker M: '>' written (taken by the driver), 'X' a write the
// driver refused (not sent), '<' read, '.' pause, '*' the port (open, line
// settings, modem lines, purge, hang-up, close), '#' a note. An event of more
// than 16 bytes shows its first 16 and "...(N bytes)"; all its bytes follow
// on continuation lines "| OFFSET  HEX", the offset in hex. After a few unanswered polls in a
// row, further polls and the pauses between them are left out and summed up
// in one line "> C0 xN" when something else happens.
//
// Times are those of the calls: a write's and a read's when the call
// returned, a pause's when it began. Before the first open they count from
// the trace's start. One trace serves one port and one thread; the stream
// must outlive the trace, and every line is flushed.
class CWireTrace {
public:
    CWireTrace(std::ostream& out, IClock& clock);
    ~CWireTrace();
    CWireTrace(const CWireTrace&) = delete;
    CWireTrace& operator=(const CWireTrace&) = delete;

    // A line of free text (the port's latency, the firmware's name).
    void Note(const std::string& strText);

    // What the traced device and the tracing clock report.
    void RecordOpen(const std::string& strDevice);
    void RecordOpenFailure(const std::string& strDevice, const COpenFailure& failure);
    void RecordQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize);
    void RecordLineSettings(const CCommState& state, bool bApplied);
    void RecordDtrLowered();
    void RecordRtsLowered();
    void RecordClose();
    void RecordPurge(bool bPurged);
    void RecordWrite(const uint8_t* data, size_t n, bool bTaken);
    void RecordRead(const uint8_t* data, uint32_t nRead, uint32_t nAsked);
    void RecordHangUp();
    // A pause of nMs that began at dwStartTick and has just ended.
    void RecordPause(uint32_t nMs, uint32_t dwStartTick);

    // Writes out the summary of the polls left out so far; every event but a
    // poll or a pause does it first, and so does the destructor.
    void Flush();

    // Where the dialogue stands, as the trace has followed it.
    struct CDialogue {
        enum class EBaseSide { BeforeEntryCode, Version, Ready, Pages };
        bool bFrames = false;  // the entry code went: the host now sends page frames
        EBaseSide baseSide = EBaseSide::BeforeEntryCode;
        std::string strVersion;   // the version reply's first characters
        int nVersionCount = 0;    // characters of the version reply so far
        int nFramePos = 0;        // bytes of the page frame under way
        int nFrameHigh = 0;       // its page number's high byte
        int nFramePage = 0;       // its page number, once both bytes went
        uint8_t nDataSum = 0;     // sum of its data bytes so far
        bool bReplyDue = false;   // a checksum went; the Base's reply comes next
        int nReplyPage = 0;       // the page the reply is for
        int nNextPage = 0;        // the page after the last one taken
        int nResendPage = -1;     // the page the Base last asked for again ...
        int nResendRequests = 0;  // ... and how often
    };

private:
    struct CPollRun {
        int nShown = 0;         // polls of this run written in full
        uint32_t nLeftOut = 0;  // polls left out since
        uint32_t dwFirstLeftOutTick = 0;
        uint32_t dwLastPollTick = 0;
        uint32_t nPauses = 0;   // pauses left out ...
        uint64_t nPauseMs = 0;  // ... and their length in all
    };

    bool LeaveOutPoll(uint32_t dwTick);
    uint32_t ElapsedMs(uint32_t dwTick) const;
    std::string LineStart(uint32_t dwTick, char marker) const;
    void EventLine(uint32_t dwTick, char marker, const std::string& strText);
    void HexLine(uint32_t dwTick, char marker, const std::string& strHex, const std::string& strName);
    void BytesLine(uint32_t dwTick, char marker, const uint8_t* data, size_t n, const std::string& strName);
    void EndLine(const std::string& strLine);

    std::ostream& m_out;
    IClock& m_clock;
    uint32_t m_dwOriginTick;
    bool m_bOpened = false;
    uint32_t m_nLastBaud = 0;  // 0 before the first line settings after an open
    CDialogue m_dialogue;
    CPollRun m_pollRun;
};

// The device, with every call recorded in trace; every call is passed on
// as it is. The trace must outlive the device.
std::unique_ptr<ISerialDevice> TraceSerialDevice(std::unique_ptr<ISerialDevice> device, CWireTrace& trace);

// A clock whose every Sleep is recorded in trace as a pause. trace must read
// the same tick counter (clock itself, or this object).
class CTracingClock : public IClock {
public:
    CTracingClock(IClock& clock, CWireTrace& trace) : m_clock(clock), m_trace(trace) {}

    uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
    void Sleep(uint32_t ms) override;

private:
    IClock& m_clock;
    CWireTrace& m_trace;
};
