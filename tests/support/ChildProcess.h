#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A program of the project run as a child process, its output in files.
class CChildProcess {
public:
    // env entries "NAME=value" are added to the test's own environment.
    CChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& strOutPath, const std::string& strErrPath);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    void Signal(int sig) const;
    // Exit code, 128 + signal when killed, -1 when still running after the wait.
    int Wait(int nTimeoutMs);
    // CPU time (user + system) of the ended child, in milliseconds.
    double CpuMs() const { return m_dCpuMs; }

private:
    pid_t m_pid = -1;
    int m_nExit = -1;
    double m_dCpuMs = 0;
};

std::string ReadText(const std::string& path);

// Waits until the file holds text matching needle; false after nTimeoutMs.
bool WaitForText(const std::string& path, const std::string& needle, int nTimeoutMs);
