// The Linux serial device against real pseudo-terminal pairs.
#include "serial/linux/TermiosSerialDevice.h"

#include "serial/RS232.h"
#include "serial/linux/DeviceMapPorts.h"

#include "PtyTestSupport.h"
#include "tests/support/TempDir.h"

#include <asm/termbits.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// TCGETS2 reports arbitrary speeds in c_ispeed and c_ospeed; a failed ioctl is recorded as a test
// failure and the zeroed struct is returned.
termios2 ReadSettings(int hFd)
{
    termios2 tio{};
    EXPECT_EQ(ioctl(hFd, TCGETS2, &tio), 0) << std::strerror(errno);
    return tio;
}

bool SameSettings(const termios2& a, const termios2& b)
{
    // Compares the flag words, both speeds and c_cc byte for byte; c_line is not part of the
    // comparison.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag
        && a.c_ispeed == b.c_ispeed && a.c_ospeed == b.c_ospeed && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Falls back to the decimal gid when the lookup fails or finds no entry, so a gid with no group
// entry, such as 4321, gives "4321"; an entry too big for the 16 KiB buffer also takes the
// fallback.
std::string GroupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group grp{};
    group* pResult = nullptr;
    if (getgrgid_r(gid, &grp, buffer.data(), buffer.size(), &pResult) != 0 || pResult == nullptr)
        return std::to_string(gid);
    return grp.gr_name;
}

// Runs fnChild in a forked process and returns its exit code (-1 when it did
// not exit normally). The child leaves through _exit, skipping this process's
// test machinery.
int RunInChild(const std::function<int()>& fnChild)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fnChild());
    // A failed fork gives -1, the same as a child that did not exit normally.
    if (pid < 0)
        return -1;
    int nStatus = 0;
    if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
        return -1;
    // Only the low eight bits of the child's exit code survive, so fnChild must return 0 to 255.
    return WEXITSTATUS(nStatus);
}

// What another process sees when it tries to open the port.
EOpenError OpenFromOtherProcess(const std::string& strDevice)
{
    // The child opens with a device object of its own and exits with the EOpenError value, so that
    // value travels through the exit code.
    const int nCode = RunInChild([&strDevice] {
        CTermiosSerialDevice device;
        device.Open(strDevice);
        return static_cast<int>(device.LastOpenFailure().error);
    });
    // A child that could not run or was killed is read as Other.
    return nCode < 0 ? EOpenError::Other : static_cast<EOpenError>(nCode);
}

// A port opened on the slave of a fresh pty pair, in raw mode at 9600 8N1.
class OpenPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so every test body can rely on an
        // open, configured port.
        ASSERT_TRUE(m_pty.IsOpen());
        ASSERT_TRUE(m_device.Open(m_pty.SlavePath())) << m_device.LastOpenFailure().detail;
        // A default CCommState puts the line in the known state that the tests below compare
        // against.
        ASSERT_TRUE(m_device.ApplyState(CCommState{}));
    }

    // Declared before m_device, so it is destroyed after it: the device closes the slave while the
    // master still exists.
    CPtyPair m_pty;
    CTermiosSerialDevice m_device;
};

// ---- Open ------------------------------------------------------------------

TEST_F(OpenPortTest, OpensTheResolvedDevice)
{
    EXPECT_GE(m_device.Fd(), 0);
    EXPECT_EQ(m_device.LastOpenFailure().error, EOpenError::None);
    struct stat stPort {};
    struct stat stSlave {};
    ASSERT_EQ(fstat(m_device.Fd(), &stPort), 0);
    ASSERT_EQ(stat(m_pty.SlavePath().c_str(), &stSlave), 0);
    // Equal st_rdev shows the descriptor refers to the slave's character device itself, not just
    // that some open succeeded.
    EXPECT_EQ(stPort.st_rdev, stSlave.st_rdev);
}

