// The steps the window and the command line share: opening the port, with
// the serial test program asked to let go of it, and remembering the port.
#include "update/UpdateSteps.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/MemorySettingsStore.h"
#include "tests/support/ScriptedSerialDevice.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// nPort is a COM number, 0 when strDevice names the device instead; nOpenFailures is how many
// opens fail before one succeeds; bReleaseAsked is whether a message was posted to the test
// program's window.
struct COpenCase {
    const char* name;
    int nPort;
    std::string strDevice;
    int nOpenFailures;
    bool bStop;
    bool bOpened;
    std::vector<std::string> opens;  // the devices tried, in order
    bool bReleaseAsked;
};

class OpenUpdatePortTest : public ::testing::TestWithParam<COpenCase> {};

TEST_P(OpenUpdatePortTest, OpensAtTheStartSpeedAndBorrowsFromTheTestProgramOnce)
{
    CVirtualClock clock;
    auto line = std::make_shared<CScriptedLine>();
    line->nOpenFailures = GetParam().nOpenFailures;
    CFixedPorts ports({CInstalledPort{"COM7", "/dev/ttyUSB0"}});
    CRS232 port(std::make_unique<CScriptedSerialDevice>(clock, line), ports);
    CFakeWindows windows;
    windows.windows = {{9, true, "Quellbrook Serial Test Program"}};
    CTestProgramHandoff handoff(windows, clock);
    std::atomic<bool> bStop{GetParam().bStop};
    // COM7 maps to /dev/ttyUSB0, and a visible test program window (handle 9) exists in every
    // case.
    const CDeviceLink link{port, clock, &bStop};

    EXPECT_EQ(OpenUpdatePort(link, handoff, GetParam().nPort, GetParam().strDevice), GetParam().bOpened);

    std::vector<std::string> opens;
    for (const std::string& call : line->calls)
        if (call.rfind("Open ", 0) == 0)
            opens.push_back(call.substr(5));
    // HeldByTheTestProgram: one failure, a release request, then success on the second try.
    // HeldByAnother: the second try also fails and no third follows. With stop set, or with a
    // device path, a failed open is neither retried nor followed by a request.
    EXPECT_EQ(opens, GetParam().opens);
    EXPECT_EQ(!windows.posts.empty(), GetParam().bReleaseAsked);
    if (GetParam().bOpened) {
        ASSERT_FALSE(line->appliedStates.empty());
        // After opening, the last state applied is 9600 baud, and the port reports the requested
        // number, 0 for a device path.
        EXPECT_EQ(line->appliedStates.back().BaudRate, 9600u);
        EXPECT_EQ(port.GetPortNumber(), GetParam().nPort);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUpdatePortTest,
    ::testing::Values(COpenCase{"AtOnce", 7, "", 0, false, true, {"/dev/ttyUSB0"}, false},
                      COpenCase{"HeldByTheTestProgram", 7, "", 1, false, true, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, true},
                      COpenCase{"HeldByAnother", 7, "", 2, false, false, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, true},
                      COpenCase{"StopAskedMeanwhile", 7, "", 1, true, false, {"/dev/ttyUSB0"}, false},
                      COpenCase{"DevicePath", 0, "/dev/pts/4", 0, false, true, {"/dev/pts/4"}, false},
                      COpenCase{"DevicePathHeld", 0, "/dev/pts/4", 1, false, false, {"/dev/pts/4"}, false}),
    [](const ::testing::TestParamInfo<COpenCase>& param) { return std::string(param.param.name); });

// Nothing is stored for a failed update or for port 0; a completed update on COM7 stores 7 under
// Settings/ComPort.
TEST(RememberCompletedPortTest, OnlyACompletedUpdateWithACOMNumberIsRemembered)
{
    CMemorySettingsStore store;
    RememberCompletedPort(store, false, 7);
    RememberCompletedPort(store, true, 0);
    EXPECT_TRUE(store.values.empty());
    RememberCompletedPort(store, true, 7);
    EXPECT_EQ(store.values["Settings/ComPort"], 7);
}

}  // namespace
