// Linux only: pseudo-terminal pair, signalfd and ppoll.
//
// Line settings go through termios2 (TCGETS2), which gives the speed the
// host set as a number whichever way it set it; <asm/termbits.h> declares it
// and conflicts with the C library's <termios.h>, which is therefore not used.
#include "tools/base-sim/PtyBase.h"

#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// While nobody holds the port, the master reports a hang-up at once, so the
// loop sleeps between checks instead of polling it.
constexpr int64_t kClosedCheckUs = 20'000;
// With --exit-after-update, how long to wait for the host to close the port
// after the end marker before leaving anyway.
constexpr uint64_t kExitGraceUs = 2'000'000;

uint64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

std::string Errno()
{
    return std::strerror(errno);
}

// A clean 8-bit line: no echo, no CR/LF translation, no signals, no flow
// control, reads that return what is there.
bool SetRawMode(int nFd)
{
    termios2 tio{};
    if (ioctl(nFd, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ioctl(nFd, TCSETS2, &tio) == 0;
}

std::string MsText(uint64_t nUs)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f ms", static_cast<double>(nUs) / 1000.0);
    return buffer;
}

bool WriteAll(int nFd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t nDone = write(nFd, data, n);
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += nDone;
        n -= static_cast<size_t>(nDone);
    }
    return true;
}

}  // namespace

CPtyBase::CPtyBase(CBaseModel& model, CPtyBaseOptions options, std::function<void(const std::string&)> log)
    : m_model(model), m_options(std::move(options)), m_log(std::move(log))
{
}

CPtyBase::~CPtyBase()
{
    ClosePair();
    if (m_nSignalFd >= 0)
        close(m_nSignalFd);
}

void CPtyBase::Log(const std::string& strLine) const
{
    if (m_log)
        m_log(strLine);
}

bool CPtyBase::OpenPair()
{
    m_nMasterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nMasterFd < 0) {
        Log("cannot create a pseudo-terminal: " + Errno());
        return false;
    }
    char name[128];
    if (grantpt(m_nMasterFd) != 0 || unlockpt(m_nMasterFd) != 0 || ptsname_r(m_nMasterFd, name, sizeof name) != 0) {
        Log("cannot prepare the pseudo-terminal: " + Errno());
        ClosePair();
        return false;
    }
    m_strSlavePath = name;

    // Raw mode once, here: the settings stay with the pair while the master
    // is open, so a host that opens the port sees a clean 8-bit line even
    // before it sets its own mode (no echo, no CR/LF translation).
    const int nSlaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (nSlaveFd < 0) {
        Log("cannot open " + m_strSlavePath + ": " + Errno());
        ClosePair();
        return false;
    }
    const bool bRaw = SetRawMode(nSlaveFd);
    close(nSlaveFd);
    if (!bRaw) {
        Log("cannot set raw mode on " + m_strSlavePath + ": " + Errno());
        ClosePair();
        return false;
    }
    m_bConnected = false;
    if (m_options.nLatencyTimerMs > 0 && !m_options.strSysfsRoot.empty()) {
        if (!m_timerFile.Create(m_options.strSysfsRoot, m_strSlavePath, m_options.nLatencyTimerMs)) {
            Log("cannot write the latency timer below " + m_options.strSysfsRoot);
            ClosePair();
            return false;
        }
        Log("latency timer " + m_timerFile.File().string() + " holds " + std::to_string(m_options.nLatencyTimerMs)
            + " ms");
    }
    if (!PointLink()) {
        ClosePair();
        return false;
    }
    const std::string& strName = m_options.strName.empty() ? m_strSlavePath : m_options.strName;
    Log("port " + strName + " is " + m_strSlavePath
        + (m_options.strLinkPath.empty() ? "" : " (link " + m_options.strLinkPath + ")"));
    std::printf("ready %s %s\n", strName.c_str(), m_strSlavePath.c_str());
    std::fflush(stdout);
    return true;
}

void CPtyBase::ClosePair(bool bRemoveLink)
{
    if (bRemoveLink)
        RemoveLink();
    if (m_nMasterFd >= 0)
        close(m_nMasterFd);
    m_nMasterFd = -1;
    m_bConnected = false;
    m_pending.clear();
    m_writing.clear();
    ForgetLine(0);
    m_timerFile.Remove();
}

// Nothing is on its way in either direction any more.
void CPtyBase::ForgetLine(uint64_t nOriginUs)
{
    m_fromHost.clear();
    m_onLine.reset();
    m_hostLine.Clear();
    m_baseLine.Clear();
    m_adapter.Restart(nOriginUs);
}

