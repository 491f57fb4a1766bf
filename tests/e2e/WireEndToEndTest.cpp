// orvendale-update against orvendale-base-sim --wire: the simulated Base
// takes every byte at the speed the host set on its pseudo-terminal, ten
// bits a byte, and its replies pass a USB adapter's latency timer. What the
// Base heard, and when, is read back from its log.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asm/termbits.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string BIN = LTSM_BIN_DIR;
const std::string kU9 = "\x1B$:U9";
const std::string kZ = "\x1B#:Z";
// The host's limits for the version reply and for each page's reply.
constexpr double kReplyLimitMs = 3000.0;
// How long the simulator may take to log what it heard, at most.
constexpr int kStuckMs = 5000;

// The event log without the time stamps.
std::vector<std::string> LogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t nStart = line.find("] ");
        lines.push_back(nStart == std::string::npos ? line : line.substr(nStart + 2));
    }
    return lines;
}

// The word after strHead in strLine, or empty.
std::string WordAfter(const std::string& strLine, const std::string& strHead)
{
    const size_t nAt = strLine.find(strHead);
    if (nAt == std::string::npos)
        return {};
    const size_t nStart = nAt + strHead.size();
    return strLine.substr(nStart, strLine.find_first_of(" ;", nStart) - nStart);
}

// What the Base made of the start commands: "U9@9600" a command understood
// at that speed, "garbage@19200" a byte sent at a speed it did not listen at.
std::vector<std::string> Heard(const std::string& strLog)
{
    std::vector<std::string> heard;
    for (const std::string& line : LogLines(strLog)) {
        if (line.rfind("garbage: ", 0) == 0)
            heard.push_back("garbage@" + WordAfter(line, "a byte at "));
        for (const std::string name : {"U9", "Z"})
            if (line.rfind("start command " + name + " at ", 0) == 0)
                heard.push_back(name + "@" + WordAfter(line, "start command " + name + " at "));
    }
    return heard;
}

// The number before " ms" that follows strHead in strLine; -1 when absent.
double MsAfter(const std::string& strLine, const std::string& strHead)
{
    const size_t nAt = strLine.find(strHead);
    return nAt == std::string::npos ? -1.0 : std::atof(strLine.c_str() + nAt + strHead.size());
}

// One page as the Base logged it.
struct CPageSeen {
    double dWireMs = -1;      // the frame's bytes on the wire
    double dFrameMs = -1;     // first bit of the number to the checksum's stop bit
    double dProgramMs = 0;    // programming before the '!'
    double dReplyWayMs = -1;  // the '!' from the Base to the host: line and adapter
    std::string strTimer;     // the latency timer the adapter had then
};

std::vector<CPageSeen> PagesSeen(const std::string& strLog)
{
    std::vector<CPageSeen> pages;
    bool bReplyNext = false;
    for (const std::string& line : LogLines(strLog)) {
        if (line.rfind("page ", 0) == 0 && line.find(" frame: 259 bytes, ") != std::string::npos) {
            CPageSeen page;
            page.dWireMs = MsAfter(line, " frame: 259 bytes, ");
            page.dFrameMs = MsAfter(line, " on the wire over ");
            pages.push_back(page);
        } else if (line.rfind("page ", 0) == 0 && line.find(" accepted") != std::string::npos && !pages.empty()) {
            pages.back().dProgramMs = std::max(0.0, MsAfter(line, ", programmed in "));
            bReplyNext = true;
        } else if (bReplyNext && line.rfind("reply of 1 bytes", 0) == 0) {
            pages.back().dReplyWayMs = MsAfter(line, " reaches the host ");
            pages.back().strTimer = WordAfter(line, "(latency timer ");
            bReplyNext = false;
        }
    }
    return pages;
}

