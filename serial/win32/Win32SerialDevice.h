#pragma once
// Windows: the serial port through the communications functions on
// "\\.\COM<n>".
#include "serial/SerialDevice.h"

// A synchronous handle opened with share mode 0. Reads return at once with
// what has arrived. A wait for input is one ReadFile of one byte with a total
// time-out of the wait's length, which returns as soon as a byte arrives; that
// byte is kept as a look-ahead, which BytesWaiting counts and Read hands out
// first, so no byte is lost and nothing spins. (An overlapped handle with
// WaitCommEvent would do the same, at the price of making every read and write
// overlapped.)
class CWin32SerialDevice : public ISerialDevice {
public:
    CWin32SerialDevice() = default;
    ~CWin32SerialDevice() override;
    CWin32SerialDevice(const CWin32SerialDevice&) = delete;
    CWin32SerialDevice& operator=(const CWin32SerialDevice&) = delete;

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

    // The port's handle while open, else null: for reading the driver's
    // settings back.
    void* Handle() const { return m_hPort; }

private:
    bool SetReadTimeouts(uint32_t nWaitMs);
    bool LineIsUp(uint32_t& nQueued);

    void* m_hPort = nullptr;  // INVALID_HANDLE_VALUE is never kept: null while closed
    COpenFailure m_lastFailure;
    bool m_bLookAhead = false;
    uint8_t m_nLookAhead = 0;
};