TEST_F(OpenPortTest, SecondOpenerInThisProcessIsBusyUntilClose)
{
    CTermiosSerialDevice other;
    // The fixture's device already holds the port, so a second opener in the same process must be
    // refused.
    EXPECT_FALSE(other.Open(m_pty.SlavePath()));
    const COpenFailure failure = other.LastOpenFailure();
    EXPECT_EQ(failure.error, EOpenError::Busy);
    EXPECT_EQ(failure.device, m_pty.SlavePath());
    // Even a Busy failure names the exact path asked for and carries a detail text.
    EXPECT_FALSE(failure.detail.empty());
    EXPECT_EQ(other.Fd(), -1);

    m_device.Close();
    EXPECT_EQ(m_device.Fd(), -1);
    // Once the first holder closes, the same object that was refused can open, and its failure
    // record is reset to None.
    EXPECT_TRUE(other.Open(m_pty.SlavePath())) << other.LastOpenFailure().detail;
    EXPECT_EQ(other.LastOpenFailure().error, EOpenError::None);
}

TEST_F(OpenPortTest, SecondOpenerInAnotherProcessIsBusyUntilClose)
{
    // A forked child is a separate process, so the hold must be visible across processes too.
    EXPECT_EQ(OpenFromOtherProcess(m_pty.SlavePath()), EOpenError::Busy);
    m_device.Close();
    EXPECT_EQ(OpenFromOtherProcess(m_pty.SlavePath()), EOpenError::None);
}

TEST_F(OpenPortTest, ReopenReleasesThePortHeldBefore)
{
    CPtyPair ptyOther;
    ASSERT_TRUE(ptyOther.IsOpen());
    CTermiosSerialDevice device;
    // The fixture's hold is dropped first, so any hold seen afterwards belongs to device alone.
    m_device.Close();
    ASSERT_TRUE(device.Open(m_pty.SlavePath()));
    // Opening a second path on an already open device must release the first path, as the two
    // child checks that follow show.
    ASSERT_TRUE(device.Open(ptyOther.SlavePath()));
    EXPECT_EQ(OpenFromOtherProcess(m_pty.SlavePath()), EOpenError::None);
    EXPECT_EQ(OpenFromOtherProcess(ptyOther.SlavePath()), EOpenError::Busy);
    // A failed open leaves nothing held either.
    EXPECT_FALSE(device.Open(m_pty.SlavePath() + "-gone"));
    // The failed open of a missing path also released ptyOther, which device held until then.
    EXPECT_EQ(OpenFromOtherProcess(ptyOther.SlavePath()), EOpenError::None);
}

TEST_F(OpenPortTest, CloseTwiceIsHarmless)
{
    m_device.Close();
    // A second Close on a closed device changes nothing, and the object can still open again.
    m_device.Close();
    EXPECT_EQ(m_device.Fd(), -1);
    EXPECT_TRUE(m_device.Open(m_pty.SlavePath()));
}

struct COpenFailCase {
    const char* pszLabel;
    // The device path to open, made in the scratch directory.
    std::function<std::string(const CTestDir&)> fnMake;
    // The EOpenError the case must report.
    EOpenError expected;
};

class OpenFailureTest : public ::testing::TestWithParam<COpenFailCase> {};

