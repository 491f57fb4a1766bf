// Linux only: pseudo-terminal pair, signalfd and ppoll.
#include "tools/base-sim/PtyBase.h"

#include <algorithm>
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
#include <termios.h>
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
    termios tio{};
    if (nSlaveFd < 0 || tcgetattr(nSlaveFd, &tio) != 0) {
        Log("cannot open " + m_strSlavePath + ": " + Errno());
        if (nSlaveFd >= 0)
            close(nSlaveFd);
        ClosePair();
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    const bool bRaw = tcsetattr(nSlaveFd, TCSANOW, &tio) == 0;
    close(nSlaveFd);
    if (!bRaw) {
        Log("cannot set raw mode on " + m_strSlavePath + ": " + Errno());
        ClosePair();
        return false;
    }
    m_bConnected = false;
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

// Moves the due outputs to the driver; false while it has not taken them all.
bool CPtyBase::SendDue(uint64_t nowUs)
{
    while (!m_pending.empty() && m_pending.front().nDueUs <= nowUs) {
        m_writing.insert(m_writing.end(), m_pending.front().bytes.begin(), m_pending.front().bytes.end());
        m_pending.erase(m_pending.begin());
    }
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

// Time until the next output is due; -1 when nothing is scheduled.
int64_t CPtyBase::WaitUs(uint64_t nowUs) const
{
    if (!m_writing.empty())
        return -1;  // waiting for POLLOUT instead
    if (m_pending.empty())
        return -1;
    const uint64_t nDueUs = m_pending.front().nDueUs;
    return nDueUs > nowUs ? static_cast<int64_t>(nDueUs - nowUs) : 0;
}