// The host's end of the simulated port, at the speeds the test sets.
class CHostPort {
public:
    explicit CHostPort(const std::string& strPath) : m_nFd(open(strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~CHostPort()
    {
        if (m_nFd >= 0)
            close(m_nFd);
    }
    CHostPort(const CHostPort&) = delete;
    CHostPort& operator=(const CHostPort&) = delete;

    bool SetSpeed(uint32_t nBaud) const
    {
        termios2 tio{};
        if (m_nFd < 0 || ioctl(m_nFd, TCGETS2, &tio) != 0)
            return false;
        tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
        tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        tio.c_ispeed = nBaud;
        tio.c_ospeed = nBaud;
        return ioctl(m_nFd, TCSETS2, &tio) == 0;
    }
    bool Write(const std::string& str) const
    {
        return write(m_nFd, str.data(), str.size()) == static_cast<ssize_t>(str.size());
    }

private:
    int m_nFd;
};

uint64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

class WireEndToEnd : public ::testing::Test {
protected:
    WireEndToEnd()
    {
        program.Write("Orvendale_ATZB_Base.txt", "WIRE-1.00\r\nfw.bin\r\n");
        firmware = FirmwarePattern(1000);
        program.Write("fw.bin", firmware);
        mkdir(ports.File("map").c_str(), 0755);
    }

    // The simulated Base as COM3 on a real line, with these options more.
    void StartBase(std::vector<std::string> extra, bool bExitAfterUpdate = true)
    {
        std::vector<std::string> args = {
            BIN + "/orvendale-base-sim", "--map-dir", ports.File("map"),     "--com", "3", "--save",
            ports.File("received.bin"),  "--log",     ports.File("sim.log"), "--wire"};
        if (bExitAfterUpdate)
            args.push_back("--exit-after-update");
        args.insert(args.end(), extra.begin(), extra.end());
        base = std::make_unique<CChildProcess>(args, std::vector<std::string>{}, ports.File("sim.out"),
                                               ports.File("sim.err"));
        ASSERT_TRUE(WaitForText(ports.File("sim.out"), "ready", kStuckMs)) << ReadText(ports.File("sim.err"));
    }

    // The pseudo-terminal behind COM3, from the ready line.
    std::string Slave() const
    {
        const std::string ready = ReadText(ports.File("sim.out"));
        const size_t nSlash = ready.find("/dev/pts/");
        return nSlash == std::string::npos ? "" : ready.substr(nSlash, ready.find('\n', nSlash) - nSlash);
    }

    int RunUpdate(bool bHostKnowsTheTree)
    {
        std::vector<std::string> env = {"LTSM_SERIALCOMM=" + ports.File("map"), "TMPDIR=" + temp.Path(),
                                        "XDG_CONFIG_HOME=" + config.Path()};
        if (bHostKnowsTheTree)
            env.push_back("LTSM_SYSFS_ROOT=" + sys.Path());
        update = std::make_unique<CChildProcess>(std::vector<std::string>{BIN + "/orvendale-update", "--dir",
                                                                          program.Path(), "--port", "COM3", "--json",
                                                                          "--wait-timeout", "10"},
                                                 env, out.File("stdout"), out.File("stderr"));
        return update->Wait(60000);
    }

    std::string SimLog() const { return ReadText(ports.File("sim.log")); }

    CTestDir program;
    CTestDir ports;
    CTestDir sys;
    CTestDir temp;
    CTestDir config;
    CTestDir out;
    std::vector<uint8_t> firmware;
    std::unique_ptr<CChildProcess> base;
    std::unique_ptr<CChildProcess> update;
};

// ---------------------------------------------------------------------------

struct CUpdateCase {
    const char* name;
    bool bHostKnowsTheTree;  // the host finds the adapter's timer and lowers it
    std::string strVersionDelayMs;
    std::string strTimerAtReplies;  // the timer the adapter had at each page's reply
};

std::ostream& operator<<(std::ostream& out, const CUpdateCase& c)
{
    return out << c.name;
}

class WireUpdate : public WireEndToEnd, public ::testing::WithParamInterface<CUpdateCase> {};

TEST_P(WireUpdate, CompletesWithEveryByteAtItsSpeedAndEveryReplyWellInsideItsLimit)
{
    const CUpdateCase& c = GetParam();
    StartBase({"--reset-after", "1", "--latency-timer", "16", "--sysfs-root", sys.Path(), "--program-ms", "20",
               "--version-delay", c.strVersionDelayMs});
    const std::string timer = sys.File("class/tty/pts!" + Slave().substr(9) + "/device/latency_timer");
    ASSERT_EQ(ReadText(timer), "16\n") << "the Base's adapter as sysfs shows it";

    ASSERT_EQ(RunUpdate(c.bHostKnowsTheTree), 0) << ReadText(out.File("stdout")) << SimLog();
    EXPECT_EQ(base->Wait(kStuckMs), 0);
    EXPECT_EQ(ports.Read("received.bin"), PaddedToPages(firmware));
    const std::string log = SimLog();
    EXPECT_EQ(Heard(log), (std::vector<std::string>{"U9@9600", "U9@19200", "Z@38400"})) << log;

    // Each page: 259 bytes at 38400 baud. The host starts its wait for the
    // reply 30 ms after it wrote the data, which cannot be before the data
    // reached the line; so the whole frame, the programming and the reply's
    // way to the host bound that wait from above.
    const std::vector<CPageSeen> pages = PagesSeen(log);
    ASSERT_EQ(pages.size(), 4u) << log;
    for (size_t i = 0; i < pages.size(); ++i) {
        const CPageSeen& page = pages[i];
        EXPECT_DOUBLE_EQ(page.dWireMs, 67.448) << "page " << i << ": every byte at 38400 baud";
        EXPECT_DOUBLE_EQ(page.dProgramMs, 20.0) << "page " << i;
        EXPECT_EQ(page.strTimer, c.strTimerAtReplies) << "page " << i;
        ASSERT_GE(page.dReplyWayMs, 0.0) << "page " << i << " has no reply in the log";
        EXPECT_LT(page.dFrameMs + page.dProgramMs + page.dReplyWayMs, kReplyLimitMs / 10) << "page " << i;
    }
    // The version reply is timed from 20 ms after the entry code was
    // written: its delay and its way to the host bound that from above.
    double dVersionWayMs = -1;
    for (const std::string& line : LogLines(log))
        if (line.rfind("reply of 13 bytes", 0) == 0)
            dVersionWayMs = MsAfter(line, " reaches the host ");
    ASSERT_GE(dVersionWayMs, 0.0) << log;
    EXPECT_LT(std::atof(c.strVersionDelayMs.c_str()) + dVersionWayMs, kReplyLimitMs - 200) << log;

    EXPECT_FALSE(std::filesystem::exists(timer)) << "the Base takes its adapter's timer with it";
}

INSTANTIATE_TEST_SUITE_P(Adapters, WireUpdate,
                         ::testing::Values(CUpdateCase{"LowLatency", true, "0", "1"},
                                           // The host cannot reach the timer: 16 ms, and a slow
                                           // version reply, still inside the limits.
                                           CUpdateCase{"LatencyTimer16MsAndASlowVersionReply", false, "2700", "16"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ---------------------------------------------------------------------------

struct CStartCase {
    const char* name;
    // Sent by the test as the host: the speed, the bytes, and what the Base
    // has heard by then in all.
    struct CSend {
        uint32_t nBaud;
        std::string bytes;
        std::vector<std::string> heardSoFar;
    };
    std::vector<CSend> sends;
};

std::ostream& operator<<(std::ostream& out, const CStartCase& c)
{
    return out << c.name;
}

class WireStartCommands : public WireEndToEnd, public ::testing::WithParamInterface<CStartCase> {};

TEST_P(WireStartCommands, AreHeardOnlyAtTheSpeedTheBaseListensAt)
{
    StartBase({}, false);
    CHostPort port(ports.File("map/COM3"));
    for (const CStartCase::CSend& send : GetParam().sends) {
        ASSERT_TRUE(port.SetSpeed(send.nBaud));
        ASSERT_TRUE(port.Write(send.bytes));
        // Before the next speed, as the update does: the Base has taken
        // them all off the line.
        const uint64_t nEndMs = NowMs() + kStuckMs;
        while (Heard(SimLog()).size() < send.heardSoFar.size() && NowMs() < nEndMs)
            usleep(5000);
        ASSERT_EQ(Heard(SimLog()), send.heardSoFar) << SimLog();
    }
}

const std::vector<std::string> kGarbage5At19200(5, "garbage@19200");

std::vector<std::string> Then(std::vector<std::string> before, const std::vector<std::string>& more)
{
    before.insert(before.end(), more.begin(), more.end());
    return before;
}

INSTANTIATE_TEST_SUITE_P(Speeds, WireStartCommands,
                         ::testing::Values(CStartCase{"AsTheUpdateSendsThem",
                                                      {{9600, kU9, {"U9@9600"}},
                                                       {19200, kU9, {"U9@9600", "U9@19200"}},
                                                       {38400, kZ, {"U9@9600", "U9@19200", "Z@38400"}}}},
                                           // The first U9 at 19200 is garbage, so the Base still
                                           // listens at 9600: the second U9 is lost as well, and a
                                           // right one at 9600 is heard again.
                                           CStartCase{"FirstU9At19200IsGarbage",
                                                      {{19200, kU9, kGarbage5At19200},
                                                       {19200, kU9, Then(kGarbage5At19200, kGarbage5At19200)},
                                                       {9600, kU9,
                                                        Then(Then(kGarbage5At19200, kGarbage5At19200), {"U9@9600"})}}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
