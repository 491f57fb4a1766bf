// Linux: the serial port through termios on the tty device.
//
// Line settings go through termios2 (TCGETS2/TCSETS2 with BOTHER) so that any
// baud rate, 14400 among them, can be set. <asm/termbits.h> declares those
// and conflicts with the C library's <termios.h>, which is therefore not used.
#include "serial/linux/TermiosSerialDevice.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace {

EOpenError ErrorOfErrno(int nErrno)
{
    switch (nErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return EOpenError::NoDevice;
    case EACCES:
    case EPERM:
        return EOpenError::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return EOpenError::Busy;
    default:
        return EOpenError::Other;
    }
}

// The name of the group owning strDevice, so that the user can be told which
// group to join; the number when the group has no name, empty when unknown.
std::string OwningGroup(const std::string& strDevice)
{
    struct stat st {};
    if (stat(strDevice.c_str(), &st) != 0)
        return {};
    long nSize = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(nSize > 0 ? static_cast<size_t>(nSize) : 1024);
    for (;;) {
        struct group grp {};
        struct group* pResult = nullptr;
        const int nError = getgrgid_r(st.st_gid, &grp, buffer.data(), buffer.size(), &pResult);
        if (nError == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (nError == 0 && pResult != nullptr && pResult->gr_name != nullptr)
            return pResult->gr_name;
        return std::to_string(st.st_gid);
    }
}

uint64_t MonotonicMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

cc_t ControlChar(char c)
{
    return static_cast<cc_t>(static_cast<unsigned char>(c));
}

}  // namespace

CTermiosSerialDevice::CTermiosSerialDevice(std::string strSysRoot) : m_latencyTimer(std::move(strSysRoot)) {}

CTermiosSerialDevice::~CTermiosSerialDevice()
{
    Close();
}

bool CTermiosSerialDevice::Open(const std::string& strDevice)
{
    Close();
    m_lastFailure = COpenFailure{};
    m_lastFailure.device = strDevice;
    m_hPort = open(m_lastFailure.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hPort < 0)
        return FailOpen(ErrorOfErrno(errno), errno);
    // TIOCEXCL keeps other users out but not root; the lock keeps out every
    // other opener that plays by the same rules, root included.
    if (flock(m_hPort, LOCK_EX | LOCK_NB) != 0)
        return FailOpen(ErrorOfErrno(errno), errno);
    if (ioctl(m_hPort, TIOCEXCL) != 0)
        return FailOpen(ErrorOfErrno(errno), errno);  // not a tty at all
    auto saved = std::make_unique<termios2>();
    if (ioctl(m_hPort, TCGETS2, saved.get()) == 0)
        m_pSavedSettings = std::move(saved);
    // Only once the port is held, so that a refused opener never touches
    // what the holder set. The timer comes first: some drivers report it as
    // 1 ms while their low-latency mode is on, which would hide its value.
    m_latencyTimer.Lower(strDevice);
    RequestLowLatency();
    m_lastFailure.error = EOpenError::None;
    return true;
}

void CTermiosSerialDevice::RequestLowLatency()
{
    // A pseudo-terminal has no such mode, and a driver may refuse it: the
    // port works all the same, only later.
    struct serial_struct serial {};
    if (ioctl(m_hPort, TIOCGSERIAL, &serial) != 0) {
        m_lowLatency = ELowLatency::Refused;
        return;
    }
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
        m_lowLatency = ELowLatency::WasSet;
        return;
    }
    serial.flags |= ASYNC_LOW_LATENCY;
    m_lowLatency = ioctl(m_hPort, TIOCSSERIAL, &serial) == 0 ? ELowLatency::Set : ELowLatency::Refused;
}

void CTermiosSerialDevice::RestoreLowLatency()
{
    // Only the flag set at the open, on the driver's settings as they are
    // now.
    struct serial_struct serial {};
    if (m_lowLatency == ELowLatency::Set && ioctl(m_hPort, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        (void)ioctl(m_hPort, TIOCSSERIAL, &serial);
    }
    m_lowLatency = ELowLatency::Unknown;
}

std::string CTermiosSerialDevice::DescribeLatency() const
{
    std::string strDriver;
    switch (m_lowLatency) {
    case ELowLatency::Unknown:
        return {};
    case ELowLatency::Set:
    case ELowLatency::WasSet:
        strDriver = "low latency";
        break;
    case ELowLatency::Refused:
        strDriver = "low latency refused by the driver";
        break;
    }
    const std::string strTimer = m_latencyTimer.Describe();
    return strTimer.empty() ? strDriver : strDriver + ", " + strTimer;
}

bool CTermiosSerialDevice::FailOpen(EOpenError error, int nErrno)
{
    Close();
    m_lastFailure.error = error;
    m_lastFailure.detail = std::system_category().message(nErrno);
    if (error == EOpenError::PermissionDenied)
        m_lastFailure.group = OwningGroup(m_lastFailure.device);
    return false;
}

COpenFailure CTermiosSerialDevice::LastOpenFailure() const
{
    return m_lastFailure;
}

bool CTermiosSerialDevice::ComposeTermios(const CCommState& state, termios2& tio)
{
    tcflag_t nSize = 0;
    switch (state.ByteSize) {
    case 5:
        nSize = CS5;
        break;
    case 6:
        nSize = CS6;
        break;
    case 7:
        nSize = CS7;
        break;
    case 8:
        nSize = CS8;
        break;
    default:
        return false;
    }
    tcflag_t nParity = 0;
    switch (state.Parity) {
    case NOPARITY:
        nParity = 0;
        break;
    case ODDPARITY:
        nParity = PARENB | PARODD;
        break;
    case EVENPARITY:
        nParity = PARENB;
        break;
    case MARKPARITY:
        nParity = PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        nParity = PARENB | CMSPAR;
        break;
    default:
        return false;
    }
    if (state.BaudRate == 0)
        return false;  // speed 0 would hang the line up

    // Raw: every byte passes unchanged in both directions.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL
                                          | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
    if (state.fParity)
        tio.c_iflag |= INPCK;
    if (state.fOutX)
        tio.c_iflag |= IXON;
    if (state.fInX)
        tio.c_iflag |= IXOFF;
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);

    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | nSize | nParity | CLOCAL | CREAD;
    if (state.StopBits == TWOSTOPBITS)
        tio.c_cflag |= CSTOPB;
    tio.c_ispeed = state.BaudRate;
    tio.c_ospeed = state.BaudRate;

    tio.c_cc[VSTART] = ControlChar(state.XonChar);
    tio.c_cc[VSTOP] = ControlChar(state.XoffChar);
    // Reads return at once with what is there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return true;
}