bool CPtyBase::PointLink()
{
    if (m_options.strLinkPath.empty())
        return true;
    const std::string& strLink = m_options.strLinkPath;
    struct stat st {};
    if (lstat(strLink.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        Log(strLink + " exists and is not a symbolic link; not replacing it");
        return false;
    }
    // A new link under a temporary name, renamed over the old one, so the
    // port name never points nowhere while it is being re-pointed.
    const std::string strTemp = strLink + ".tmp" + std::to_string(getpid());
    unlink(strTemp.c_str());
    if (symlink(m_strSlavePath.c_str(), strTemp.c_str()) != 0 || rename(strTemp.c_str(), strLink.c_str()) != 0) {
        Log("cannot create the link " + strLink + ": " + Errno());
        unlink(strTemp.c_str());
        return false;
    }
    return true;
}

void CPtyBase::RemoveLink()
{
    if (m_options.strLinkPath.empty() || m_strSlavePath.empty())
        return;
    // Only our own link: another simulator may have taken the name since.
    char target[256];
    const ssize_t n = readlink(m_options.strLinkPath.c_str(), target, sizeof target - 1);
    if (n < 0)
        return;
    target[n] = '\0';
    if (m_strSlavePath == target)
        unlink(m_options.strLinkPath.c_str());
}

bool CPtyBase::SaveImage()
{
    const std::string& strPath = m_options.strSavePath;
    const std::string strTemp = strPath + ".tmp" + std::to_string(getpid());
    const std::vector<uint8_t>& image = m_model.Image();
    const int nFd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool bOk = nFd >= 0 && WriteAll(nFd, image.data(), image.size());
    if (nFd >= 0)
        bOk = close(nFd) == 0 && bOk;
    // Renamed into place so a reader never sees half an image.
    bOk = bOk && rename(strTemp.c_str(), strPath.c_str()) == 0;
    if (!bOk) {
        Log("cannot save the image to " + strPath + ": " + Errno());
        unlink(strTemp.c_str());
        return false;
    }
    Log("image saved to " + strPath + " (" + std::to_string(image.size()) + " bytes)");
    return true;
}

int CPtyBase::Run()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Signals arrive as readable data on a descriptor the loop polls, so a
    // Reset or a stop wakes the wait without any shared flag.
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0
        || (m_nSignalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC)) < 0) {
        Log("cannot set up signal handling: " + Errno());
        return SIM_EXIT_FAILURE;
    }
    if (!OpenPair())
        return SIM_EXIT_FAILURE;
    m_bWatchStdin = m_options.bResetOnEnter;

    while (m_nExitCode < 0) {
        const uint64_t nowUs = NowUs();
        if (m_bExitWhenClosed && nowUs >= m_nExitByUs) {
            Log("the host kept the port open after the update; leaving");
            m_nExitCode = SIM_EXIT_OK;
            break;
        }
        if (m_bConnected)
            CarryHostBytes(nowUs);
        if (m_nExitCode >= 0)
            break;
        const bool bWriteBlocked = m_bConnected && !SendDue(nowUs);

        pollfd fds[3];
        nfds_t nCount = 0;
        fds[nCount++] = {m_nSignalFd, POLLIN, 0};
        const nfds_t nStdin = nCount;
        if (m_bWatchStdin)
            fds[nCount++] = {STDIN_FILENO, POLLIN, 0};
        const nfds_t nMaster = nCount;
        if (m_bConnected)
            fds[nCount++] = {m_nMasterFd, static_cast<short>(POLLIN | (bWriteBlocked ? POLLOUT : 0)), 0};

        int64_t nWaitUs = m_bConnected ? WaitUs(nowUs) : kClosedCheckUs;
        if (m_bExitWhenClosed) {
            const int64_t nLeftUs = static_cast<int64_t>(m_nExitByUs - nowUs);
            nWaitUs = nWaitUs < 0 ? nLeftUs : std::min(nWaitUs, nLeftUs);
        }
        timespec timeout{static_cast<time_t>(nWaitUs / 1'000'000), static_cast<long>(nWaitUs % 1'000'000) * 1000};
        const int nReady = ppoll(fds, nCount, nWaitUs < 0 ? nullptr : &timeout, nullptr);
        if (nReady < 0) {
            if (errno == EINTR)
                continue;
            Log("poll failed: " + Errno());
            m_nExitCode = SIM_EXIT_FAILURE;
            break;
        }
        if (fds[0].revents != 0 && !HandleSignal())
            break;
        if (m_bWatchStdin && fds[nStdin].revents != 0)
            HandleStdin();
        if (!m_bConnected) {
            CheckOpened();
        } else if (nMaster < nCount && (fds[nMaster].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ReadMaster();
        }
    }
    ClosePair();
    return m_nExitCode;
}

