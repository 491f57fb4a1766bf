/*
 * Runs a program as a child process with stdin from /dev/null and stdout and stderr going to
 * files, in the test's own environment plus given NAME=value entries that replace same-named ones.
 * Wait reaps the child against a deadline and keeps its exit code and the CPU time it used. The
 * destructor kills and reaps a child that Wait never collected. ReadText and WaitForText read the
 * output files, WaitForText rereading one every 10 ms until a text shows up.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

CChildProcess::CChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& strOutPath, const std::string& strErrPath)
{
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The prefix keeps its '=', so "PATH=" does not match an added "PATHX=1". An entry with no
        // '=' gives npos + 1, which wraps to 0 and makes the prefix empty; every added entry
        // matches that, so such an entry is dropped whenever env is not empty.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool bOverridden = false;
        for (const auto& added : env)
            bOverridden = bOverridden || added.rfind(name, 0) == 0;
        if (!bOverridden)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The output files are emptied before the constructor returns: a test
    // that waits for a child's first words must never read those of an
    // earlier child that wrote to the same file.
    const int out = open(strOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(strErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The child runs only its dup2 calls and execve on memory prepared above. If exec fails, it
    // exits with 127, which Wait then returns.
    m_pid = fork();
    if (m_pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // All three were opened with O_CLOEXEC, so only the dup2 copies on 0, 1 and 2 reach the new
    // program. The parent closes its own copies here.
    for (const int fd : {out, err, in})
        if (fd >= 0)
            close(fd);
}

CChildProcess::~CChildProcess()
{
    // m_nExit stays -1 until Wait has reaped the child, so only a child that was never collected
    // is killed here.
    if (m_pid > 0 && m_nExit == -1) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void CChildProcess::Signal(int sig) const
{
    kill(m_pid, sig);
}

int CChildProcess::Wait(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (m_nExit == -1) {
        int status = 0;
        rusage usage{};
        // wait4 rather than waitpid, because it also returns the child's resource usage.
        const pid_t r = wait4(m_pid, &status, WNOHANG, &usage);
        if (r == m_pid) {
            m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // User plus system time, e.g. 1 s and 0 us of user time with 0 s and 250'000 us of
            // system time give 1000 + 250 = 1250 ms.
            m_dCpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
            break;
        }
        // On timeout the child is left running and -1 is returned; a later Wait can still reap it.
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_nExit;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitForText(const std::string& path, const std::string& needle, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadText(path).find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
