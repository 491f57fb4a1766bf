#pragma once
// Linux (X11) test helper: a private Xvfb server for one test.
#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <string>

// Starts "Xvfb :N -nolisten tcp" on the first free display number from :90
// upwards, with one screen of nWidth x nHeight, and waits until it accepts
// connections; stops it when destroyed. Failure() says why when it is not
// running (Xvfb missing, no free display).
class CXvfbServer {
public:
    explicit CXvfbServer(int nWidth = 1024, int nHeight = 768);
    ~CXvfbServer();
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    // ":N", empty when not running.
    const std::string& DisplayName() const { return m_strDisplay; }
    const std::string& Failure() const { return m_strFailure; }

    // Ends the server now, as a logout would.
    void Stop();

private:
    enum class EStart { Running, DisplayTaken, Failed };
    EStart TryDisplay(int nDisplay);

    CTestDir m_dir;
    std::string m_strScreen;  // WIDTHxHEIGHTxDEPTH
    pid_t m_pid = -1;
    std::string m_strDisplay;
    std::string m_strFailure;
};
