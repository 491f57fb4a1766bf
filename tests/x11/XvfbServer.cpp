// Linux (X11) test helper: a private Xvfb server for one test.
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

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

} // namespace

CXvfbServer::CXvfbServer()
{
    for (int nDisplay = FIRST_DISPLAY; nDisplay <= LAST_DISPLAY; ++nDisplay) {
        // A lock file or socket means another server has (or had) the number.
        if (Exists("/tmp/.X" + std::to_string(nDisplay) + "-lock") ||
            Exists("/tmp/.X11-unix/X" + std::to_string(nDisplay)))
            continue;
        switch (TryDisplay(nDisplay)) {
        case EStart::Running:
            return;
        case EStart::Failed:
            return;
        case EStart::DisplayTaken:
            break; // another test took it between the check and the start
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
    // The child gets the write end at a number of its own, without close-on-exec
    // (dup2 clears it); any descriptor of the same number in the child is replaced.
    const int nChildFd = std::max(fds[0], fds[1]) + 1;
    const std::string strLog = m_dir.File("xvfb-" + std::to_string(nDisplay) + ".log");
    const std::string strDisplay = ":" + std::to_string(nDisplay);
    const std::string strChildFd = std::to_string(nChildFd);
    std::vector<std::string> args = {"Xvfb", strDisplay, "-nolisten", "tcp", "-noreset", "-displayfd",
                                     strChildFd, "-screen", "0", "1024x768x24"};
    std::vector<char*> argv;
    for (std::string& strArg : args)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], nChildFd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int nSpawnError = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (nSpawnError != 0) {
        close(fds[0]);
        m_strFailure = nSpawnError == ENOENT ? "Xvfb is not installed (scripts/install-deps.sh installs the xvfb package)"
                                             : std::string("cannot start Xvfb: ") + std::strerror(nSpawnError);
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
        pollfd pfd {fds[0], POLLIN, 0};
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
    if (bEnded && strLogText.find("already active") != std::string::npos)
        return EStart::DisplayTaken;
    m_strFailure = "Xvfb " + strDisplay + (bEnded ? " exited" : " did not become ready") +
                   " (answer \"" + strAnswer + "\"); its output:\n" + strLogText;
    return EStart::Failed;
}
