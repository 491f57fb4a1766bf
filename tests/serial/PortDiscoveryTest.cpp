// The window's port buttons from a real device map of pseudo-terminals, and
// an update's port opened through it.
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "serial/linux/DeviceMapPorts.h"
#include "serial/linux/TermiosSerialDevice.h"
#include "tests/serial/PtyTestSupport.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/MemorySettingsStore.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"
#include "ui/UpdateDlg.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The map holds six links, but the window should show only three buttons. com12, COM3 and COM40
// pass the name rules. COM04 (padded), COM101 (above 100) and COM4A (trailing text) are dropped.
// The buttons come out ordered by number, not by the map's order.
TEST(PortDiscoveryTest, DeviceMapOfPseudoTerminalsFillsTheButtonsByTheRules)
{
    // The rejected names all lead to pty3, so a name wrongly accepted would show up as an extra
    // button rather than as a missing device.
    CPtyPair pty3, pty12, pty40;
    ASSERT_TRUE(pty3.IsOpen() && pty12.IsOpen() && pty40.IsOpen());
    CTestDir map;
    CTestDir program;
    for (const auto& [name, target] : std::vector<std::pair<std::string, std::string>>{{"com12", pty12.SlavePath()},
                                                                                       {"COM3", pty3.SlavePath()},
                                                                                       {"COM40", pty40.SlavePath()},
                                                                                       {"COM04", pty3.SlavePath()},
                                                                                       {"COM101", pty3.SlavePath()},
                                                                                       {"COM4A", pty3.SlavePath()}})
        std::filesystem::create_symlink(target, map.File(name));

    CMonotonicClock clock;
    CPosixFileSystem files;
    CMemorySettingsStore store;
    // The stored port 12 should check the second button, because COM12 sorts between COM3 and
    // COM40.
    store.values["Settings/ComPort"] = 12;
    CDeviceMapPorts ports(map.Path());
    CFakeWindows windows;
    CRecordingShell shell;
    CLTSM_UpdateDlg dlg(CUpdateDlgServices{clock, files, store, ports, windows, shell},
                        std::make_unique<CTermiosSerialDevice>(), -1, "LTSM_Update");
    dlg.m_strProgramDir = program.Path();
    CRecordingHost host{UpdateDialogTemplate()};
    host.Open(dlg);

    EXPECT_EQ(host.GetText(IDC_COM1), "COM3");
    EXPECT_EQ(host.GetText(IDC_COM1 + 1), "COM12");
    EXPECT_EQ(host.GetText(IDC_COM1 + 2), "COM40");
    // Only three names passed, so the fourth button stays hidden.
    EXPECT_FALSE(host.Control(IDC_COM1 + 3).bVisible);
    EXPECT_EQ(host.Control(IDC_COM1 + 1).strTooltip, std::filesystem::canonical(pty12.SlavePath()).string())
        << "the tooltip names the real device behind the link";
    EXPECT_EQ(host.nChecked, IDC_COM1 + 1) << "the stored port";

    // A port that vanishes after the scan is refused at the open, with the
    // window's own message.
    std::filesystem::remove(map.File("com12"));
    // This description file and the firmware file it lists let the update get as far as opening
    // the port.
    program.Write("Orvendale_ATZB_Base.txt", "1\nfw.bin\n");
    program.Write("fw.bin", "x");
    dlg.LoadDescriptionFile();
    host.Enable(IDC_BEGIN_UPDATE, true);
    host.Click(IDC_BEGIN_UPDATE);
    ASSERT_FALSE(host.messageBoxes.empty());
    // The trailing spaces belong to the window's message and must match exactly.
    EXPECT_EQ(host.messageBoxes.back().strText, "Unable to open serial port COM12     ");
}

}  // namespace