TEST_P(OpenFailureTest, ReportsWhyAndHoldsNothing)
{
    CTestDir scratch;
    // The scratch directory lives until the test ends, so files and links that fnMake creates
    // still exist while Open runs.
    const std::string strDevice = GetParam().fnMake(scratch);
    CTermiosSerialDevice device;
    EXPECT_FALSE(device.Open(strDevice));
    // No descriptor is kept after any failure.
    EXPECT_EQ(device.Fd(), -1);
    const COpenFailure failure = device.LastOpenFailure();
    EXPECT_EQ(failure.error, GetParam().expected);
    EXPECT_EQ(failure.device, strDevice);
    EXPECT_FALSE(failure.detail.empty());
    // group stays empty in these cases; the permission test below shows it filled.
    EXPECT_TRUE(failure.group.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(COpenFailCase{"MissingDevice", [](const CTestDir& dir) { return dir.File("ttyUSB9"); },
                                    EOpenError::NoDevice},
                      COpenFailCase{"DanglingMapLink",
                                    [](const CTestDir& dir) {
                                        // A link to a target that does not exist counts as a
                                        // missing device, not as Other.
                                        fs::create_symlink(dir.File("gone"), dir.File("COM3"));
                                        return dir.File("COM3");
                                    },
                                    EOpenError::NoDevice},
                      COpenFailCase{"HungUpPty",
                                    [](const CTestDir&) {
                                        // Closing the master removes the slave's node.
                                        CPtyPair pty;
                                        // The pty is destroyed as the lambda returns, so Open
                                        // receives the path only after the master is closed.
                                        return pty.SlavePath();
                                    },
                                    EOpenError::NoDevice},
                      COpenFailCase{"NotATty",
                                    [](const CTestDir& dir) {
                                        // A regular file exists and can be opened but is not a
                                        // terminal, so it is reported as Other, like a directory.
                                        std::ofstream(dir.File("plain")) << "x";
                                        return dir.File("plain");
                                    },
                                    EOpenError::Other},
                      COpenFailCase{"Directory", [](const CTestDir& dir) { return dir.Path(); }, EOpenError::Other}),
    [](const auto& testInfo) { return std::string(testInfo.param.pszLabel); });

TEST(OpenPermissionTest, RefusedAccessNamesTheOwningGroup)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());

    // Root may open anything, so as root the open is made by a child that
    // has given up root, and the slave gets a group of its own that nothing
    // else here has; otherwise the slave, which the user owns, is made
    // unreadable.
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        // Owner left as it is (uid -1); group 4321 with mode 0600 gives that group no access.
        ASSERT_EQ(chown(pty.SlavePath().c_str(), static_cast<uid_t>(-1), 4321), 0);
        ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0600), 0);
    } else {
        // Mode 0 shuts out the owning user too.
        ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
    }
    struct stat st {};
    ASSERT_EQ(stat(pty.SlavePath().c_str(), &st), 0);
    // The expected group is read from the node after the change, so GroupName gives "4321" when no
    // group entry by that number exists.
    const std::string strExpectedGroup = GroupName(st.st_gid);
    // The pipe carries the group string back from the child, since the exit code can carry only
    // the error.
    int hPipe[2] = {-1, -1};
    ASSERT_EQ(pipe(hPipe), 0);
    const int nCode = RunInChild([&] {
        // The child closes its read end; the parent closes its write end before reading, so the
        // read sees end of file instead of blocking.
        close(hPipe[0]);
        // Groups, then gid, then uid, in that order: once setuid drops root, the other two calls
        // would be refused.
        if (bRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return 100;
        CTermiosSerialDevice device;
        if (device.Open(pty.SlavePath()))
            return 101;
        const std::string strGroup = device.LastOpenFailure().group;
        if (write(hPipe[1], strGroup.data(), strGroup.size()) != static_cast<ssize_t>(strGroup.size()))
            return 102;
        // 100, 101 and 102 are the child's own failure codes; anything else is the EOpenError
        // value.
        return static_cast<int>(device.LastOpenFailure().error);
    });
    close(hPipe[1]);
    char szGroup[256] = {};
    // RunInChild has already waited for the child, so all it wrote is in the pipe; one byte is
    // held back for the terminating zero.
    const ssize_t nGroup = read(hPipe[0], szGroup, sizeof szGroup - 1);
    close(hPipe[0]);

    if (nCode == 100) {
        // Only the root branch can return 100, so this skip applies only when running as root.
        GTEST_SKIP() << "cannot give up root here";
    }
    ASSERT_NE(nCode, 101) << "the open was allowed";
    EXPECT_EQ(nCode, static_cast<int>(EOpenError::PermissionDenied));
    ASSERT_GT(nGroup, 0);
    EXPECT_EQ(std::string(szGroup, static_cast<size_t>(nGroup)), strExpectedGroup);
}