void CTermiosSerialDevice::SetupQueues(uint32_t, uint32_t)
{
    // A tty's buffers are the kernel's: there is nothing to ask for.
}

bool CTermiosSerialDevice::ApplyState(const CCommState& state)
{
    struct termios2 tio {};
    if (ioctl(m_hPort, TCGETS2, &tio) != 0)
        return false;
    if (!ComposeTermios(state, tio))
        return false;
    if (ioctl(m_hPort, TCSETS2, &tio) != 0)
        return false;
    // Pseudo-terminals have no modem lines; their refusal is no failure.
    int nLines = 0;
    if (state.fDtrControl == 1)
        nLines |= TIOCM_DTR;
    if (state.fRtsControl == 1)
        nLines |= TIOCM_RTS;
    if (nLines != 0)
        (void)ioctl(m_hPort, TIOCMBIS, &nLines);
    return true;
}

void CTermiosSerialDevice::LowerDtr()
{
    int nLines = TIOCM_DTR;
    (void)ioctl(m_hPort, TIOCMBIC, &nLines);
}

void CTermiosSerialDevice::LowerRts()
{
    int nLines = TIOCM_RTS;
    (void)ioctl(m_hPort, TIOCMBIC, &nLines);
}

void CTermiosSerialDevice::Close()
{
    if (m_hPort < 0)
        return;
    // In the reverse order of the open.
    RestoreLowLatency();
    m_latencyTimer.Restore();
    if (m_pSavedSettings)
        (void)ioctl(m_hPort, TCSETS2, m_pSavedSettings.get());
    m_pSavedSettings.reset();
    // The exclusive flag outlives this descriptor on a pseudo-terminal whose
    // other side stays open; clear it so the port can be opened again.
    (void)ioctl(m_hPort, TIOCNXCL);
    close(m_hPort);  // also releases the lock
    m_hPort = -1;
}

uint32_t CTermiosSerialDevice::BytesWaiting()
{
    int nWaiting = 0;
    if (ioctl(m_hPort, FIONREAD, &nWaiting) != 0 || nWaiting < 0)
        return 0;
    return static_cast<uint32_t>(nWaiting);
}

uint32_t CTermiosSerialDevice::Read(uint8_t* buffer, uint32_t n)
{
    if (n == 0)
        return 0;
    const ssize_t nRead = read(m_hPort, buffer, n);
    return nRead > 0 ? static_cast<uint32_t>(nRead) : 0;
}

bool CTermiosSerialDevice::Write(const uint8_t* data, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nWritten = write(m_hPort, data + nDone, n - nDone);
        if (nWritten > 0) {
            nDone += static_cast<size_t>(nWritten);
            continue;
        }
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The driver is full: sleep until it takes more. A hang-up wakes the
        // poll, and the next write reports it.
        struct pollfd pfd {
            m_hPort, POLLOUT, 0
        };
        if (poll(&pfd, 1, -1) < 0 && errno != EINTR)
            return false;
        if ((pfd.revents & POLLNVAL) != 0)
            return false;
    }
    return true;
}

bool CTermiosSerialDevice::PurgeInput()
{
    return ioctl(m_hPort, TCFLSH, TCIFLUSH) == 0;
}

bool CTermiosSerialDevice::WaitForInput(uint32_t ms)
{
    const uint64_t dwStart = MonotonicMs();
    struct pollfd pfd {
        m_hPort, POLLIN, 0
    };
    const int nTimeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
    if (poll(&pfd, 1, nTimeout) <= 0)
        return true;  // time is up, or a signal: the caller checks its clock
    if (BytesWaiting() > 0)
        return true;
    // A hung-up line (the adapter unplugged, the other side of a
    // pseudo-terminal closed) reports itself on every poll: no byte will come.
    if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return false;
    // Ready without data or hang-up: sleep the rest rather than let the
    // caller's wait loop spin a core.
    const uint64_t dwElapsed = MonotonicMs() - dwStart;
    if (dwElapsed >= ms)
        return true;
    const uint64_t dwRest = ms - dwElapsed;
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(dwRest / 1000u);
    ts.tv_nsec = static_cast<long>((dwRest % 1000u) * 1000000u);
    (void)nanosleep(&ts, nullptr);
    return true;
}
