// Linux: the serial device asks for low latency while a port is open, and
// gives back what it changed at close: against a fake sysfs tree and on
// pseudo-terminals, whose driver has no low-latency mode.
#include "serial/linux/TermiosSerialDevice.h"

#include "serial/linux/SysfsTty.h"

#include "PtyTestSupport.h"
#include "tests/support/TempDir.h"

#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string REFUSED = "low latency refused by the driver";

// A sysfs tree in a test folder with latency timers for pseudo-terminals,
// where the kernel would put a USB adapter's.
class CFakeSysfs {
public:
    const std::string& Root() const { return m_dir.Path(); }

    fs::path TimerOf(const std::string& strSlave) const
    {
        return fs::path(Root()) / "class" / "tty" / SysfsTtyName(strSlave) / "device" / "latency_timer";
    }

    // A timer for the tty strSlave holding strContent.
    void AddTimer(const std::string& strSlave, const std::string& strContent) const
    {
        fs::create_directories(TimerOf(strSlave).parent_path());
        SetTimer(strSlave, strContent);
    }

    void SetTimer(const std::string& strSlave, const std::string& strContent) const
    {
        std::ofstream(TimerOf(strSlave)) << strContent;
    }

    // The content, or nothing when there is no timer.
    std::optional<std::string> Timer(const std::string& strSlave) const
    {
        std::ifstream in(TimerOf(strSlave));
        if (!in)
            return std::nullopt;
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    CTestDir m_dir;
};

// The port carries bytes both ways: a refused setting broke nothing.
void ExpectPortWorks(CTermiosSerialDevice& device, const CPtyPair& pty)
{
    ASSERT_TRUE(device.ApplyState(CCommState{}));
    const uint8_t toFarEnd[] = {0xC0, 0x21};
    ASSERT_TRUE(device.Write(toFarEnd, sizeof toFarEnd));
    uint8_t received[4] = {};
    pollfd pfd{pty.Master(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 10000), 1);
    ASSERT_EQ(read(pty.Master(), received, sizeof received), 2);
    EXPECT_EQ(received[0], 0xC0);
    EXPECT_EQ(received[1], 0x21);

    ASSERT_TRUE(pty.Send({0xD0}));
    ASSERT_EQ(WaitUntilWaiting(device, 1), 1u);
    ASSERT_EQ(device.Read(received, 1), 1u);
    EXPECT_EQ(received[0], 0xD0);
}

// ---- The timer's value while open and after close -----------------------------

struct CTimerCase {
    const char* pszLabel;
    std::optional<std::string> before;  // nothing: no timer
    std::optional<std::string> whileOpen;
    std::optional<std::string> afterClose;
    std::string description;
};

void PrintTo(const CTimerCase& c, std::ostream* os)
{
    *os << c.pszLabel;
}

class LatencyTimerTest : public ::testing::TestWithParam<CTimerCase> {};

TEST_P(LatencyTimerTest, LowersWhileOpenAndGivesBackAtClose)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CFakeSysfs sys;
    if (GetParam().before)
        sys.AddTimer(pty.SlavePath(), *GetParam().before);

    CTermiosSerialDevice device(sys.Root());
    EXPECT_EQ(device.DescribeLatency(), "") << "nothing is known before the open";
    ASSERT_TRUE(device.Open(pty.SlavePath())) << device.LastOpenFailure().detail;
    EXPECT_EQ(sys.Timer(pty.SlavePath()), GetParam().whileOpen);
    EXPECT_EQ(device.DescribeLatency(), GetParam().description);
    ExpectPortWorks(device, pty);

    device.Close();
    EXPECT_EQ(sys.Timer(pty.SlavePath()), GetParam().afterClose);
    EXPECT_EQ(device.DescribeLatency(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Timers, LatencyTimerTest,
    ::testing::Values(CTimerCase{"Default", "16\n", "1\n", "16\n", REFUSED + ", latency timer 1 ms (was 16 ms)"},
                      // The value is given back, as the kernel writes it.
                      CTimerCase{"NoLineEnd", "255", "1\n", "255\n", REFUSED + ", latency timer 1 ms (was 255 ms)"},
                      CTimerCase{"AlreadyLowest", "1\n", "1\n", "1\n", REFUSED + ", latency timer 1 ms"},
                      CTimerCase{"Zero", "0\n", "0\n", "0\n", REFUSED + ", latency timer 0 ms"},
                      CTimerCase{"NoTimer", std::nullopt, std::nullopt, std::nullopt, REFUSED},
                      CTimerCase{"NotANumber", "fast\n", "fast\n", "fast\n", REFUSED},
                      CTimerCase{"OutOfRange", "256\n", "256\n", "256\n", REFUSED},
                      CTimerCase{"Negative", "-4\n", "-4\n", "-4\n", REFUSED}),
    [](const auto& testInfo) { return std::string(testInfo.param.pszLabel); });

// A timer that was already at 1 ms is not written at close: a value someone
// else set meanwhile stays.
TEST(LatencyTimerRestoreTest, WritesNothingBackWhenNothingWasChanged)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CFakeSysfs sys;
    sys.AddTimer(pty.SlavePath(), "1\n");
    CTermiosSerialDevice device(sys.Root());
    ASSERT_TRUE(device.Open(pty.SlavePath()));
    sys.SetTimer(pty.SlavePath(), "8\n");
    device.Close();
    EXPECT_EQ(sys.Timer(pty.SlavePath()), "8\n");
}

TEST(LatencyTimerRestoreTest, GivesBackWhenTheObjectEnds)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CFakeSysfs sys;
    sys.AddTimer(pty.SlavePath(), "16\n");
    {
        CTermiosSerialDevice device(sys.Root());
        ASSERT_TRUE(device.Open(pty.SlavePath()));
        EXPECT_EQ(sys.Timer(pty.SlavePath()), "1\n");
    }
    EXPECT_EQ(sys.Timer(pty.SlavePath()), "16\n");
}

