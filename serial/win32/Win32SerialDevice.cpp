// Windows: the serial port through CreateFileA, SetupComm, SetCommTimeouts,
// SetCommState, SetCommMask, ClearCommError, PurgeComm, ReadFile, WriteFile,
// EscapeCommFunction and CloseHandle.
#include "serial/win32/Win32SerialDevice.h"

#include <windows.h>

namespace {

std::string SystemMessage(DWORD nError)
{
    char szText[256] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError, 0,
                                     szText, sizeof szText, nullptr);
    std::string text(szText, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(nError) : text;
}

EOpenError ErrorOf(DWORD nError)
{
    switch (nError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return EOpenError::NoDevice;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EOpenError::Busy;  // a COM port is opened with share mode 0
    default:
        return EOpenError::Other;
    }
}

HANDLE H(void* p)
{
    return static_cast<HANDLE>(p);
}

}  // namespace

CWin32SerialDevice::~CWin32SerialDevice()
{
    Close();
}

bool CWin32SerialDevice::Open(const std::string& strDevice)
{
    Close();
    m_lastFailure = COpenFailure{EOpenError::None, strDevice, "", ""};
    const HANDLE hPort =
        ::CreateFileA(strDevice.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hPort == INVALID_HANDLE_VALUE) {
        const DWORD nError = ::GetLastError();
        m_lastFailure.error = ErrorOf(nError);
        m_lastFailure.detail = SystemMessage(nError);
        return false;
    }
    m_hPort = hPort;
    return true;
}

COpenFailure CWin32SerialDevice::LastOpenFailure() const
{
    return m_lastFailure;
}

void CWin32SerialDevice::SetupQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize)
{
    // Refused sizes or time-outs are not a failed open: the port works with
    // the driver's own, and a port that cannot carry the update fails at its
    // writes.
    (void)::SetupComm(H(m_hPort), nInQueueSize, nOutQueueSize);
    (void)SetReadTimeouts(0);
}

bool CWin32SerialDevice::SetReadTimeouts(uint32_t nWaitMs)
{
    // Without a wait: a read returns at once with what has arrived. With one:
    // at once when a byte is there, else at the first byte or after nWaitMs.
    // Writes have no time-out either way.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = nWaitMs == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = nWaitMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    return ::SetCommTimeouts(H(m_hPort), &timeouts) != 0;
}

bool CWin32SerialDevice::ApplyState(const CCommState& state)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = state.BaudRate;
    dcb.fBinary = state.fBinary;
    dcb.fParity = state.fParity;
    dcb.fOutxCtsFlow = state.fOutxCtsFlow;
    dcb.fOutxDsrFlow = state.fOutxDsrFlow;
    // Two-bit fields: set from their constants, which is all they hold.
    switch (state.fDtrControl) {
    case DTR_CONTROL_ENABLE:
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        break;
    case DTR_CONTROL_HANDSHAKE:
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        break;
    default:
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        break;
    }
    dcb.fDsrSensitivity = state.fDsrSensitivity;
    dcb.fTXContinueOnXoff = state.fTXContinueOnXoff;
    dcb.fOutX = state.fOutX;
    dcb.fInX = state.fInX;
    dcb.fErrorChar = state.fErrorChar;
    dcb.fNull = state.fNull;
    switch (state.fRtsControl) {
    case RTS_CONTROL_ENABLE:
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        break;
    case RTS_CONTROL_HANDSHAKE:
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case RTS_CONTROL_TOGGLE:
        dcb.fRtsControl = RTS_CONTROL_TOGGLE;
        break;
    default:
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        break;
    }
    dcb.fAbortOnError = state.fAbortOnError;
    dcb.XonLim = state.XonLim;
    dcb.XoffLim = state.XoffLim;
    dcb.ByteSize = state.ByteSize;
    dcb.Parity = state.Parity;
    dcb.StopBits = state.StopBits;
    dcb.XonChar = state.XonChar;
    dcb.XoffChar = state.XoffChar;
    dcb.ErrorChar = state.ErrorChar;
    dcb.EofChar = state.EofChar;
    dcb.EvtChar = state.EvtChar;
    const bool bApplied = ::SetCommState(H(m_hPort), &dcb) != 0;
    // No operation waits on these events; they are set as the port always had them.
    (void)::SetCommMask(H(m_hPort), EV_RXCHAR | EV_RXFLAG);
    return bApplied;
}

