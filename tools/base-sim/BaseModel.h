#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How the simulated Base behaves: when its Reset is pressed, and the faults
// it can be told to show, one switch each.
struct CBaseSettings {
    int nResetAfterPolls = -1;                // Reset pressed by itself after this many polls; -1 never
    bool bNoVersion = false;                  // silent after the entry code
    std::string strVersion = "OD-BASE-2.30";  // version text sent before CR
    bool bCrLf = false;                       // LF after the version's CR
    bool bNoReady = false;                    // no ready character
    int nReadyChar = '!';                     // ready character sent
    int nResendPage = -1;                     // this page is answered '@' ...
    int nResendCount = 0;                     // ... this many times before '!'
    int nNoReplyPage = -1;                    // no reply to this page
    int nBadReplyPage = -1;                   // this page is answered with ...
    int nBadReplyByte = 'X';                  // ... this byte
    int nNoiseBytes = 0;                      // bytes of noise before the 0xD0
    uint32_t nVersionDelayMs = 0;             // delay before the version reply
    uint32_t nReadyDelayMs = 0;               // delay between the CR and the ready character
    uint32_t nReplyDelayMs = 0;               // delay before each page reply
    uint32_t nProgramMs = 0;                  // programming of each accepted page, before its '!'
    int nHangUpPage = -1;                     // hang up in the middle of this page
};

// Bytes the Base sends at a given time (microseconds on the driver's clock).
struct CTimedOutput {
    uint64_t nDueUs = 0;
    std::vector<uint8_t> bytes;
};

// One byte as the Base's receiver took it off the line: the speed the host
// sent it at, and when its first and its last bit came (microseconds on the
// driver's clock).
struct CLineByte {
    uint8_t byte = 0;
    uint32_t nBaud = 0;
    uint64_t nStartUs = 0;
    uint64_t nEndUs = 0;
};

// Pauses between the parts of a page frame as the Base saw them arrive, one
// entry per frame, in microseconds.
struct CPauseStats {
    // second page-number byte -> first data byte (host pauses 20 ms)
    std::vector<uint64_t> afterNumberUs;
    // last data byte -> checksum (host pauses 10 ms)
    std::vector<uint64_t> afterDataUs;
    // checksum -> first byte of the next frame (resend, next page or end
    // marker), less the reply delay the Base was set to (nReplyDelayMs). With
    // an immediate reply this is the host's 20 ms pause plus its reaction to
    // the reply; with a delay longer than 20 ms it is the host's reaction only.
    std::vector<uint64_t> afterChecksumUs;

    // On a line (bytes given with ReceiveFromLine): the time the frame's
    // bytes spent on the wire, and the idle line between them, from the end
    // of one byte to the start of the next: between the two page-number
    // bytes, after the number, summed over the data, and before the checksum.
    std::vector<uint64_t> wireUs;
    std::vector<uint64_t> gapInNumberUs;
    std::vector<uint64_t> gapAfterNumberUs;
    std::vector<uint64_t> gapInDataUs;
    std::vector<uint64_t> gapBeforeChecksumUs;
};

// The Base's side of the start commands, the poll and the boot-loader
// dialogue, free of any clock or port: the driver feeds it the host's bytes
// with their arrival times and sends what it asks for when it is due.
class CBaseModel {
public:
    explicit CBaseModel(CBaseSettings settings = {});

    void SetLog(std::function<void(const std::string&)> log);

    // One byte from the host, arrived at nowUs, whatever its speed.
    void Receive(uint8_t byte, uint64_t nowUs);
    // One byte from the host on a serial line. A byte sent at another speed
    // than the Base listens at is garbage: it breaks the command, entry code
    // or frame it came in. The Base listens at 9600 baud, at 19200 after a
    // first U9, at 38400 after a second; its boot loader, from the Reset on,
    // at 38400. Back in its application (end marker, line closed) at 9600.
    void ReceiveFromLine(const CLineByte& received);
    // The speed the Base listens at now.
    uint32_t ListeningBaud() const;
    // The Base's Reset button: its boot loader answers the next poll.
    void PressReset();
    // The host closed the line: back to the application, as after a power cycle.
    void LineClosed();

