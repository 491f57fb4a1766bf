// A program started without standard streams (as a window program or a
// service starts its children) still writes its progress somewhere, and is
// not ended by writing it.
#include "tests/win32/ChildProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(StandardStreams, AProgramStartedWithoutThemWritesToTheNullDevice)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // and every handle null
    PROCESS_INFORMATION process{};
    std::string commandLine = Quoted(TestProgramDir() + "standard-streams-probe.exe");
    ASSERT_TRUE(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                 nullptr, &startup, &process));
    ::CloseHandle(process.hThread);
    DWORD nExit = 1;
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(process.hProcess, &nExit);
    ::CloseHandle(process.hProcess);
    if (nExit == 5 && ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine's C runtime will not reopen a stream the program was started without (freopen fails "
                        "with EBADF on its descriptor -2; Windows' reopens it): the writes fail harmlessly instead";
    EXPECT_EQ(nExit, 0u) << "a write to a missing stream failed (exit " << std::hex << nExit << ")";
}
