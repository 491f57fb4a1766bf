// Linux only: the simulated Base on the master side of a pseudo-terminal pair.
#pragma once
#include "tools/base-sim/BaseModel.h"
#include "tools/base-sim/LatencyTimerFile.h"
#include "tools/base-sim/SerialWire.h"
#include "tools/base-sim/UsbAdapterBuffer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CPtyBaseOptions {
    std::string strLinkPath;     // symbolic link to the slave; empty for none
    std::string strName;         // how the ready line names the port
    std::string strSavePath;     // the image is written here at the end marker; empty for none
    bool bResetOnEnter = false;  // each line on stdin presses Reset
    bool bExitAfterUpdate = false;
    // Bytes take the time a serial line at the host's speed needs, both ways.
    bool bWire = false;
    // A USB adapter's latency timer holds the Base's replies; 0 for none.
    uint32_t nLatencyTimerMs = 0;
    // Below this root the adapter's latency_timer is kept for the host to
    // lower; empty for none (the timer then stays as set).
    std::string strSysfsRoot;
};

// Exit codes of Run.
enum : int { SIM_EXIT_OK = 0, SIM_EXIT_FAILURE = 1, SIM_EXIT_HUNG_UP = 3 };

// Plays a CBaseModel on a pseudo-terminal: the host opens the slave (or the
// link to it) as its serial port. The simulator never holds the slave open
// itself, so a hung-up master means nobody has the port open.
class CPtyBase {
public:
    CPtyBase(CBaseModel& model, CPtyBaseOptions options, std::function<void(const std::string&)> log);
    ~CPtyBase();
    CPtyBase(const CPtyBase&) = delete;
    CPtyBase& operator=(const CPtyBase&) = delete;

    // Runs until SIGINT or SIGTERM, or with bExitAfterUpdate until the update
    // has ended; SIGUSR1 presses Reset. Returns the exit code.
    int Run();

private:
    struct CPending {
        uint64_t nDueUs = 0;
        std::vector<uint8_t> bytes;
    };
    // A byte the host wrote, and when the simulator found it.
    struct CFromHost {
        uint8_t byte = 0;
        uint64_t nReadyUs = 0;
    };

    bool OpenPair();
    void ClosePair(bool bRemoveLink = true);
    bool PointLink();
    void RemoveLink();
    bool SaveImage();
    void Log(const std::string& strLine) const;

    bool HandleSignal();
    void HandleStdin();
    void CheckOpened();
    void ReadMaster();
    void AfterInput(uint64_t nowUs);
    void Disconnect(const std::string& strWhy);
    void ClearExclusive();
    void HangUp();
    void CarryHostBytes(uint64_t nowUs);
    void SendToHost(const CPending& output);
    uint32_t LatencyTimerMs() const;
    uint32_t HostSpeed(bool bSending) const;
    void ForgetLine(uint64_t nOriginUs);
    bool SendDue(uint64_t nowUs);
    int64_t WaitUs(uint64_t nowUs) const;

    CBaseModel& m_model;
    CPtyBaseOptions m_options;
    std::function<void(const std::string&)> m_log;

    int m_nMasterFd = -1;
    int m_nSignalFd = -1;
    std::string m_strSlavePath;
    bool m_bConnected = false;  // someone holds the slave open
    bool m_bWatchStdin = false;
    bool m_bImageSaved = false;  // the completed update's image has been handled
    bool m_bExitWhenClosed = false;
    uint64_t m_nExitByUs = 0;  // with m_bExitWhenClosed: exit even if the host keeps the port
    int m_nExitCode = -1;      // >= 0: leave the loop with this code

    std::vector<CPending> m_pending;  // outputs not yet due, by due time
    std::vector<uint8_t> m_writing;   // due bytes the driver has not taken yet

    // The host's bytes read off the pseudo-terminal wait for the line; one
    // at a time is on it.
    std::deque<CFromHost> m_fromHost;
    std::optional<CLineByte> m_onLine;
    CSerialWire m_hostLine;       // host to Base
    CSerialWire m_baseLine;       // Base to host
    CUsbAdapterBuffer m_adapter;  // the Base's bytes until they reach the host
    CLatencyTimerFile m_timerFile;
};
