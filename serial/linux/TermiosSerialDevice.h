#pragma once
// Linux: the serial port through termios on the tty device.
#include "serial/SerialDevice.h"
#include "serial/linux/UsbLatencyTimer.h"

#include <memory>
#include <string>

struct termios2;

class CTermiosSerialDevice : public ISerialDevice {
public:
    // strSysRoot: where sysfs is, for the USB adapter's latency timer.
    explicit CTermiosSerialDevice(std::string strSysRoot = "/sys");
    ~CTermiosSerialDevice() override;

    CTermiosSerialDevice(const CTermiosSerialDevice&) = delete;
    CTermiosSerialDevice& operator=(const CTermiosSerialDevice&) = delete;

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
    std::string DescribeLatency() const override;

    // The line settings of state written into tio, which holds the port's
    // current settings; false (tio untouched) for settings no tty can take.
    // Separate from ApplyState because a pseudo-terminal does not keep the
    // character size and parity enable, so tests check those here.
    static bool ComposeTermios(const CCommState& state, termios2& tio);

    // The open descriptor, -1 when closed; for tests that read settings back.
    int Fd() const { return m_hPort; }

private:
    // What became of the request for the driver's low-latency mode.
    enum class ELowLatency {
        Unknown,  // the port is closed
        Set,      // set at the open, cleared again at close
        WasSet,   // already on: nothing to give back
        Refused,  // the driver has no such mode, or would not set it
    };

    bool FailOpen(EOpenError error, int nErrno);
    void RequestLowLatency();
    void RestoreLowLatency();

    int m_hPort = -1;
    // The port's own settings when it was opened, given back at close: a
    // terminal named as the port must not be left raw.
    std::unique_ptr<termios2> m_pSavedSettings;
    COpenFailure m_lastFailure;
    ELowLatency m_lowLatency = ELowLatency::Unknown;
    CUsbLatencyTimer m_latencyTimer;
};
