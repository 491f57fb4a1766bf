#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How the simulated Base behaves: when its Reset is pressed, and the faults
// it can be told to show, one switch each.
struct CBaseSettings {
    int nResetAfterPolls = -1;        // Reset pressed by itself after this many polls; -1 never
    bool bNoVersion = false;          // silent after the entry code
    std::string strVersion = "OD-BASE-2.30";  // version text sent before CR
    bool bCrLf = false;               // LF after the version's CR
    bool bNoReady = false;            // no ready character
    int nReadyChar = '!';             // ready character sent
    int nResendPage = -1;             // this page is answered '@' ...
    int nResendCount = 0;             // ... this many times before '!'
    int nNoReplyPage = -1;            // no reply to this page
    int nBadReplyPage = -1;           // this page is answered with ...
    int nBadReplyByte = 'X';          // ... this byte
    int nNoiseBytes = 0;              // bytes of noise before the 0xD0
    uint32_t nVersionDelayMs = 0;     // delay before the version reply
    uint32_t nReadyDelayMs = 0;       // delay between the CR and the ready character
    uint32_t nReplyDelayMs = 0;       // delay before each page reply
    int nHangUpPage = -1;             // hang up in the middle of this page
};

// Bytes the Base sends at a given time (microseconds on the driver's clock).
struct CTimedOutput {
    uint64_t nDueUs = 0;
    std::vector<uint8_t> bytes;
};

// Pauses between the parts of a page frame as the Base saw them arrive.
struct CPauseStats {
    std::vector<uint64_t> afterNumberUs;    // page number -> page data (host pauses 20 ms)
    std::vector<uint64_t> afterDataUs;      // page data -> checksum (host pauses 10 ms)
    std::vector<uint64_t> afterChecksumUs;  // checksum -> next frame, less the reply time (host pauses 20 ms)
};

// The Base's side of the start commands, the poll and the boot-loader
// dialogue, free of any clock or port: the driver feeds it the host's bytes
// with their arrival times and sends what it asks for when it is due.
class CBaseModel {
public:
    explicit CBaseModel(CBaseSettings settings = {});

    void SetLog(std::function<void(const std::string&)> log);

    // One byte from the host, arrived at nowUs.
    void Receive(uint8_t byte, uint64_t nowUs);
    // The Base's Reset button: its boot loader answers the next poll.
    void PressReset();
    // The host closed the line: back to the application, as after a power cycle.
    void LineClosed();

    // Output scheduled since the last call, in order of due time; the
    // driver sends each when it is due.
    std::vector<CTimedOutput> TakeOutputs();
    // True once the model wants the line hung up (hang-up fault).
    bool HangUpRequested() const;

    int PollsSeen() const;
    bool UpdateCompleted() const;              // end marker received
    const std::vector<uint8_t>& Image() const; // pages accepted so far, in order
    const CPauseStats& Pauses() const;

private:
    struct CState;
    // see BaseModel.cpp
};