bool CPtyBase::HandleSignal()
{
    signalfd_siginfo info{};
    while (read(m_nSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            Log("SIGUSR1");
            m_model.PressReset();
        } else {
            Log(std::string("stopped by ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
            m_nExitCode = SIM_EXIT_OK;
            return false;
        }
    }
    return true;
}

void CPtyBase::HandleStdin()
{
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        Log("stdin closed; Reset now only by SIGUSR1");
        m_bWatchStdin = false;
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n')
            continue;
        Log("Enter on stdin");
        m_model.PressReset();
    }
}

void CPtyBase::CheckOpened()
{
    pollfd fd{m_nMasterFd, POLLIN, 0};
    if (poll(&fd, 1, 0) < 0 || (fd.revents & POLLHUP) != 0)
        return;
    m_bConnected = true;
    // An adapter's latency timer runs from the moment the port is opened.
    ForgetLine(NowUs());
    Log("port opened by the host");
    // Bytes written before this check are already waiting.
    if ((fd.revents & POLLIN) != 0)
        ReadMaster();
}

void CPtyBase::ReadMaster()
{
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(m_nMasterFd, buffer, sizeof buffer);
        if (n > 0) {
            const uint64_t nowUs = NowUs();
            if (m_options.bWire) {
                // The line takes them in its own time.
                for (ssize_t i = 0; i < n; ++i)
                    m_fromHost.push_back({buffer[i], nowUs});
                continue;
            }
            for (ssize_t i = 0; i < n; ++i)
                m_model.Receive(buffer[i], nowUs);
            AfterInput(nowUs);
            if (!m_bConnected || m_nExitCode >= 0)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Nothing left to read; a hang-up with an empty buffer is a close.
            pollfd fd{m_nMasterFd, 0, 0};
            if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) != 0)
                Disconnect("port closed by the host");
            return;
        }
        // EIO (or end of file): the last holder of the slave has closed it.
        Disconnect("port closed by the host");
        return;
    }
}

void CPtyBase::AfterInput(uint64_t nowUs)
{
    for (CTimedOutput& output : m_model.TakeOutputs()) {
        CPending pending{output.nDueUs, std::move(output.bytes)};
        const auto it = std::upper_bound(m_pending.begin(), m_pending.end(), pending.nDueUs,
                                         [](uint64_t nDueUs, const CPending& p) { return nDueUs < p.nDueUs; });
        m_pending.insert(it, std::move(pending));
    }
    if (m_model.HangUpRequested()) {
        HangUp();
        return;
    }
    if (!m_model.UpdateCompleted()) {
        m_bImageSaved = false;
        return;
    }
    if (m_bImageSaved)
        return;
    m_bImageSaved = true;
    if (!m_options.strSavePath.empty())
        SaveImage();
    if (m_options.bExitAfterUpdate) {
        // Let the host finish its side and close the port first, so it never
        // meets a vanished line.
        m_bExitWhenClosed = true;
        m_nExitByUs = nowUs + kExitGraceUs;
    }
}

void CPtyBase::Disconnect(const std::string& strWhy)
{
    Log(strWhy);
    m_bConnected = false;
    m_pending.clear();
    m_writing.clear();
    ForgetLine(0);
    m_model.LineClosed();
    if (m_bExitWhenClosed) {
        m_nExitCode = SIM_EXIT_OK;
        return;
    }
    ClearExclusive();
}

// A real port forgets TIOCEXCL when its last user closes it; a pseudo-terminal
// slave keeps it while the master is open, so the host's next open would fail
// with EBUSY for anyone but root. Clear it, or where that is not allowed, start
// a fresh pair behind the same link.
void CPtyBase::ClearExclusive()
{
    const int nFd = open(m_strSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd >= 0) {
        ioctl(nFd, TIOCNXCL);
        close(nFd);
        return;
    }
    if (errno != EBUSY)
        return;
    Log("the host left the port exclusive; making a new pseudo-terminal");
    ClosePair(false);  // the link is re-pointed, never missing
    if (!OpenPair())
        m_nExitCode = SIM_EXIT_FAILURE;
}

void CPtyBase::HangUp()
{
    Log("hanging up: the line drops");
    ClosePair(m_options.bExitAfterUpdate);
    m_model.LineClosed();
    if (m_options.bExitAfterUpdate) {
        m_nExitCode = SIM_EXIT_HUNG_UP;
        return;
    }
    if (!OpenPair())
        m_nExitCode = SIM_EXIT_FAILURE;
}

