#pragma once
#include "platform/Clock.h"
#include "platform/HandoffBus.h"

#include <string>

// Borrowing a port from the maker's serial test program: asks each of its
// windows to let go of the port, and later tells them it is free again.
class CTestProgramHandoff {
public:
    CTestProgramHandoff(IHandoffBus& bus, IClock& clock) : m_bus(bus), m_clock(clock) {}

    // Asks every window of the test program to release COM<nPort>, then
    // gives it a second to do so (also when an earlier release is open).
    void ReleaseTestProgramPort(int nPort);
    // Tells the test program's windows that the lent port is free again.
    void ResumeTestProgramPort();

    // The port asked for and not yet given back; -1 when none.
    int LentPort() const { return m_nLentPort; }

private:
    template <typename F>
    void ForEachTestProgramWindow(F post);

    IHandoffBus& m_bus;
    IClock& m_clock;
    int m_nLentPort = -1;
};

// A window of the serial test program: its title begins, without regard to
// case, with "Quellbrook Sorrelhatch" or "Quellbrook Serial Test Program".
bool IsTestProgramTitle(const std::string& strTitle);

inline constexpr unsigned HANDOFF_PAUSE_MS = 1000;