// CRS232 opens a COM number as the device map names it at that moment.
TEST(OpenThroughPortListTest, ResolvesInTheListAtEachOpen)
{
    CPtyPair ptyA;
    CPtyPair ptyB;
    CTestDir map;
    ASSERT_TRUE(ptyA.IsOpen() && ptyB.IsOpen());
    fs::create_symlink(ptyA.SlavePath(), map.File("com3"));
    CDeviceMapPorts ports(map.Path());
    // CRS232 is given the device and the map and looks COM numbers up through CDeviceMapPorts,
    // which reads links in the map directory.
    CRS232 port(std::make_unique<CTermiosSerialDevice>(), ports);

    ASSERT_TRUE(port.Open(3, 9600, 'N', 8, 1)) << port.LastOpenFailure().detail;
    EXPECT_EQ(port.LastOpenFailure().device, map.File("com3"));
    // The port holds the pty that com3 points at, so another process finds it busy.
    EXPECT_EQ(OpenFromOtherProcess(ptyA.SlavePath()), EOpenError::Busy);

    EXPECT_FALSE(port.Open(5, 9600, 'N', 8, 1));
    // No link for COM5 yet: NotInstalled, no device path, and the fixed detail text checked next.
    EXPECT_EQ(port.LastOpenFailure().error, EOpenError::NotInstalled);
    EXPECT_TRUE(port.LastOpenFailure().device.empty());
    EXPECT_EQ(port.LastOpenFailure().detail, "COM5 is not installed");
    // Even a failed Open closes the port held before it.
    EXPECT_EQ(OpenFromOtherProcess(ptyA.SlavePath()), EOpenError::None) << "the open of COM5 closed COM3 first";

    fs::create_symlink(ptyB.SlavePath(), map.File("COM5"));
    // A link made after the CDeviceMapPorts object was built is found at the next Open, and the
    // map takes COM5 as well as com3.
    EXPECT_TRUE(port.Open(5, 9600, 'N', 8, 1)) << port.LastOpenFailure().detail;
    EXPECT_EQ(OpenFromOtherProcess(ptyB.SlavePath()), EOpenError::Busy);

    fs::remove_all(map.Path());
    // With the whole map directory gone, a number that was installed becomes NotInstalled.
    EXPECT_FALSE(port.Open(5, 9600, 'N', 8, 1));
    EXPECT_EQ(port.LastOpenFailure().error, EOpenError::NotInstalled);
}

// ---- Line settings ---------------------------------------------------------

struct CLineCase {
    uint32_t nBaud;
    uint8_t nByteSize;
    uint8_t nParity;
    uint8_t nStopBits;
    bool bParityCheck;
    bool bSoftwareFlow;  // fOutX and fInX
    char cXon;
    char cXoff;
    // Expected.
    tcflag_t nSize;
    tcflag_t nParityBits;  // PARENB, PARODD, CMSPAR
    // Whether CSTOPB must be set.
    bool bTwoStopBits;
};

// gtest calls this to print a failing case as readable settings instead of raw bytes.
void PrintTo(const CLineCase& c, std::ostream* os)
{
    *os << c.nBaud << " baud, " << int(c.nByteSize) << " bits, parity " << int(c.nParity) << ", stop "
        << int(c.nStopBits) << (c.bParityCheck ? ", checked" : "") << (c.bSoftwareFlow ? ", xon/xoff" : "");
}

// Both software flow directions take the one case flag.
CCommState StateOf(const CLineCase& c)
{
    CCommState state;
    state.BaudRate = c.nBaud;
    state.ByteSize = c.nByteSize;
    state.Parity = c.nParity;
    state.StopBits = c.nStopBits;
    state.fParity = c.bParityCheck;
    state.fOutX = c.bSoftwareFlow;
    state.fInX = c.bSoftwareFlow;
    state.XonChar = c.cXon;
    state.XoffChar = c.cXoff;
    return state;
}

// All cflag bits that take part in parity, cleared or set together by the checks below.
constexpr tcflag_t PARITY_BITS = PARENB | PARODD | CMSPAR;

CLineCase Rate(uint32_t nBaud)
{
    // Only the speed varies: 8N1, parity checking on, no flow control, the usual start and stop
    // characters 0x11 and 0x13.
    return {nBaud, 8, NOPARITY, ONESTOPBIT, true, false, 0x11, 0x13, CS8, 0, false};
}