    // Output scheduled since the last call, in order of due time; the
    // driver sends each when it is due.
    std::vector<CTimedOutput> TakeOutputs();
    // True once the model wants the line hung up (hang-up fault), until
    // LineClosed(); the model ignores the host's bytes meanwhile.
    bool HangUpRequested() const;

    // Poll bytes 0xC0 seen, in the application and before the entry code.
    int PollsSeen() const;
    bool UpdateCompleted() const;               // end marker received (reset by the next entry code)
    const std::vector<uint8_t>& Image() const;  // pages accepted so far in this update, in order
    const CPauseStats& Pauses() const;
    int GarbageBytes() const;  // bytes taken as garbage since the model was made

private:
    enum class EPhase {
        Application,  // running the application: polls go unanswered until Reset
        EntryCode,    // boot loader, waiting for its entry code
        Pages,        // boot loader, receiving page frames
    };

    void Log(const std::string& strLine) const;
    void Send(std::vector<uint8_t> bytes, uint64_t nDueUs);
    void EnterApplication();
    void ResetIfDue();
    void Take(const CLineByte& received, bool bGarbage);
    void TakeGarbage(const CLineByte& received);
    void ReceiveInApplication(uint8_t byte, uint64_t nowUs);
    void ReceiveEntryCode(uint8_t byte, uint64_t nowUs);
    void ReceiveFrameByte(const CLineByte& received, bool bGarbage);
    void RecordFrameWire(int nIndex, const CLineByte& received);
    void LogFrameWire(uint64_t nGapBeforeChecksumUs) const;
    void FinishFrame(uint8_t nChecksum, uint64_t nowUs);
    void StartBootLoader(uint64_t nowUs);
    void StartCommandUnderstood(const std::string& strName, uint32_t nNextBaud);

    CBaseSettings m_settings;
    std::function<void(const std::string&)> m_log;
    EPhase m_ePhase = EPhase::Application;
    bool m_bResetPressed = false;
    int m_nPollsSeen = 0;     // every poll since the model was made
    int m_nSessionPolls = 0;  // polls since the last return to the application
    bool m_bOnLine = false;   // bytes come with their speed and wire times
    uint32_t m_nListeningBaud;
    int m_nGarbageBytes = 0;
    std::string m_strRecent;  // last bytes seen, to spot commands and the entry code

    // The page frame under way.
    int m_nFrameBytes = 0;  // bytes of the frame received so far
    int m_nFramePage = 0;
    uint8_t m_nFrameSum = 0;
    std::vector<uint8_t> m_frameData;
    uint64_t m_nNumberUs = 0;  // arrival of the second page-number byte
    uint64_t m_nLastDataUs = 0;
    bool m_bFrameSpoiled = false;  // garbage came in the frame
    bool m_bChecksumSeen = false;  // a checksum arrived and no frame has started since
    uint64_t m_nChecksumUs = 0;
    uint64_t m_nReplyDelayUs = 0;  // how long the Base took over its last page reply
    // The frame's bytes on the wire so far.
    uint64_t m_nFrameStartUs = 0;
    uint64_t m_nPreviousEndUs = 0;
    uint64_t m_nFrameWireNs = 0;
    uint64_t m_nGapInNumberUs = 0;
    uint64_t m_nGapAfterNumberUs = 0;
    uint64_t m_nGapInDataUs = 0;

    int m_nExpectedPage = 0;
    int m_nResendsGiven = 0;  // '@' answers given so far to nResendPage
    bool m_bHangUp = false;
    bool m_bCompleted = false;
    std::vector<uint8_t> m_image;
    CPauseStats m_pauses;
    std::vector<CTimedOutput> m_outputs;
};