// An open that fails, on a port held or a device gone, changes nothing, and
// gives back what the port open before it had changed.
TEST(LatencyTimerRestoreTest, FailedOpensChangeNothingAndReleaseThePortBefore)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CFakeSysfs sys;
    sys.AddTimer(pty.SlavePath(), "16\n");
    CTermiosSerialDevice holder(sys.Root());
    ASSERT_TRUE(holder.Open(pty.SlavePath()));

    CTermiosSerialDevice refused(sys.Root());
    EXPECT_FALSE(refused.Open(pty.SlavePath()));
    ASSERT_EQ(refused.LastOpenFailure().error, EOpenError::Busy);
    EXPECT_EQ(refused.DescribeLatency(), "");
    EXPECT_EQ(sys.Timer(pty.SlavePath()), "1\n") << "the refused opener touched the holder's timer";
    refused.Close();
    EXPECT_EQ(sys.Timer(pty.SlavePath()), "1\n");

    EXPECT_FALSE(holder.Open(pty.SlavePath() + "-gone"));
    EXPECT_EQ(sys.Timer(pty.SlavePath()), "16\n");
    EXPECT_EQ(holder.DescribeLatency(), "");
}

// Two ports, each with its own timer: a reopen gives back the first port's
// before it lowers the second's, and one object's close leaves the other's
// port alone.
TEST(LatencyTimerRestoreTest, EachPortKeepsItsOwnTimer)
{
    CPtyPair ptyA;
    CPtyPair ptyB;
    ASSERT_TRUE(ptyA.IsOpen() && ptyB.IsOpen());
    CFakeSysfs sys;
    sys.AddTimer(ptyA.SlavePath(), "16\n");
    sys.AddTimer(ptyB.SlavePath(), "32\n");

    CTermiosSerialDevice device(sys.Root());
    ASSERT_TRUE(device.Open(ptyA.SlavePath()));
    ASSERT_TRUE(device.Open(ptyB.SlavePath()));
    EXPECT_EQ(sys.Timer(ptyA.SlavePath()), "16\n");
    EXPECT_EQ(sys.Timer(ptyB.SlavePath()), "1\n");
    EXPECT_EQ(device.DescribeLatency(), REFUSED + ", latency timer 1 ms (was 32 ms)");

    CTermiosSerialDevice other(sys.Root());
    ASSERT_TRUE(other.Open(ptyA.SlavePath()));
    EXPECT_EQ(sys.Timer(ptyA.SlavePath()), "1\n");
    device.Close();
    EXPECT_EQ(sys.Timer(ptyB.SlavePath()), "32\n");
    EXPECT_EQ(sys.Timer(ptyA.SlavePath()), "1\n");
    EXPECT_EQ(other.DescribeLatency(), REFUSED + ", latency timer 1 ms (was 16 ms)");
    other.Close();
    EXPECT_EQ(sys.Timer(ptyA.SlavePath()), "16\n");
}

// A device map's entry (a link, or a link to a link) leads to the tty whose
// timer is lowered; a timer under the link's own name is not the tty's.
TEST(LatencyTimerLinkTest, FindsTheTimerOfTheTtyALinkLeadsTo)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CFakeSysfs sys;
    CTestDir map;
    fs::create_symlink(pty.SlavePath(), map.File("COM3"));
    fs::create_symlink(map.File("COM3"), map.File("COM4"));
    sys.AddTimer(pty.SlavePath(), "16\n");
    fs::create_directories(fs::path(sys.Root()) / "class" / "tty" / "COM4" / "device");
    std::ofstream(fs::path(sys.Root()) / "class" / "tty" / "COM4" / "device" / "latency_timer") << "20\n";

    for (const char* pszEntry : {"COM3", "COM4"}) {
        CTermiosSerialDevice device(sys.Root());
        ASSERT_TRUE(device.Open(map.File(pszEntry))) << device.LastOpenFailure().detail;
        EXPECT_EQ(sys.Timer(pty.SlavePath()), "1\n") << pszEntry;
        EXPECT_EQ(device.DescribeLatency(), REFUSED + ", latency timer 1 ms (was 16 ms)") << pszEntry;
        device.Close();
        EXPECT_EQ(sys.Timer(pty.SlavePath()), "16\n") << pszEntry;
    }
    std::ifstream linkNamed(fs::path(sys.Root()) / "class" / "tty" / "COM4" / "device" / "latency_timer");
    int nMs = 0;
    EXPECT_TRUE(linkNamed >> nMs);
    EXPECT_EQ(nMs, 20);
}

