// The Windows serial port's own tests (ltsm_win32_tests.exe, the cases that
// need a Base) run under Wine against simulated Bases on the mapped ports.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/wine/SuiteWinePrefix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <regex>
#include <sys/stat.h>

namespace {

const std::string BIN = LTSM_BIN_DIR;
// The Windows test programs sit beside the programs' folder.
const std::string WIN32_TESTS_EXE = std::string(LTSM_WINDOWS_BIN_DIR) + "/../tests/ltsm_win32_tests.exe";

// N from gtest's "[==========] N tests from M test suites ran.", -1 without it.
int TestsRun(const std::string& text)
{
    const std::string marker = "[==========] ";
    const size_t nRan = text.find(" ran.");
    if (nRan == std::string::npos)
        return -1;
    const size_t nStart = text.rfind(marker, nRan);
    return nStart == std::string::npos ? -1 : std::atoi(text.c_str() + nStart + marker.size());
}

TEST(WineSerialOnBase, SerialPortTestsOfTheWindowsProgramPassAgainstTheSimulatedBases)
{
    struct stat st {};
    ASSERT_EQ(stat(WIN32_TESTS_EXE.c_str(), &st), 0)
        << WIN32_TESTS_EXE << " is missing: build the Windows programs first with `bash scripts/build-windows.sh`";
    const CWinePrefix& wine = SuiteWinePrefix();
    ASSERT_EQ(wine.Error(), "");

    // Bases whose boot loader answers the first poll, for as many opens as
    // the tests make; the second drops the line in its first page.
    const CTestDir work;
    CChildProcess base({BIN + "/orvendale-base-sim", "--link", wine.LinkPath(WINE_BASE_PORT), "--reset-after", "0",
                        "--log", work.File("sim.log")},
                       {}, work.File("sim.out"), work.File("sim.err"));
    CChildProcess hangingUpBase({BIN + "/orvendale-base-sim", "--link", wine.LinkPath(WINE_HANGUP_PORT),
                                 "--reset-after", "0", "--hangup-in-page", "0", "--log", work.File("hangup-sim.log")},
                                {}, work.File("hangup-sim.out"), work.File("hangup-sim.err"));
    ASSERT_TRUE(WaitForText(work.File("sim.out"), "ready", 5000)) << ReadText(work.File("sim.err"));
    ASSERT_TRUE(WaitForText(work.File("hangup-sim.out"), "ready", 5000)) << ReadText(work.File("hangup-sim.err"));

    std::vector<std::string> env = wine.Environment();
    env.push_back(std::string("LTSM_BASE_COM=") + WINE_BASE_PORT);
    env.push_back(std::string("LTSM_BASE_HANGUP_COM=") + WINE_HANGUP_PORT);
    CChildProcess tests(
        wine.Command(WIN32_TESTS_EXE, {"--gtest_filter=Win32SerialOnBase.*:Win32SerialOnHangingUpBase.*"}), env,
        work.File("stdout"), work.File("stderr"));
    const int nExit = tests.Wait(110000);
    const std::string text = ReadText(work.File("stdout"));
    // Shown whole, so that what Wine could not show is read with its reasons;
    // marked so that CTest does not take the inner skips for this test's own.
    std::cout << std::regex_replace(text, std::regex(R"(\[  SKIPPED \])"), "[  skipped ]");
    EXPECT_EQ(nExit, 0) << ReadText(work.File("stderr"));
    EXPECT_GT(TestsRun(text), 0) << "the filter chose no test: " << text;

    for (CChildProcess* pBase : {&base, &hangingUpBase}) {
        pBase->Signal(SIGTERM);
        pBase->Wait(5000);
    }
}

}  // namespace
