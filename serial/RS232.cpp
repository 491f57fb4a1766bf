#include "serial/RS232.h"

#include "serial/PortName.h"

#include <cstring>

namespace {

// Open and Configure accept different sets of speeds and parities, as the
// Base's home platform's serial class always has: Open takes every rate and
// parity its callers may name, Configure only those the update switches
// between. Callers rely on a rate outside a set falling back to 9600 and a
// parity outside it to none, so the two tables stay apart.
uint32_t OpenBaudRate(int nBaud)
{
    switch (nBaud) {
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        return static_cast<uint32_t>(nBaud);
    default:
        return 9600;
    }
}

uint32_t ConfigureBaudRate(int nBaud)
{
    switch (nBaud) {
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        return static_cast<uint32_t>(nBaud);
    default:
        return 9600;
    }
}

uint8_t OpenParity(int nLetter)
{
    switch (nLetter) {
    case 'E':
        return EVENPARITY;
    case 'M':
        return MARKPARITY;
    case 'O':
        return ODDPARITY;
    case 'S':
        return SPACEPARITY;
    default:
        return NOPARITY;
    }
}

uint8_t ConfigureParity(int nLetter)
{
    switch (nLetter) {
    case 'E':
        return EVENPARITY;
    case 'O':
        return ODDPARITY;
    default:
        return NOPARITY;
    }
}

}  // namespace

CRS232::CRS232(std::unique_ptr<ISerialDevice> device, IInstalledPorts& ports)
    : m_ports(ports), m_hPort(std::move(device))
{
}

CRS232::~CRS232()
{
    Close();
}

bool CRS232::Open(int nPort, int nBaud, int nParity, int nDataBits, int nStopBits)
{
    std::vector<CInstalledPort> installed;
    const std::string strDevice = m_ports.List(installed) ? DeviceOfPort(installed, nPort) : std::string();
    return OpenDevice(strDevice, nPort, nBaud, nParity, nDataBits, nStopBits);
}

bool CRS232::OpenDevice(const std::string& strDevice, int nPort, int nBaud, int nParity, int nDataBits, int nStopBits)
{
    Close();
    m_nPort = nPort;

    m_dcb = CCommState{};
    m_dcb.BaudRate = OpenBaudRate(nBaud);
    m_dcb.Parity = OpenParity(nParity);
    m_dcb.StopBits = nStopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    m_dcb.ByteSize = static_cast<uint8_t>(nDataBits);

    m_notInstalled = {};
    if (strDevice.empty()) {
        m_notInstalled = COpenFailure{EOpenError::NotInstalled, "", "", ComPortName(nPort) + " is not installed"};
        return false;
    }
    if (!m_hPort->Open(strDevice))
        return false;

    m_bOpen = true;
    m_nInQueueSize = SERIAL_QUEUE_SIZE;
    m_nOutQueueSize = SERIAL_QUEUE_SIZE;
    m_hPort->SetupQueues(m_nInQueueSize, m_nOutQueueSize);
    // Once the port is ours, a refused setting is not a failed open: the
    // update goes on, and a port that cannot carry it fails at its writes.
    (void)m_hPort->ApplyState(m_dcb);
    return true;
}

bool CRS232::Configure(int nBaud, int nParity, int nDataBitsDigit)
{
    m_dcb.BaudRate = ConfigureBaudRate(nBaud);
    m_dcb.Parity = ConfigureParity(nParity);
    m_dcb.ByteSize = static_cast<uint8_t>(nDataBitsDigit - '0');
    // As at open, a refused setting shows at the writes that follow.
    (void)m_hPort->ApplyState(m_dcb);
    // Bytes received at the old speed are noise at the new one.
    return PurgeInput();
}

bool CRS232::WriteByte(int nByte)
{
    const uint8_t byte = static_cast<uint8_t>(nByte & 0xFF);
    return m_hPort->Write(&byte, 1);
}

bool CRS232::WriteBytes(const void* pData, int nCount)
{
    if (nCount <= 0)
        return nCount == 0;
    return m_hPort->Write(static_cast<const uint8_t*>(pData), static_cast<size_t>(nCount));
}

bool CRS232::WriteString(const char* pszText)
{
    const size_t n = std::strlen(pszText);
    if (n == 0)
        return true;
    return m_hPort->Write(reinterpret_cast<const uint8_t*>(pszText), n);
}

uint32_t CRS232::BytesWaiting()
{
    return m_hPort->BytesWaiting();
}

bool CRS232::PurgeInput()
{
    return m_hPort->PurgeInput();
}

uint32_t CRS232::Read(void* pBuffer, uint32_t nCount)
{
    if (nCount == 0)
        return 0;
    const uint32_t nWaiting = BytesWaiting();
    if (nWaiting == 0)
        return 0;
    if (nWaiting < nCount)
        nCount = nWaiting;
    return m_hPort->Read(static_cast<uint8_t*>(pBuffer), nCount);
}

void CRS232::Close()
{
    if (!m_bOpen)
        return;
    m_hPort->LowerDtr();
    m_hPort->LowerRts();
    m_hPort->Close();
    m_bOpen = false;
}

int CRS232::GetPortNumber() const
{
    return m_bOpen ? m_nPort : -1;
}

bool CRS232::WaitForInput(uint32_t ms)
{
    return m_hPort->WaitForInput(ms);
}

COpenFailure CRS232::LastOpenFailure() const
{
    return m_notInstalled.error != EOpenError::None ? m_notInstalled : m_hPort->LastOpenFailure();
}

std::string CRS232::DescribeLatency() const
{
    return m_bOpen ? m_hPort->DescribeLatency() : std::string();
}