// Without the right to write the timer (as a user outside root), the port
// opens and works, and the description says the timer could not be set.
TEST(LatencyTimerNotWritableTest, PortWorksAndSaysSo)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CFakeSysfs sys;
    sys.AddTimer(pty.SlavePath(), "16\n");
    ASSERT_EQ(chmod(sys.TimerOf(pty.SlavePath()).c_str(), 0444), 0);
    // Root writes whatever the mode says, so a child gives up root first and
    // is let into the pseudo-terminal.
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
    }

    int hPipe[2] = {-1, -1};
    ASSERT_EQ(pipe(hPipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(hPipe[0]);
        if (bRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        CTermiosSerialDevice device(sys.Root());
        if (!device.Open(pty.SlavePath()))
            _exit(101);
        const std::string strDescription = device.DescribeLatency();
        const uint8_t byte = 0x55;
        if (!device.ApplyState(CCommState{}) || !device.Write(&byte, 1))
            _exit(102);
        device.Close();
        const bool bSent = write(hPipe[1], strDescription.data(), strDescription.size())
            == static_cast<ssize_t>(strDescription.size());
        _exit(bSent ? 0 : 103);
    }
    close(hPipe[1]);
    char szDescription[256] = {};
    const ssize_t nDescription = read(hPipe[0], szDescription, sizeof szDescription - 1);
    close(hPipe[0]);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    if (WEXITSTATUS(nStatus) == 100)
        GTEST_SKIP() << "cannot give up root here";
    ASSERT_EQ(WEXITSTATUS(nStatus), 0) << "101: the open failed, 102: the port did not work";

    ASSERT_GT(nDescription, 0);
    EXPECT_EQ(std::string(szDescription, static_cast<size_t>(nDescription)),
              REFUSED + ", latency timer 16 ms (not writable)");
    EXPECT_EQ(sys.Timer(pty.SlavePath()), "16\n");
    uint8_t received = 0;
    pollfd pfd{pty.Master(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 10000), 1);
    ASSERT_EQ(read(pty.Master(), &received, 1), 1);
    EXPECT_EQ(received, 0x55);
}

// ---- The driver's low-latency mode ----------------------------------------

bool LowLatencyFlag(int hFd)
{
    serial_struct serial{};
    EXPECT_EQ(ioctl(hFd, TIOCGSERIAL, &serial), 0);
    return (serial.flags & ASYNC_LOW_LATENCY) != 0;
}

// A pseudo-terminal refuses the mode; the refusal is said and breaks nothing.
TEST(LowLatencyModeTest, PseudoTerminalRefusesAndWorks)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    serial_struct serial{};
    ASSERT_NE(ioctl(pty.Master(), TIOCGSERIAL, &serial), 0) << "this kernel's pseudo-terminals have the mode";
    CTestDir emptySysfs;
    CTermiosSerialDevice device(emptySysfs.Path());
    ASSERT_TRUE(device.Open(pty.SlavePath()));
    EXPECT_EQ(device.DescribeLatency(), REFUSED);
    ExpectPortWorks(device, pty);
}

// Only a real serial port has the mode, and a test must not take one of the
// machine's ports unasked: LTSM_TEST_SERIAL_DEVICE names a port it may use.
TEST(LowLatencyModeTest, RealPortHasTheModeWhileOpenAndAsBeforeAfter)
{
    const char* pszDevice = std::getenv("LTSM_TEST_SERIAL_DEVICE");
    if (pszDevice == nullptr || *pszDevice == '\0')
        GTEST_SKIP() << "needs a real serial port: set LTSM_TEST_SERIAL_DEVICE to one this test may open";
    // Opened before the device takes the port, to read the flag around it.
    const int hProbe = open(pszDevice, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(hProbe, 0) << pszDevice;
    const bool bBefore = LowLatencyFlag(hProbe);

    CTestDir emptySysfs;
    CTermiosSerialDevice device(emptySysfs.Path());
    ASSERT_TRUE(device.Open(pszDevice)) << device.LastOpenFailure().detail;
    EXPECT_TRUE(LowLatencyFlag(hProbe));
    EXPECT_EQ(device.DescribeLatency(), "low latency");
    device.Close();
    EXPECT_EQ(LowLatencyFlag(hProbe), bBefore);
    close(hProbe);
}

}  // namespace
