// Linux (X11): the window borrows its port from stand-in serial test
// programs on a private Xvfb, and gives it back.
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/X11HandoffBus.h"
#include "serial/linux/DeviceMapPorts.h"
#include "serial/linux/TermiosSerialDevice.h"
#include "tests/serial/PtyTestSupport.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/MemorySettingsStore.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"
#include "ui/UpdateDlg.h"

#include "FakeTestProgramWindow.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// A stand-in serial test program: it holds COM5 and closes it when one of
// its windows is asked to release it; it counts the resumes each window got.
class CTestProgram {
public:
    CTestProgram(const std::string& strDisplay, const std::string& strDevice)
    {
        // O_NOCTTY keeps the pty from becoming a controlling terminal. The lock is non-blocking,
        // and its result is not checked.
        m_fd = open(strDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd >= 0)
            flock(m_fd, LOCK_EX | LOCK_NB);
        // There are five windows, and their indexes match m_received and Received(i). The third is
        // created but never mapped; the last two have no title or an unrelated one.
        const std::vector<std::pair<std::string, bool>> titles = {{"Quellbrook Serial Test Program - COM5", true},
                                                                  {"quellbrook sorrelhatch", true},
                                                                  {"Quellbrook Sorrelhatch (hidden)", false},
                                                                  {"", true},
                                                                  {"Terminal", true}};
        for (const auto& [title, bMapped] : titles) {
            auto window = std::make_unique<CFakeTestProgramWindow>(strDisplay);
            window->SetNetWmName(title);
            if (bMapped)
                window->Map();
            m_windows.push_back(std::move(window));
        }
    }

    ~CTestProgram()
    {
        Stop();
        if (m_fd >= 0)
            close(m_fd);
    }

    // This turns false once a release for port 5 has closed the descriptor.
    bool Holds() const { return m_fd >= 0; }

    // From here on the program's thread owns the windows.
    void Start()
    {
        // Each poll, every 10 ms, overwrites m_received[i] with what window i reports.
        m_thread = std::thread([this] {
            while (!m_bStop) {
                for (size_t i = 0; i < m_windows.size(); ++i) {
                    m_received[i] = m_windows[i]->ReceivedMessages();
                    for (const auto& message : m_received[i])
                        if (message.nData0 == 1001 && message.nData1 == 5 && m_fd >= 0) {
                            close(m_fd);
                            m_fd = -1;
                        }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    void Stop()
    {
        // Stop can run twice: once in the test and once from the destructor. The join happens only
        // while the thread is still joinable.
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // What window i received, as "release 5" / "resume 5"; read after Stop.
    std::vector<std::string> Received(size_t i) const
    {
        std::vector<std::string> out;
        for (const auto& message : m_received[i])
            out.push_back((message.nData0 == 1001       ? "release "
                               : message.nData0 == 1002 ? "resume "
                                                        : "other ")
                          + std::to_string(message.nData1)
                          + (message.strType == "UM_PORT_HANDOFF" ? "" : " (wrong type)"));
        return out;
    }

private:
    int m_fd = -1;
    std::vector<std::unique_ptr<CFakeTestProgramWindow>> m_windows;
    // There is one slot per window, in the order of the titles above.
    std::vector<CReceivedClientMessage> m_received[5];
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

TEST(WindowHandoffTest, PortHeldByTheTestProgramIsReleasedUsedAndGivenBack)
{
    CXvfbServer xvfb;
    ASSERT_TRUE(xvfb.IsRunning()) << xvfb.Failure();
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CTestDir map;
    CTestDir program;
    CTestDir temp;
    std::filesystem::create_symlink(pty.SlavePath(), map.File("COM5"));
    program.Write("Orvendale_ATZB_Base.txt", "X11-1.00\nfw.bin\n");
    program.Write("fw.bin", std::string(300, 'f'));

    CTestProgram testProgram(xvfb.DisplayName(), map.File("COM5"));
    ASSERT_TRUE(testProgram.Holds());
    testProgram.Start();

    CMonotonicClock clock;
    CPosixFileSystem files;
    CMemorySettingsStore store;
    CDeviceMapPorts ports(map.Path());
    CX11HandoffBus bus(xvfb.DisplayName());
    ASSERT_TRUE(bus.IsConnected());
    CRecordingShell shell;
    CLTSM_UpdateDlg dlg(CUpdateDlgServices{clock, files, store, ports, bus, shell},
                        std::make_unique<CTermiosSerialDevice>(), -1, "LTSM_Update");
    dlg.m_strProgramDir = program.Path();
    dlg.m_strTempDir = temp.Path();
    CRecordingHost host{UpdateDialogTemplate()};
    host.Open(dlg);

    // The first click must get the port released and then open it, without showing a message box.
    host.Click(IDC_BEGIN_UPDATE);
    EXPECT_TRUE(host.messageBoxes.empty()) << host.messageBoxes.front().strText;
    EXPECT_TRUE(dlg.IsWaitingForDevice()) << "the second open succeeded";
    EXPECT_EQ(dlg.LentPort(), 5);

    // The second click cancels, and the dialog must give the port back to the program.
    host.Click(IDC_BEGIN_UPDATE);  // cancel: the port is given up
    EXPECT_EQ(dlg.LentPort(), -1);
    // This gives the program's 10 ms poll time to collect the resume messages before its thread
    // stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testProgram.Stop();

    // Only the two mapped windows with matching titles get release and then resume, both for port
    // 5.
    EXPECT_EQ(testProgram.Received(0), (std::vector<std::string>{"release 5", "resume 5"}));
    EXPECT_EQ(testProgram.Received(1), (std::vector<std::string>{"release 5", "resume 5"}));
    EXPECT_TRUE(testProgram.Received(2).empty()) << "hidden";
    EXPECT_TRUE(testProgram.Received(3).empty()) << "no title";
    EXPECT_TRUE(testProgram.Received(4).empty()) << "another program";
}

TEST(WindowHandoffTest, WithoutAMatchingWindowThereIsNoPause)
{
    CXvfbServer xvfb;
    ASSERT_TRUE(xvfb.IsRunning()) << xvfb.Failure();
    CFakeTestProgramWindow other(xvfb.DisplayName());
    other.SetNetWmName("Terminal - Quellbrook Sorrelhatch");
    other.Map();
    CX11HandoffBus bus(xvfb.DisplayName());
    CVirtualClock clock;
    CTestProgramHandoff handoff(bus, clock);
    // The virtual clock counts sleeps, so zero shows that the hand-off never waited for a release
    // when no window matched.
    handoff.ReleaseTestProgramPort(5);
    EXPECT_EQ(clock.SleepCalls(), 0u);
    EXPECT_EQ(handoff.LentPort(), -1);
    EXPECT_TRUE(other.ReceivedMessages().empty());
}

}  // namespace