// The host's bytes go over the line one after another: each starts once
// the line is free, at the speed the host has set at that moment, and
// reaches the Base with its stop bit.
void CPtyBase::CarryHostBytes(uint64_t nowUs)
{
    while (m_bConnected && m_nExitCode < 0) {
        if (m_onLine) {
            if (m_onLine->nEndUs > nowUs)
                return;
            const CLineByte received = *m_onLine;
            m_onLine.reset();
            m_model.ReceiveFromLine(received);
            AfterInput(received.nEndUs);
            continue;
        }
        if (m_fromHost.empty())
            return;
        const CFromHost next = m_fromHost.front();
        m_fromHost.pop_front();
        const uint32_t nBaud = HostSpeed(true);
        const CSerialWire::CSpan span = m_hostLine.Carry(next.nReadyUs, nBaud);
        m_onLine = CLineByte{next.byte, nBaud, span.nStartUs, span.nEndUs};
    }
}

// The host's speed as the master sees it (the slave's settings): the one it
// sends at, or the one it receives at.
uint32_t CPtyBase::HostSpeed(bool bSending) const
{
    termios2 tio{};
    if (ioctl(m_nMasterFd, TCGETS2, &tio) != 0)
        return 0;
    return bSending ? tio.c_ospeed : tio.c_ispeed;
}

// Read at every reply: the host may have lowered it since.
uint32_t CPtyBase::LatencyTimerMs() const
{
    return m_timerFile.Read(m_options.nLatencyTimerMs);
}

// A due output goes over the line (with --wire) and through the adapter
// (with a latency timer) on its way to the host.
void CPtyBase::SendToHost(const CPending& output)
{
    const uint32_t nTimerMs = LatencyTimerMs();
    const uint32_t nBaud = m_options.bWire ? HostSpeed(false) : 0;
    uint64_t nLastEndUs = output.nDueUs;
    for (uint8_t byte : output.bytes) {
        if (m_options.bWire)
            nLastEndUs = m_baseLine.Carry(output.nDueUs, nBaud).nEndUs;
        m_adapter.Arrive(byte, nLastEndUs, nTimerMs);
    }
    if (!m_options.bWire && m_options.nLatencyTimerMs == 0)
        return;
    const uint64_t nPassUs = output.bytes.empty() ? nLastEndUs : m_adapter.LastPassUs();
    Log("reply of " + std::to_string(output.bytes.size()) + " bytes at " + std::to_string(nBaud)
        + " baud reaches the host " + MsText(nPassUs - output.nDueUs)
        + " after it was due: " + MsText(nLastEndUs - output.nDueUs) + " on the line, " + MsText(nPassUs - nLastEndUs)
        + " in the adapter (latency timer " + std::to_string(nTimerMs) + " ms)");
}

// Moves the due outputs towards the driver; false while it has not taken
// all that reached it.
bool CPtyBase::SendDue(uint64_t nowUs)
{
    while (!m_pending.empty() && m_pending.front().nDueUs <= nowUs) {
        SendToHost(m_pending.front());
        m_pending.erase(m_pending.begin());
    }
    for (const CUsbAdapterBuffer::CBatch& batch : m_adapter.TakeDue(nowUs))
        m_writing.insert(m_writing.end(), batch.bytes.begin(), batch.bytes.end());
    while (!m_writing.empty()) {
        const ssize_t n = write(m_nMasterFd, m_writing.data(), m_writing.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return false;
            // The host has gone; the read side reports the close.
            m_writing.clear();
            return true;
        }
        m_writing.erase(m_writing.begin(), m_writing.begin() + n);
    }
    return true;
}

// Time until the next output is due, a byte reaches the host or the Base,
// or the line is free for the next; -1 when nothing is under way.
int64_t CPtyBase::WaitUs(uint64_t nowUs) const
{
    uint64_t nNextUs = m_adapter.NextPassUs();
    if (!m_pending.empty())
        nNextUs = std::min(nNextUs, m_pending.front().nDueUs);
    if (m_onLine)
        nNextUs = std::min(nNextUs, m_onLine->nEndUs);
    else if (!m_fromHost.empty())
        nNextUs = std::min(nNextUs, m_hostLine.StartUs(m_fromHost.front().nReadyUs));
    if (nNextUs == CUsbAdapterBuffer::NONE)
        return -1;
    return nNextUs > nowUs ? static_cast<int64_t>(nNextUs - nowUs) : 0;
}