// Rates first, then frame forms: mark parity expects PARENB, CMSPAR and PARODD, space parity
// PARENB and CMSPAR; the last row uses its own start and stop characters, one of them above 0x7F,
// to check they reach c_cc unchanged.
const CLineCase s_lines[] = {
    Rate(300),
    Rate(600),
    Rate(1200),
    Rate(2400),
    Rate(4800),
    Rate(9600),
    Rate(14400),
    Rate(19200),
    Rate(38400),
    Rate(57600),
    Rate(115200),
    {9600, 7, ODDPARITY, ONESTOPBIT, true, false, 0x11, 0x13, CS7, PARENB | PARODD, false},
    {9600, 7, EVENPARITY, TWOSTOPBITS, true, false, 0x11, 0x13, CS7, PARENB, true},
    {14400, 8, MARKPARITY, ONESTOPBIT, true, false, 0x11, 0x13, CS8, PARENB | CMSPAR | PARODD, false},
    {38400, 8, SPACEPARITY, TWOSTOPBITS, true, false, 0x11, 0x13, CS8, PARENB | CMSPAR, true},
    {1200, 5, NOPARITY, TWOSTOPBITS, false, false, 0x11, 0x13, CS5, 0, true},
    {2400, 6, EVENPARITY, ONESTOPBIT, false, false, 0x11, 0x13, CS6, PARENB, false},
    {9600, 8, NOPARITY, 1, true, false, 0x11, 0x13, CS8, 0, false},  // any other stop-bit code is one
    {19200, 8, NOPARITY, ONESTOPBIT, true, true, 0x01, static_cast<char>(0x82), CS8, 0, false},
};

class LineSettingsTest : public OpenPortTest, public ::testing::WithParamInterface<CLineCase> {};

TEST_P(LineSettingsTest, TtyReadsBackTheSettings)
{
    const CLineCase& c = GetParam();
    ASSERT_TRUE(m_device.ApplyState(StateOf(c)));
    const termios2 tio = ReadSettings(m_device.Fd());

    // Every rate is set through BOTHER with exact speed fields, so 14400, which has no Bxxx
    // constant, comes back as 14400.
    EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(tio.c_ospeed, c.nBaud);
    EXPECT_EQ(tio.c_ispeed, c.nBaud);
    // A pseudo-terminal forces 8 bits and clears PARENB whatever it is given;
    // the odd and stick-parity bits stay.
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.nParityBits & (PARODD | CMSPAR));
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.bTwoStopBits);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    // No hardware flow control; CLOCAL and CREAD are both set for every case.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));

    EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.bParityCheck);
    EXPECT_EQ((tio.c_iflag & IXON) != 0, c.bSoftwareFlow);
    EXPECT_EQ((tio.c_iflag & IXOFF) != 0, c.bSoftwareFlow);
    // Raw input: no byte is translated, stripped, marked or dropped.
    EXPECT_EQ(tio.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cc[VSTART], static_cast<cc_t>(c.cXon));
    EXPECT_EQ(tio.c_cc[VSTOP], static_cast<cc_t>(c.cXoff));
    // VMIN and VTIME of 0 make a read return at once with whatever is queued, which
    // ReadReturnsNothingAtOnceWhenNothingWaits relies on.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_P(LineSettingsTest, FrameHasTheSizeAndParity)
{
    const CLineCase& c = GetParam();
    // Start from a cooked line with every frame bit set.
    termios2 tio = ReadSettings(m_device.Fd());
    // Every frame bit set first, so each expectation below also proves that ComposeTermios clears
    // the bits the case does not want.
    tio.c_cflag |= CSIZE | PARITY_BITS | CSTOPB | CRTSCTS;
    // Size and parity are checked on ComposeTermios's output, since the pty alters them when they
    // are applied.
    ASSERT_TRUE(CTermiosSerialDevice::ComposeTermios(StateOf(c), tio));
    EXPECT_EQ(tio.c_cflag & CSIZE, c.nSize);
    EXPECT_EQ(tio.c_cflag & PARITY_BITS, c.nParityBits);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.bTwoStopBits);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineSettingsTest, ::testing::ValuesIn(s_lines));

struct CRefusedCase {
    const char* pszLabel;
    // Breaks one field of an otherwise valid state.
    std::function<void(CCommState&)> fnSpoil;
};

class RefusedSettingsTest : public OpenPortTest, public ::testing::WithParamInterface<CRefusedCase> {};

