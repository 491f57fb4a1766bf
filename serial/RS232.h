#pragma once
#include "serial/CommState.h"
#include "serial/InstalledPorts.h"
#include "serial/SerialDevice.h"

#include <cstdint>
#include <memory>

// One serial port, opened by number and driven synchronously. It fixes the
// line settings at open, sends bytes and text, counts and reads waiting bytes
// without ever blocking, and lowers DTR then RTS when it closes. It knows
// nothing of the device protocol: callers do all waiting and retrying.
class CRS232 {
public:
    // ports names the device behind each COM number at every Open; it must
    // outlive this object.
    CRS232(std::unique_ptr<ISerialDevice> device, IInstalledPorts& ports);
    virtual ~CRS232();
    CRS232(const CRS232&) = delete;
    CRS232& operator=(const CRS232&) = delete;

    // Opens COM<nPort>, the device the installed ports name for it.
    bool Open(int nPort, int nBaud, int nParity, int nDataBits, int nStopBits);
    // Opens a device given by its path (a port that is not installed as a
    // COM number); GetPortNumber then gives nPort.
    bool OpenDevice(const std::string& strDevice, int nPort, int nBaud, int nParity, int nDataBits, int nStopBits);
    bool Configure(int nBaud, int nParity, int nDataBitsDigit);
    bool WriteByte(int nByte);
    bool WriteBytes(const void* pData, int nCount);
    bool WriteString(const char* pszText);
    uint32_t BytesWaiting();
    bool PurgeInput();
    uint32_t Read(void* pBuffer, uint32_t nCount);
    void Close();
    int GetPortNumber() const;
    // What the driver says of the latency of received bytes; empty when closed.
    std::string DescribeLatency() const;

    // Blocks until a byte waits or ms have passed (or a little earlier);
    // lets waits for the device block in the kernel instead of spinning.
    // False when the line has hung up.
    bool WaitForInput(uint32_t ms);

    // Why the last Open failed.
    COpenFailure LastOpenFailure() const;

private:
    IInstalledPorts& m_ports;
    COpenFailure m_notInstalled;  // set when the last Open found no device for its number
    int m_nPort = -1;
    CCommState m_dcb;
    bool m_bOpen = false;
    std::unique_ptr<ISerialDevice> m_hPort;
    // The driver queue sizes asked for at the last successful open: room for
    // a whole page image's worth of frames either way.
    uint32_t m_nInQueueSize = 0;
    uint32_t m_nOutQueueSize = 0;
};

constexpr uint32_t SERIAL_QUEUE_SIZE = 32768;