void CWin32SerialDevice::LowerDtr()
{
    (void)::EscapeCommFunction(H(m_hPort), CLRDTR);  // a port without modem lines refuses; nothing to do then
}

void CWin32SerialDevice::LowerRts()
{
    (void)::EscapeCommFunction(H(m_hPort), CLRRTS);  // as for DTR
}

void CWin32SerialDevice::Close()
{
    if (m_hPort == nullptr)
        return;
    ::CloseHandle(H(m_hPort));
    m_hPort = nullptr;
    m_bLookAhead = false;
}

uint32_t CWin32SerialDevice::BytesWaiting()
{
    COMSTAT status{};
    DWORD nErrors = 0;
    const uint32_t nQueued = ::ClearCommError(H(m_hPort), &nErrors, &status) ? status.cbInQue : 0;
    return nQueued + (m_bLookAhead ? 1 : 0);
}

uint32_t CWin32SerialDevice::Read(uint8_t* buffer, uint32_t n)
{
    if (n == 0)
        return 0;
    uint32_t nDone = 0;
    if (m_bLookAhead) {
        buffer[nDone++] = m_nLookAhead;
        m_bLookAhead = false;
    }
    DWORD nRead = 0;
    if (nDone < n && ::ReadFile(H(m_hPort), buffer + nDone, n - nDone, &nRead, nullptr))
        nDone += nRead;
    return nDone;
}

bool CWin32SerialDevice::Write(const uint8_t* data, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        DWORD nWritten = 0;
        if (!::WriteFile(H(m_hPort), data + nDone, static_cast<DWORD>(n - nDone), &nWritten, nullptr) || nWritten == 0)
            return false;
        nDone += nWritten;
    }
    return true;
}

bool CWin32SerialDevice::PurgeInput()
{
    m_bLookAhead = false;
    return ::PurgeComm(H(m_hPort), PURGE_RXCLEAR) != 0;
}

// A line that is gone (the adapter unplugged, or under Wine a pseudo-terminal
// hung up) fails the status query, while a read on it comes back empty as a
// quiet line's does: the failed query is how the wait tells a hang-up.
bool CWin32SerialDevice::LineIsUp(uint32_t& nQueued)
{
    COMSTAT status{};
    DWORD nErrors = 0;
    if (!::ClearCommError(H(m_hPort), &nErrors, &status))
        return false;
    nQueued = status.cbInQue;
    return true;
}

// One byte read with a total time-out of the wait: the driver returns it the
// moment it arrives, and keeps it as the look-ahead. The port stays a plain
// synchronous handle, so every other read and write stays as simple as the
// rest of the system expects (an overlapped handle for WaitCommEvent would
// make each of them overlapped).
bool CWin32SerialDevice::WaitForInput(uint32_t ms)
{
    uint32_t nQueued = 0;
    if (!LineIsUp(nQueued))
        return false;
    if (nQueued > 0 || m_bLookAhead)
        return true;
    if (!SetReadTimeouts(ms))
        return false;
    DWORD nRead = 0;
    const bool bRead = ::ReadFile(H(m_hPort), &m_nLookAhead, 1, &nRead, nullptr) != 0;
    (void)SetReadTimeouts(0);  // a refusal here shows as a failed wait or read next
    if (!bRead)
        return false;  // the device is gone (unplugged, or the driver failed)
    m_bLookAhead = nRead == 1;
    return m_bLookAhead || LineIsUp(nQueued);  // nothing came: quiet, or dropped during the wait
}