TEST_P(RefusedSettingsTest, ChangeNothing)
{
    CCommState state;
    state.BaudRate = 2400;
    state.Parity = ODDPARITY;
    // The settings from before differ from the spoilt state in speed, parity and stop bits, so a
    // partial change would show.
    ASSERT_TRUE(m_device.ApplyState(state));
    const termios2 before = ReadSettings(m_device.Fd());

    CCommState spoilt;
    spoilt.BaudRate = 115200;
    spoilt.StopBits = TWOSTOPBITS;
    GetParam().fnSpoil(spoilt);
    EXPECT_FALSE(m_device.ApplyState(spoilt));
    // A refused ApplyState must leave the tty as it was.
    EXPECT_TRUE(SameSettings(ReadSettings(m_device.Fd()), before));

    termios2 tio = before;
    EXPECT_FALSE(CTermiosSerialDevice::ComposeTermios(spoilt, tio));
    // ComposeTermios must not touch its output struct when it refuses a state.
    EXPECT_TRUE(SameSettings(tio, before));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSettingsTest,
                         ::testing::Values(CRefusedCase{"FourBits", [](CCommState& s) { s.ByteSize = 4; }},
                                           CRefusedCase{"NineBits", [](CCommState& s) { s.ByteSize = 9; }},
                                           CRefusedCase{"ZeroBits", [](CCommState& s) { s.ByteSize = 0; }},
                                           CRefusedCase{"DigitNotNumber", [](CCommState& s) { s.ByteSize = '8'; }},
                                           CRefusedCase{"ParityFive", [](CCommState& s) { s.Parity = 5; }},
                                           CRefusedCase{"ZeroBaud", [](CCommState& s) { s.BaudRate = 0; }}),
                         [](const auto& testInfo) { return std::string(testInfo.param.pszLabel); });

TEST(ClosedPortTest, ApplyStateFails)
{
    CTermiosSerialDevice device;
    // With no port open there is nothing to configure, so ApplyState fails.
    EXPECT_FALSE(device.ApplyState(CCommState{}));
}

// ---- Data ------------------------------------------------------------------

class WaitingCountTest : public OpenPortTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WaitingCountTest, CountsBytesSentAtTheFarEndAndReadsThem)
{
    // Seed 7 shifts the pattern, so the small sizes start at a value other than 0.
    const std::vector<uint8_t> sent = Pattern(GetParam(), 7);
    ASSERT_TRUE(m_pty.Send(sent));
    EXPECT_EQ(WaitUntilWaiting(m_device, static_cast<uint32_t>(sent.size())), sent.size());

    // A buffer 16 bytes larger than what was sent shows that Read returns only what waits.
    std::vector<uint8_t> received(sent.size() + 16);
    EXPECT_EQ(m_device.Read(received.data(), static_cast<uint32_t>(received.size())), sent.size());
    received.resize(sent.size());
    EXPECT_EQ(received, sent);
    // Reading takes the bytes out of the count as well.
    EXPECT_EQ(m_device.BytesWaiting(), 0u);
}

// 0x0D, 0x11, 0x13 and 0x7F are among the bytes: raw mode passes them on.
INSTANTIATE_TEST_SUITE_P(Sizes, WaitingCountTest, ::testing::Values(1u, 5u, 200u, 1000u));

TEST_F(OpenPortTest, ReadReturnsNothingAtOnceWhenNothingWaits)
{
    uint8_t buffer[16] = {};
    EXPECT_EQ(m_device.BytesWaiting(), 0u);
    // With nothing queued, Read returns 0 at once instead of blocking.
    EXPECT_EQ(m_device.Read(buffer, sizeof buffer), 0u);
}

