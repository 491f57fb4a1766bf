// Ctrl-C on the console sets the stop flag instead of ending the program.
#include "tests/win32/ChildProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(StopSignals, CtrlCSetsTheFlagAndLeavesTheProgramRunning)
{
    // A console of its own, so that its Ctrl-C reaches nobody else.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    std::string commandLine = Quoted(TestProgramDir() + "stop-signal-probe.exe");
    ASSERT_TRUE(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                                 nullptr, &startup, &process));
    ::CloseHandle(process.hThread);
    DWORD nExit = 1;
    const DWORD nWait = ::WaitForSingleObject(process.hProcess, 30000);
    if (nWait != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    ::GetExitCodeProcess(process.hProcess, &nExit);
    ::CloseHandle(process.hProcess);
    ASSERT_EQ(nWait, WAIT_OBJECT_0);
    if (nExit == 4)
        GTEST_SKIP() << "the console refused to send Ctrl-C";
    EXPECT_EQ(nExit, 0u) << (nExit == 3 ? "the stop flag stayed clear" : "the program ended on Ctrl-C");
}
