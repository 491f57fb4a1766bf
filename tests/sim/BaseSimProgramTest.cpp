// The orvendale-base-sim program on a real pseudo-terminal (Linux only): the
// port it announces, a short update through it, its files and its signals.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// posix_spawn takes the environment explicitly; passing this gives the simulator the test's own
// environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// Limits for things that happen within milliseconds; reaching one means the
// simulator is stuck, not slow.
constexpr int kStuckMs = 5000;

// Written to the port once the Base has answered a poll; the tests then expect the 14-byte version
// reply. It is sent as it stands.
const std::string kEntryCode = "!$#-QX-NODE-482-7.15";

// A monotonic clock, so the deadlines below are not moved by changes to wall time. For example,
// tv_sec 3 and tv_nsec 250'000'000 give 3250.
uint64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// nanosleep writes the time still left back into ts, so a sleep cut short by a signal resumes with
// the remainder. For example, 1500 ms becomes {1, 500'000'000}.
void SleepMs(long nMs)
{
    timespec ts{nMs / 1000, (nMs % 1000) * 1'000'000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// A missing file gives an empty string, which the callers treat as "not there yet".
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates a fresh directory under TMPDIR, or under /tmp if TMPDIR is unset or empty, and deletes
// it with its contents on destruction. Path() stays empty if mkdtemp fails, which each test
// asserts before using it.
class CTempDir {
public:
    CTempDir()
    {
        const char* pBase = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pBase != nullptr && *pBase != '\0' ? pBase : "/tmp") + "/basesim-XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so it gets the string's own buffer.
        if (mkdtemp(strTemplate.data()) != nullptr)
            m_path = strTemplate;
    }
    ~CTempDir()
    {
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The simulator as a child process with its stdout on a pipe.
class CSimProcess {
public:
    bool Start(const std::vector<std::string>& args)
    {
        int pipeFds[2];
        // O_CLOEXEC keeps both ends out of the child; only the dup2 copy on stdout survives the
        // exec.
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> all{LTSM_BIN_DIR "/orvendale-base-sim"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The argv pointers point into all, which must outlive the posix_spawn call.
        for (std::string& str : all)
            argv.push_back(str.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // stdin comes from /dev/null, so the simulator never reads the test's terminal.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const int nError = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Once the parent's write end is closed, only the simulator holds one, so the pipe reaches
        // end-of-file when the simulator exits and ReadLine stops early instead of waiting out
        // kStuckMs.
        close(pipeFds[1]);
        // The read end is kept even when the spawn fails, so the destructor still closes it.
        m_nStdoutFd = pipeFds[0];
        if (nError != 0)
            m_pid = -1;
        return nError == 0;
    }

    ~CSimProcess()
    {
        // m_pid is -1 after a failed start or after WaitExit has reaped the process, so only a
        // live, unreaped simulator is killed here.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_nStdoutFd >= 0)
            close(m_nStdoutFd);
    }

    // The next line on stdout; empty if none comes.
    std::string ReadLine()
    {
        std::string strLine;
        const uint64_t nEndMs = NowMs() + kStuckMs;
        char c = 0;
        // Reads one byte at a time, so nothing after the newline is taken from the pipe and the
        // next call still sees it. A line cut off by end-of-file or the deadline comes back empty.
        while (NowMs() < nEndMs) {
            pollfd fd{m_nStdoutFd, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            if (read(m_nStdoutFd, &c, 1) != 1)
                break;
            if (c == '\n')
                return strLine;
            strLine.push_back(c);
        }
        return {};
    }

    void Signal(int nSignal) const { kill(m_pid, nSignal); }

    // Exit code, or -1 if the process does not end.
    int WaitExit()
    {
        // Checks every 10 ms without blocking. A death by signal is reported as 128 plus the
        // signal, e.g. SIGKILL gives 137.
        const uint64_t nEndMs = NowMs() + kStuckMs;
        while (NowMs() < nEndMs) {
            int nStatus = 0;
            const pid_t pid = waitpid(m_pid, &nStatus, WNOHANG);
            if (pid == m_pid) {
                // Clearing m_pid keeps the destructor from signalling a reaped pid.
                m_pid = -1;
                return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            }
            SleepMs(10);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_nStdoutFd = -1;
};

// The host's end of the simulated port.
class CPort {
public:
    bool Open(const std::string& strPath)
    {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK
        // makes read return EAGAIN instead of blocking, which Read relies on.
        m_nFd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        // If open failed, tcgetattr is skipped by the short-circuit.
        if (m_nFd < 0 || tcgetattr(m_nFd, &tio) != 0)
            return false;
        // Raw mode turns off echo, line buffering and CR/NL translation, so the bytes pass through
        // unchanged.
        cfmakeraw(&tio);
        return tcsetattr(m_nFd, TCSANOW, &tio) == 0;
    }
    ~CPort() { Close(); }
    void Close()
    {
        if (m_nFd >= 0)
            close(m_nFd);
        // Resetting to -1 means a second Close or the destructor closes nothing.
        m_nFd = -1;
    }

    bool Write(const Bytes& bytes) const
    {
        // Makes one write call; a short write counts as failure.
        return write(m_nFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool Write(const std::string& str) const { return Write(Bytes(str.begin(), str.end())); }

    // Reads until n bytes have come, the line hangs up or the simulator is stuck.
    Bytes Read(size_t n)
    {
        Bytes bytes;
        const uint64_t nEndMs = NowMs() + kStuckMs;
        // Each read is capped at the bytes still wanted, so nothing past n is consumed. Fewer than
        // n bytes come back on hang-up or at the deadline.
        while (bytes.size() < n && NowMs() < nEndMs) {
            pollfd fd{m_nFd, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            uint8_t buffer[64];
            const ssize_t nRead = read(m_nFd, buffer, std::min(sizeof buffer, n - bytes.size()));
            if (nRead > 0) {
                bytes.insert(bytes.end(), buffer, buffer + nRead);
            } else if (nRead == 0 || errno != EAGAIN) {
                m_bHungUp = true;
                break;
            }
        }
        return bytes;
    }
    std::string ReadText(size_t n)
    {
        const Bytes bytes = Read(n);
        return std::string(bytes.begin(), bytes.end());
    }

    // True once the far end has dropped the line.
    bool WaitHungUp()
    {
        const uint64_t nEndMs = NowMs() + kStuckMs;
        // Returns at once if Read has already seen the hang-up; it polls without reading, so bytes
        // still waiting are left in place.
        while (!m_bHungUp && NowMs() < nEndMs) {
            pollfd fd{m_nFd, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0 && (fd.revents & (POLLHUP | POLLERR)) != 0)
                m_bHungUp = true;
        }
        return m_bHungUp;
    }

    // One page frame with the host's pauses; returns the Base's reply bytes.
    Bytes SendPage(int nPage, const Bytes& data)
    {
        // The checksum is the low byte of the byte sum, e.g. {0x80, 0x90} sums to 0x110 and 0x10
        // is sent. The page number goes high byte first, so page 0x0102 is sent as 0x01, 0x02. The
        // result is the single reply byte, or empty on hang-up or timeout.
        unsigned nSum = 0;
        for (uint8_t b : data)
            nSum += b;
        Write(Bytes{static_cast<uint8_t>(nPage >> 8), static_cast<uint8_t>(nPage)});
        SleepMs(20);
        Write(data);
        SleepMs(10);
        Write(Bytes{static_cast<uint8_t>(nSum)});
        SleepMs(20);
        return Read(1);
    }

private:
    int m_nFd = -1;
    bool m_bHungUp = false;
};

Bytes TestPage()
{
    // Counts down by 3 from 255, wrapping: byte 85 is 0 and byte 86 is 253, so a shifted or
    // truncated image does not compare equal.
    Bytes page(256);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(255 - i * 3);
    return page;
}

// Rereads the whole log every 10 ms; a log that does not exist yet reads as empty.
bool WaitForLog(const std::filesystem::path& path, const std::string& strText)
{
    const uint64_t nEndMs = NowMs() + kStuckMs;
    while (NowMs() < nEndMs) {
        if (ReadFile(path).find(strText) != std::string::npos)
            return true;
        SleepMs(10);
    }
    return false;
}

// Count of values on the statistics line that starts with strName, or -1.
int StatsValues(const std::string& strStats, const std::string& strName)
{
    // Only the first line that starts with strName counts. "after_data_us 12 15" gives 2 and a
    // bare "after_data_us" gives 0. "after_data_us 12 x" gives -1, because extraction stops at x
    // before the end of the line.
    std::istringstream lines(strStats);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        std::istringstream words(strLine);
        std::string strFirst;
        words >> strFirst;
        if (strFirst != strName)
            continue;
        int nCount = 0;
        unsigned long long nValue = 0;
        while (words >> nValue)
            ++nCount;
        return words.eof() ? nCount : -1;
    }
    return -1;
}

TEST(BaseSimProgram, OnePageUpdateIsSavedAndTheProgramEnds)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strLink = dir.Path() / "COM1";
    CSimProcess sim;
    ASSERT_TRUE(sim.Start({"--link", strLink, "--reset-after", "1", "--save", dir.Path() / "image.bin", "--stats",
                           dir.Path() / "stats.txt", "--log", dir.Path() / "sim.log", "--exit-after-update"}));

    // The ready line is read before the link is inspected, so the link is expected to exist by the
    // time the line appears.
    const std::string strReady = sim.ReadLine();
    std::error_code error;
    const std::string strSlave = std::filesystem::read_symlink(strLink, error);
    ASSERT_FALSE(error) << "no link at " << strLink;
    EXPECT_EQ(strReady, "ready " + strLink + " " + strSlave);
    EXPECT_EQ(strSlave.rfind("/dev/pts/", 0), 0u);

    CPort port;
    ASSERT_TRUE(port.Open(strLink));
    // Sent before the first poll; whatever the simulator does with them, the first byte read back
    // must still be 0xD0.
    ASSERT_TRUE(port.Write("\x1B$:U9"));
    ASSERT_TRUE(port.Write("\x1B#:Z"));
    // The first poll is not answered (Reset comes after it); had it been, a
    // second 0xD0 would show up before the version below.
    ASSERT_TRUE(port.Write(Bytes{0xC0}));
    // Waiting for this log line makes sure the next poll reaches the Base after its self-reset
    // rather than racing it.
    ASSERT_TRUE(WaitForLog(dir.Path() / "sim.log", "reset pressed by itself after 1 polls"));
    ASSERT_TRUE(port.Write(Bytes{0xC0}));
    ASSERT_EQ(port.Read(1), Bytes{0xD0});
    ASSERT_TRUE(port.Write(Bytes{0xC0}));  // the poll sent on the tick that saw 0xD0
    ASSERT_TRUE(port.Write(kEntryCode));
    ASSERT_EQ(port.ReadText(14), "OD-BASE-2.30\r!");

    EXPECT_EQ(port.SendPage(0, TestPage()), Bytes{'!'});
    // Sent where the next page number would go; with --exit-after-update the test then expects
    // exit code 0 and the saved image.
    ASSERT_TRUE(port.Write(Bytes{0xFF, 0xFF}));
    // The pause lets the simulator take these bytes before the close drops the line.
    SleepMs(20);
    port.Close();

    EXPECT_EQ(sim.WaitExit(), 0);
    const std::string strImage = ReadFile(dir.Path() / "image.bin");
    // An image equal to the page shows that exactly those 256 bytes were saved, and nothing more.
    EXPECT_EQ(Bytes(strImage.begin(), strImage.end()), TestPage());
    const std::string strStats = ReadFile(dir.Path() / "stats.txt");
    EXPECT_EQ(StatsValues(strStats, "after_number_us"), 1) << strStats;
    EXPECT_EQ(StatsValues(strStats, "after_data_us"), 1) << strStats;
    EXPECT_EQ(StatsValues(strStats, "after_checksum_us"), 1) << strStats;
    EXPECT_FALSE(std::filesystem::is_symlink(strLink)) << "the link must go with the program";
}

TEST(BaseSimProgram, HangUpFaultDropsTheLineAndExitsWithThree)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strLink = dir.Path() / "COM2";
    CSimProcess sim;
    ASSERT_TRUE(sim.Start({"--map-dir", dir.Path(), "--com", "2", "--reset-after", "0", "--hangup-in-page", "0",
                           "--log", dir.Path() / "sim.log", "--exit-after-update"}));
    // --map-dir with --com 2 puts the link at COM2 inside the directory, and the ready line names
    // it by that short name.
    ASSERT_EQ(sim.ReadLine().rfind("ready COM2 /dev/pts/", 0), 0u);

    CPort port;
    ASSERT_TRUE(port.Open(strLink));
    ASSERT_TRUE(port.Write(Bytes{0xC0}));
    ASSERT_EQ(port.Read(1), Bytes{0xD0});
    ASSERT_TRUE(port.Write(kEntryCode));
    ASSERT_EQ(port.ReadText(14), "OD-BASE-2.30\r!");
    // The reply is not checked, since the fault drops the line during page 0.
    port.SendPage(0, TestPage());
    EXPECT_TRUE(port.WaitHungUp());
    EXPECT_EQ(sim.WaitExit(), 3);
    EXPECT_NE(ReadFile(dir.Path() / "sim.log").find("hang-up in page 0"), std::string::npos);
}

TEST(BaseSimProgram, ClosingThePortRestartsTheBaseAndSigtermEndsCleanly)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strLink = dir.Path() / "COM1";
    const std::filesystem::path logPath = dir.Path() / "sim.log";
    CSimProcess sim;
    ASSERT_TRUE(sim.Start(
        {"--map-dir", dir.Path(), "--reset-after", "0", "--log", logPath, "--stats", dir.Path() / "stats.txt"}));
    ASSERT_FALSE(sim.ReadLine().empty());

    CPort first;
    ASSERT_TRUE(first.Open(strLink));
    ASSERT_TRUE(first.Write(Bytes{0xC0}));
    ASSERT_EQ(first.Read(1), Bytes{0xD0});
    first.Close();
    // Waiting for the log line keeps the second open from happening before the simulator has seen
    // the first close.
    ASSERT_TRUE(WaitForLog(logPath, "line closed"));

    // The boot loader would ignore a poll; only a Base back in its
    // application answers it (its Reset comes by itself after 0 polls).
    CPort second;
    ASSERT_TRUE(second.Open(strLink));
    ASSERT_TRUE(second.Write(Bytes{0xC0}));
    EXPECT_EQ(second.Read(1), Bytes{0xD0});
    second.Close();

    // No page was sent, so after SIGTERM each timing line in the stats file is expected to be
    // present but to hold no values.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(strLink));
    const std::string strStats = ReadFile(dir.Path() / "stats.txt");
    EXPECT_EQ(StatsValues(strStats, "after_number_us"), 0) << strStats;
    EXPECT_EQ(StatsValues(strStats, "after_checksum_us"), 0) << strStats;
}

}  // namespace

namespace {

struct CBadLineOptionsCase {
    const char* pName;
    std::vector<std::string> args;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const CBadLineOptionsCase& c)
{
    return out << c.pName;
}

class BaseSimLineOptions : public ::testing::TestWithParam<CBadLineOptionsCase> {};

// Each case puts its options after a valid --link; refusal must mean exit code 2 before the link
// is made and without creating a "class" entry in the temp directory.
TEST_P(BaseSimLineOptions, AreRefusedBeforeAnyPortIsMade)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::vector<std::string> args = {"--link", dir.Path() / "COM1"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    CSimProcess sim;
    ASSERT_TRUE(sim.Start(args));
    EXPECT_EQ(sim.WaitExit(), 2);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Path() / "COM1"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "class")) << "no timer is kept";
}

// The name generator uses pName, so each case's name must be unique and made only of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(CommandLines, BaseSimLineOptions,
                         ::testing::Values(CBadLineOptionsCase{"SysfsRootWithoutATimer",
                                                               {"--wire", "--sysfs-root", "/tmp"}},
                                           CBadLineOptionsCase{"TimerOfZero", {"--latency-timer", "0"}},
                                           CBadLineOptionsCase{"TimerAboveWhatDriversTake", {"--latency-timer", "256"}},
                                           CBadLineOptionsCase{"TimerWithUnit", {"--latency-timer", "16ms"}},
                                           CBadLineOptionsCase{"NegativeProgrammingTime", {"--program-ms", "-1"}},
                                           CBadLineOptionsCase{"TimerWithoutValue", {"--wire", "--latency-timer"}}),
                         [](const auto& testCase) { return std::string(testCase.param.pName); });

TEST(BaseSimLineOptions, HelpDescribesEachOfThem)
{
    const std::string command = std::string(LTSM_BIN_DIR "/orvendale-base-sim --help");
    // popen runs the command through the shell; pclose then returns the wait status, which is 0
    // only for exit code 0.
    FILE* pHelp = popen(command.c_str(), "r");
    ASSERT_NE(pHelp, nullptr);
    std::string help;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pHelp) != nullptr)
        help += buffer;
    EXPECT_EQ(pclose(pHelp), 0);
    // The trailing space in "--wire " requires that option to be followed by a space.
    for (const char* pOption :
         {"--wire ", "--latency-timer MS", "--sysfs-root DIR", "--program-ms MS", "LTSM_SYSFS_ROOT"})
        EXPECT_NE(help.find(pOption), std::string::npos) << pOption;
}

}  // namespace