TEST_F(OpenPortTest, ReadTakesAtMostTheCountAsked)
{
    ASSERT_TRUE(m_pty.Send({1, 2, 3, 4, 5}));
    ASSERT_EQ(WaitUntilWaiting(m_device, 5), 5u);
    uint8_t buffer[8] = {};
    // A count of 0 takes nothing and leaves all five bytes waiting.
    EXPECT_EQ(m_device.Read(buffer, 0), 0u);
    EXPECT_EQ(m_device.BytesWaiting(), 5u);
    EXPECT_EQ(m_device.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(m_device.BytesWaiting(), 4u);
    // The rest comes out in order, and the read stops at the four that remain, though eight were
    // asked for.
    EXPECT_EQ(m_device.Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[3], 5);
}

TEST_F(OpenPortTest, PurgeDiscardsOnlyWhatWaitsAlready)
{
    ASSERT_TRUE(m_pty.Send(Pattern(10)));
    ASSERT_EQ(WaitUntilWaiting(m_device, 10), 10u);
    // Discards only the ten bytes already queued.
    EXPECT_TRUE(m_device.PurgeInput());
    EXPECT_EQ(m_device.BytesWaiting(), 0u);

    ASSERT_TRUE(m_pty.Send({0xA5, 0x5A, 0x00}));
    ASSERT_EQ(WaitUntilWaiting(m_device, 3), 3u);
    uint8_t buffer[8] = {};
    // Bytes sent after the purge arrive whole, the zero byte included.
    ASSERT_EQ(m_device.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[1], 0x5A);
    EXPECT_EQ(buffer[2], 0x00);
}

// The far end reads slowly, so the driver fills up (a pty holds some 20 KiB)
// and the write has to wait for room.
TEST_F(OpenPortTest, WriteWaitsForRoomAndDeliversEveryByteInOrder)
{
    const std::vector<uint8_t> sent = Pattern(64 * 1024, 3);
    std::vector<uint8_t> received;
    // The main thread reads progress through this atomic; the vector itself is read only after
    // join.
    std::atomic<size_t> nReceived{0};
    std::atomic<bool> bWriteReturned{false};
    std::thread reader([&] {
        // The delay lets the driver fill before the far end starts reading.
        std::this_thread::sleep_for(100ms);
        uint8_t buffer[512];
        // Until everything is in, or the write gave up and nothing more comes.
        while (received.size() < sent.size()) {
            pollfd pfd{m_pty.Master(), POLLIN, 0};
            // A poll timeout ends the loop only after the write has returned, so a write that gave
            // up cannot leave the reader waiting forever.
            if (poll(&pfd, 1, 200) <= 0) {
                if (bWriteReturned)
                    break;
                continue;
            }
            const ssize_t n = read(m_pty.Master(), buffer, sizeof buffer);
            // An error or end of file at the master ends the read loop.
            if (n <= 0)
                break;
            received.insert(received.end(), buffer, buffer + n);
            nReceived = received.size();
            // At most 512 bytes a millisecond keep the far end slower than the writer.
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool bWritten = m_device.Write(sent.data(), sent.size());
    // Sampled before bWriteReturned is set, so it counts only what the far end took while the
    // write ran.
    const size_t nReceivedWhenDone = nReceived;
    bWriteReturned = true;
    reader.join();

    EXPECT_TRUE(bWritten);
    // More than the driver holds: the write cannot have returned before the
    // far end had taken some of it.
    EXPECT_GT(nReceivedWhenDone, 0u);
    EXPECT_EQ(received.size(), sent.size());
    // Compared with ==, so a mismatch reports false instead of printing both 64 KiB vectors.
    EXPECT_TRUE(received == sent);
}

TEST_F(OpenPortTest, WriteOfNothingSucceeds)
{
    const uint8_t byte = 0;
    // A valid pointer with a count of 0.
    EXPECT_TRUE(m_device.Write(&byte, 0));
}

TEST_F(OpenPortTest, WriteAfterHangUpFails)
{
    // The line is hung up before the write starts.
    m_pty.CloseMaster();
    const std::vector<uint8_t> data = Pattern(100);
    EXPECT_FALSE(m_device.Write(data.data(), data.size()));
}

TEST_F(OpenPortTest, WriteBlockedOnAFullDriverFailsAtHangUp)
{
    // 256 KiB cannot fit in the driver, so the write blocks until the hang-up 200 ms later, which
    // must end it with false rather than leave it blocking.
    const std::vector<uint8_t> data = Pattern(256 * 1024);
    std::thread hangUp([this] {
        std::this_thread::sleep_for(200ms);
        m_pty.CloseMaster();
    });
    const bool bWritten = m_device.Write(data.data(), data.size());
    hangUp.join();
    EXPECT_FALSE(bWritten);
}

// ---- Close -----------------------------------------------------------------

// A terminal given as the port (--port /dev/tty) must not be left raw: the
// settings it had when opened are its own again after the close.
TEST(PortSettingsTest, TheTerminalsOwnSettingsComeBackAtClose)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    // The test's own descriptor on the slave, used to watch the shared terminal settings while the
    // device changes them.
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct termios2 cooked {};
    ASSERT_EQ(ioctl(fd, TCGETS2, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST;
    // Cooked mode and 9600 baud, so raw mode and 38400 are told apart from them.
    cooked.c_cflag = (cooked.c_cflag & ~static_cast<tcflag_t>(CBAUD)) | B9600;
    ASSERT_EQ(ioctl(fd, TCSETS2, &cooked), 0);
    // Read back, so cooked holds what the driver kept, not what was asked for.
    ASSERT_EQ(ioctl(fd, TCGETS2, &cooked), 0);

    {
        CTermiosSerialDevice device;
        ASSERT_TRUE(device.Open(pty.SlavePath()));
        CCommState state;
        state.BaudRate = 38400;
        // ApplyState changes the settings of the terminal itself, as seen through fd.
        ASSERT_TRUE(device.ApplyState(state));
        struct termios2 raw {};
        ASSERT_EQ(ioctl(fd, TCGETS2, &raw), 0);
        ASSERT_EQ(raw.c_lflag & ICANON, 0u) << "raw while the update runs";
        device.Close();
    }

    struct termios2 after {};
    ASSERT_EQ(ioctl(fd, TCGETS2, &after), 0);
    // c_cflag is left out of the comparison; the rest, the output speed included, must match what
    // the terminal had.
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_ospeed, cooked.c_ospeed);
    EXPECT_EQ(std::memcmp(after.c_cc, cooked.c_cc, sizeof after.c_cc), 0);
    close(fd);
}

// ---- Waiting ---------------------------------------------------------------

TEST_F(OpenPortTest, WaitReturnsWhenAByteArrives)
{
    std::thread sender([this] {
        // The byte arrives 50 ms into a wait whose limit is 20 seconds.
        std::this_thread::sleep_for(50ms);
        m_pty.Send({0x42});
    });
    const auto start = std::chrono::steady_clock::now();
    m_device.WaitForInput(20000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    sender.join();
    // Far short of the limit: the byte, not the time, ended the wait.
    EXPECT_LT(elapsed, 10s);
    // The wait does not consume the byte.
    EXPECT_EQ(m_device.BytesWaiting(), 1u);
}

TEST_F(OpenPortTest, WaitReturnsAtOnceWhenAByteWaitsAlready)
{
    ASSERT_TRUE(m_pty.Send({0x42}));
    ASSERT_EQ(WaitUntilWaiting(m_device, 1), 1u);
    const auto start = std::chrono::steady_clock::now();
    // A byte already queued ends the wait at once.
    m_device.WaitForInput(20000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Idle leaves both ends open; HungUp closes the master; Closed closes the device itself.
enum class ELine { Idle, HungUp, Closed };

class WaitLoopTest : public OpenPortTest, public ::testing::WithParamInterface<ELine> {};

// Callers wait for a byte in a loop until their own time limit; on a line
// that never delivers, each call must use up its time rather than return at
// once, or the loop spins a core. A hung-up line says so at once instead:
// no byte will ever come.
TEST_P(WaitLoopTest, LoopUntilALimitMakesFewCallsAndAHangUpEndsIt)
{
    if (GetParam() == ELine::HungUp)
        m_pty.CloseMaster();
    if (GetParam() == ELine::Closed)
        m_device.Close();

    constexpr auto limit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    int nCalls = 0;
    bool bLineLost = false;
    // Each pass asks only for the time left, so after 120 ms a call gets 180 ms; elapsed is
    // measured again after each call.
    for (auto elapsed = 0ms; elapsed < limit;
         elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)) {
        ++nCalls;
        // false means the line is lost; only a hang-up may say so, while a closed device must use
        // up its time like an idle line.
        if (!m_device.WaitForInput(static_cast<uint32_t>((limit - elapsed).count()))) {
            bLineLost = true;
            break;
        }
    }
    EXPECT_EQ(bLineLost, GetParam() == ELine::HungUp);
    if (bLineLost) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "reported by the first wait, not at the limit";
    }
    // Fewer than 50 calls in 300 ms means each call really waited instead of returning at once.
    EXPECT_LT(nCalls, 50);
    // No case put a byte in the queue.
    EXPECT_EQ(m_device.BytesWaiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, WaitLoopTest, ::testing::Values(ELine::Idle, ELine::HungUp, ELine::Closed));

}  // namespace
