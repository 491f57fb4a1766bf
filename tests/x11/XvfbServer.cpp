// Linux (X11) test helper: a private Xvfb server for one test.
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int FIRST_DISPLAY = 90;
constexpr int LAST_DISPLAY = 189;
// Bounds for a server that neither starts nor fails, or does not stop.
constexpr int START_LIMIT_MS = 30000;
constexpr int STOP_LIMIT_MS = 10000;

bool Exists(const std::string& strPath)
{
    struct stat st {};
    return lstat(strPath.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for pid to end, bounded; true when it has been reaped.
bool Reap(pid_t pid, int nLimitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
    for (;;) {
        int nStatus = 0;
        const pid_t nDone = waitpid(pid, &nStatus, WNOHANG);
        if (nDone == pid || (nDone < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Terminate(pid_t pid)
{
    kill(pid, SIGTERM);
    if (!Reap(pid, STOP_LIMIT_MS)) {
        kill(pid, SIGKILL);
        Reap(pid, STOP_LIMIT_MS);
    }
}

}  // namespace

CXvfbServer::CXvfbServer(int nWidth, int nHeight)
    : m_strScreen(std::to_string(nWidth) + "x" + std::to_string(nHeight) + "x24")
{
    for (int nDisplay = FIRST_DISPLAY; nDisplay <= LAST_DISPLAY; ++nDisplay) {
        // A lock file or socket means another server has (or had) the number.
        if (Exists("/tmp/.X" + std::to_string(nDisplay) + "-lock")
            || Exists("/tmp/.X11-unix/X" + std::to_string(nDisplay)))
            continue;
        switch (TryDisplay(nDisplay)) {
        case EStart::Running:
            return;
        case EStart::Failed:
            return;
        case EStart::DisplayTaken:
            break;  // another test took it between the check and the start
        }
    }
    if (m_strFailure.empty())
        m_strFailure = "no free X display number from :" + std::to_string(FIRST_DISPLAY);
}

CXvfbServer::~CXvfbServer()
{
    Stop();
}

void CXvfbServer::Stop()
{
    if (m_pid > 0)
        Terminate(m_pid);
    m_pid = -1;
    m_strDisplay.clear();
}

// Xvfb writes the display number to the -displayfd descriptor once it accepts
// connections, and the pipe reads end-of-file when it exits without doing so.
CXvfbServer::EStart CXvfbServer::TryDisplay(int nDisplay)
{
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_strFailure = std::string("pipe: ") + std::strerror(errno);
        return EStart::Failed;
    }
    // The child gets the write end at a number of its own, without
    // close-on-exec (dup2 clears it); whatever had that number in the child
    // is replaced.
    const int nChildFd = std::max(fds[0], fds[1]) + 1;
    const std::string strLog = m_dir.File("xvfb-" + std::to_string(nDisplay) + ".log");
    const std::string strDisplay = ":" + std::to_string(nDisplay);
    const std::string strChildFd = std::to_string(nChildFd);
    std::vector<std::string> args = {"Xvfb",       strDisplay, "-nolisten", "tcp", "-noreset",
                                     "-displayfd", strChildFd, "-screen",   "0",   m_strScreen};
    std::vector<char*> argv;
    for (std::string& strArg : args)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);
    // Reports a failed exec (its errno) to this process; closes on a good one.
    int execFds[2] = {-1, -1};
    if (pipe2(execFds, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        m_strFailure = std::string("pipe: ") + std::strerror(errno);
        return EStart::Failed;
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The server goes with this
        // test process even when the process dies without cleaning up.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int hNull = open("/dev/null", O_RDWR);
        const int hLog = open(strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (hNull < 0 || hLog < 0 || dup2(fds[1], nChildFd) < 0 || dup2(hNull, STDIN_FILENO) < 0
            || dup2(hNull, STDOUT_FILENO) < 0 || dup2(hLog, STDERR_FILENO) < 0) {
            const int nError = errno;
            (void)!write(execFds[1], &nError, sizeof nError);
            _exit(127);
        }
        execvp("Xvfb", argv.data());
        const int nError = errno;
        (void)!write(execFds[1], &nError, sizeof nError);
        _exit(127);
    }
    close(fds[1]);
    close(execFds[1]);
    if (pid < 0) {
        close(fds[0]);
        close(execFds[0]);
        m_strFailure = std::string("fork: ") + std::strerror(errno);
        return EStart::Failed;
    }
    int nExecError = 0;
    ssize_t nRead = 0;
    do {
        nRead = read(execFds[0], &nExecError, sizeof nExecError);
    } while (nRead < 0 && errno == EINTR);
    close(execFds[0]);
    if (nRead == sizeof nExecError) {
        close(fds[0]);
        Reap(pid, STOP_LIMIT_MS);
        m_strFailure = nExecError == ENOENT
            ? "Xvfb is not installed (scripts/install-deps.sh installs the xvfb package)"
            : std::string("cannot start Xvfb: ") + std::strerror(nExecError);
        return EStart::Failed;
    }

    std::string strAnswer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_LIMIT_MS);
    bool bEnded = false;
    while (strAnswer.find('\n') == std::string::npos && !bEnded) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0)
            break;
        pollfd pfd{fds[0], POLLIN, 0};
        const int nReady = poll(&pfd, 1, static_cast<int>(nLeft));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            bEnded = true;
        else
            strAnswer.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);

    if (strAnswer == std::to_string(nDisplay) + "\n") {
        m_pid = pid;
        m_strDisplay = strDisplay;
        m_strFailure.clear();
        return EStart::Running;
    }
    Terminate(pid);
    const std::string strLogText = ReadAll(strLog);
    // Another server took the number first: it holds the lock file, or the
    // sockets (a server started without a lock file, or a race on the lock).
    if (bEnded
        && (strLogText.find("already active") != std::string::npos
            || strLogText.find("Cannot establish any listening sockets") != std::string::npos))
        return EStart::DisplayTaken;
    m_strFailure = "Xvfb " + strDisplay + (bEnded ? " exited" : " did not become ready") + " (answer \"" + strAnswer
        + "\"); its output:\n" + strLogText;
    return EStart::Failed;
}
