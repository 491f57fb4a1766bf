// orvendale-base-sim: a simulated Orvendale ATZB Base on a pseudo-terminal
// (Linux only), for the tests and for trying the updater without a Base.
#include "tools/base-sim/BaseModel.h"
#include "tools/base-sim/PtyBase.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Printed whole to stdout by --help. Each option it lists is one that ParseOptions accepts, so an
// option added there needs its line here as well.
const char kUsage[] = "Usage: orvendale-base-sim [options]\n"
                      "\n"
                      "A simulated Orvendale ATZB Base on a pseudo-terminal. When the port is set\n"
                      "up, one line goes to stdout:  ready <name> <slave>  where <name> is COM<N>\n"
                      "with --map-dir, the link path with --link, else the slave path again.\n"
                      "\n"
                      "Port:\n"
                      "  --map-dir DIR        make the symbolic link DIR/COM<N> to the slave\n"
                      "                       (DIR is created if missing; a stale link is replaced)\n"
                      "  --com N              port number for --map-dir, 1 to 100 (default 1)\n"
                      "  --link PATH          make the symbolic link PATH to the slave instead\n"
                      "\n"
                      "Reset button (SIGUSR1 always presses it):\n"
                      "  --reset-after N      pressed by itself after N polls (0: before the first)\n"
                      "  --reset-on-enter     pressed by each Enter on stdin\n"
                      "\n"
                      "Results:\n"
                      "  --save FILE          write the received image to FILE at the end marker\n"
                      "  --log FILE           event log with ms since start (default stderr)\n"
                      "  --stats FILE         at exit, the pauses seen in each page frame (us); with\n"
                      "                       --wire also each frame's time on the wire and the idle\n"
                      "                       line between its bytes\n"
                      "  --exit-after-update  exit 0 after the end marker, 3 after a hang-up fault\n"
                      "\n"
                      "Faults (PAGE counts from 0; C and BYTE are a character or 0xNN):\n"
                      "  --no-version         no version reply after the entry code\n"
                      "  --version TEXT       version text sent (default OD-BASE-2.30)\n"
                      "  --crlf               LF after the version's CR\n"
                      "  --no-ready           no ready character\n"
                      "  --ready-char C       ready character sent (default !)\n"
                      "  --resend PAGE:COUNT  answer PAGE with '@' COUNT times before accepting it\n"
                      "  --no-reply PAGE      never answer PAGE\n"
                      "  --bad-reply PAGE[:BYTE]  answer PAGE with BYTE (default X)\n"
                      "  --noise N            N bytes of noise (never 0xD0) before the poll answer\n"
                      "  --version-delay MS   delay before the version reply\n"
                      "  --ready-delay MS     delay between the version reply and the ready character\n"
                      "  --reply-delay MS     delay before each page reply\n"
                      "  --hangup-in-page PAGE  drop the line in the middle of PAGE\n"
                      "\n"
                      "A real line (the host's USB serial adapter):\n"
                      "  --wire               bytes take 10 bits each at the speed the host has set,\n"
                      "                       read at every byte, both ways. A byte sent at another\n"
                      "                       speed than the Base listens at is garbage and spoils\n"
                      "                       its command. The Base listens at 9600 baud, at 19200\n"
                      "                       after the first U9, at 38400 after the second and in\n"
                      "                       its boot loader; at 9600 again after an update. Each\n"
                      "                       frame's time on the wire is logged\n"
                      "  --latency-timer MS   the adapter holds the Base's replies until its latency\n"
                      "                       timer (1 to 255 ms, running from the port's opening)\n"
                      "                       runs out, or until 62 bytes wait\n"
                      "  --sysfs-root DIR     keep the timer in the fake sysfs tree DIR as\n"
                      "                       DIR/class/tty/pts!N/device/latency_timer, read at\n"
                      "                       every reply (default $LTSM_SYSFS_ROOT). A host given\n"
                      "                       the same tree (LTSM_SYSFS_ROOT=DIR) lowers it to 1 ms\n"
                      "                       while it has the port open, and the replies go at once\n"
                      "  --program-ms MS      programming time of each accepted page before its '!'\n"
                      "\n"
                      "  --help               this text\n"
                      "\n"
                      "Exit: 0 after SIGINT, SIGTERM or a completed update, 1 on a system failure,\n"
                      "2 on a bad command line, 3 after a hang-up fault with --exit-after-update.\n";

// Exit code for a bad command line. It sits between SIM_EXIT_FAILURE (1) and SIM_EXIT_HUNG_UP (3),
// so a caller can tell a usage error apart from any code Run returns.
constexpr int kExitUsage = 2;

// Everything the command line sets. settings goes to CBaseModel and pty to CPtyBase. main turns
// strMapDir and nCom into pty.strLinkPath and pty.strName, and only main uses the log and stats
// paths. A field that no option touches keeps its default.
struct CProgramOptions {
    CBaseSettings settings;
    CPtyBaseOptions pty;
    std::string strMapDir;
    int nCom = 1;
    std::string strLogPath;
    std::string strStatsPath;
};

// Accepts only a whole decimal string within [nMin, nMax]. On any failure nValue is left
// unchanged, so the default from CProgramOptions or CBaseSettings survives. strtol skips leading
// whitespace, so " 5" passes, while "5x" or "5 " fails because pEnd then does not reach the
// terminator.
bool ParseInt(const std::string& str, int nMin, int nMax, int& nValue)
{
    // An empty string would otherwise pass: strtol returns 0 with pEnd already at the terminator.
    if (str.empty())
        return false;
    // errno is cleared first because strtol only sets it and never resets it. An ERANGE from an
    // overlong number is then caught instead of its clamped LONG_MAX being range-checked.
    errno = 0;
    char* pEnd = nullptr;
    const long n = std::strtol(str.c_str(), &pEnd, 10);
    // The range is checked on the long, before narrowing, so a value beyond int cannot wrap into
    // range on the cast.
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nValue = static_cast<int>(n);
    return true;
}

// A byte given as itself ("!") or in hex ("0x21").
bool ParseByte(const std::string& str, int& nValue)
{
    // A single character is always taken as itself. "0" therefore gives 0x30, not zero; zero must
    // be written "0x0" or "0x00".
    if (str.size() == 1) {
        nValue = static_cast<unsigned char>(str[0]);
        return true;
    }
    // A total length of 3 or 4 allows one or two hex digits after the prefix. "0x21" gives 33, and
    // "0x" alone or "0x123" is rejected.
    if (str.size() < 3 || str.size() > 4 || str[0] != '0' || (str[1] != 'x' && str[1] != 'X'))
        return false;
    char* pEnd = nullptr;
    const long n = std::strtol(str.c_str() + 2, &pEnd, 16);
    // A trailing character that is not hex, as in "0x2G", fails here.
    if (*pEnd != '\0')
        return false;
    nValue = static_cast<int>(n);
    return true;
}

// "A:B" with B optional when bSecondOptional.
bool SplitPair(const std::string& str, std::string& strFirst, std::string& strSecond, bool bSecondOptional)
{
    // Splits at the first colon only, so in "3:2:1" the second part "2:1" later fails ParseInt.
    // "5:" yields an empty second part. For --resend that empty part fails ParseInt, while
    // --bad-reply treats it as no byte given.
    const size_t nColon = str.find(':');
    if (nColon == std::string::npos) {
        strFirst = str;
        strSecond.clear();
        return bSecondOptional;
    }
    strFirst = str.substr(0, nColon);
    strSecond = str.substr(nColon + 1);
    return true;
}

// Delay and programming times are capped at 600000 ms, which is ten minutes.
bool ParseMs(const std::string& str, uint32_t& nMs)
{
    int n = 0;
    if (!ParseInt(str, 0, 600'000, n))
        return false;
    nMs = static_cast<uint32_t>(n);
    return true;
}

// Returns 0 to go on, else the exit code (help or a bad command line).
int ParseOptions(int argc, char** argv, CProgramOptions& options)
{
    CBaseSettings& s = options.settings;
    // Upper bound for every option that names a page. Pages count from 0, as the usage text says.
    constexpr int kMaxPage = 0xFFFE;
    // Value options consume the next argument through ++i. A value is therefore never examined as
    // an option, even one that starts with "--".
    for (int i = 1; i < argc; ++i) {
        const std::string strOption = argv[i];
        // Returns -1 rather than 0, so that main can tell help, which exits with 0, apart from "go
        // on" (0) and a bad command line (2).
        if (strOption == "--help" || strOption == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        }
        // Options that take no value are handled before the check for a following argument. A flag
        // as the last argument is therefore accepted.
        const bool bFlag = strOption == "--reset-on-enter" || strOption == "--exit-after-update"
            || strOption == "--no-version" || strOption == "--crlf" || strOption == "--no-ready"
            || strOption == "--wire";
        if (bFlag) {
            if (strOption == "--wire")
                options.pty.bWire = true;
            if (strOption == "--reset-on-enter")
                options.pty.bResetOnEnter = true;
            if (strOption == "--exit-after-update")
                options.pty.bExitAfterUpdate = true;
            if (strOption == "--no-version")
                s.bNoVersion = true;
            if (strOption == "--crlf")
                s.bCrLf = true;
            if (strOption == "--no-ready")
                s.bNoReady = true;
            continue;
        }
        // Any other option needs a value after it. An unrecognised option given as the last
        // argument is therefore reported as needing a value, not as unknown.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "orvendale-base-sim: %s needs a value (see --help)\n", strOption.c_str());
            return kExitUsage;
        }
        const std::string strValue = argv[++i];
        std::string strFirst, strSecond;
        // Options whose value is any string (--save, --log, --stats, --version) leave bOk true. An
        // empty --save or --log value then means none or stderr, as the fields' defaults do.
        bool bOk = true;
        if (strOption == "--map-dir") {
            options.strMapDir = strValue;
            bOk = !strValue.empty();
        } else if (strOption == "--com") {
            bOk = ParseInt(strValue, 1, 100, options.nCom);
        } else if (strOption == "--link") {
            options.pty.strLinkPath = strValue;
            bOk = !strValue.empty();
        } else if (strOption == "--reset-after") {
            bOk = ParseInt(strValue, 0, INT_MAX, s.nResetAfterPolls);
        } else if (strOption == "--save") {
            options.pty.strSavePath = strValue;
        } else if (strOption == "--log") {
            options.strLogPath = strValue;
        } else if (strOption == "--stats") {
            options.strStatsPath = strValue;
        } else if (strOption == "--version") {
            s.strVersion = strValue;
        } else if (strOption == "--ready-char") {
            bOk = ParseByte(strValue, s.nReadyChar);
        } else if (strOption == "--resend") {
            // Both parts are required. "3:2" answers page 3 with '@' twice before accepting it.
            // Without a colon, SplitPair already fails.
            bOk = SplitPair(strValue, strFirst, strSecond, false) && ParseInt(strFirst, 0, kMaxPage, s.nResendPage)
                && ParseInt(strSecond, 0, INT_MAX, s.nResendCount);
        } else if (strOption == "--no-reply") {
            bOk = ParseInt(strValue, 0, kMaxPage, s.nNoReplyPage);
        } else if (strOption == "--bad-reply") {
            // "7" sets page 7 and keeps the default reply byte. "7:0x58" or "7:Q" also sets the
            // byte.
            bOk = SplitPair(strValue, strFirst, strSecond, true) && ParseInt(strFirst, 0, kMaxPage, s.nBadReplyPage)
                && (strSecond.empty() || ParseByte(strSecond, s.nBadReplyByte));
        } else if (strOption == "--noise") {
            bOk = ParseInt(strValue, 0, 4096, s.nNoiseBytes);
        } else if (strOption == "--version-delay") {
            bOk = ParseMs(strValue, s.nVersionDelayMs);
        } else if (strOption == "--ready-delay") {
            bOk = ParseMs(strValue, s.nReadyDelayMs);
        } else if (strOption == "--reply-delay") {
            bOk = ParseMs(strValue, s.nReplyDelayMs);
        } else if (strOption == "--hangup-in-page") {
            bOk = ParseInt(strValue, 0, kMaxPage, s.nHangUpPage);
        } else if (strOption == "--latency-timer") {
            int nMs = 0;
            // nMs is stored even when out of range, but bOk is then false and the function returns
            // before the value is used.
            bOk = ParseInt(strValue, 1, 255, nMs);
            options.pty.nLatencyTimerMs = static_cast<uint32_t>(nMs);
        } else if (strOption == "--sysfs-root") {
            options.pty.strSysfsRoot = strValue;
            bOk = !strValue.empty();
        } else if (strOption == "--program-ms") {
            bOk = ParseMs(strValue, s.nProgramMs);
        } else {
            std::fprintf(stderr, "orvendale-base-sim: unknown option %s (see --help)\n", strOption.c_str());
            return kExitUsage;
        }
        if (!bOk) {
            std::fprintf(stderr, "orvendale-base-sim: bad value for %s: %s (see --help)\n", strOption.c_str(),
                         strValue.c_str());
            return kExitUsage;
        }
    }
    // Conflicts between options are checked after the whole loop, so the order in which options
    // appear does not matter.
    if (!options.strMapDir.empty() && !options.pty.strLinkPath.empty()) {
        std::fprintf(stderr, "orvendale-base-sim: --map-dir and --link exclude each other\n");
        return kExitUsage;
    }
    // An explicit --sysfs-root without a timer is a usage error. The environment's root without a
    // timer is ignored silently below.
    if (!options.pty.strSysfsRoot.empty() && options.pty.nLatencyTimerMs == 0) {
        std::fprintf(stderr, "orvendale-base-sim: --sysfs-root needs --latency-timer\n");
        return kExitUsage;
    }
    // The tree the host is told about, unless another is named; only with a
    // timer to keep in it.
    const char* pszSysfsRoot = std::getenv("LTSM_SYSFS_ROOT");
    // The environment only fills in when no --sysfs-root was given. An empty variable counts as
    // unset.
    if (options.pty.strSysfsRoot.empty() && options.pty.nLatencyTimerMs > 0 && pszSysfsRoot != nullptr
        && *pszSysfsRoot != '\0')
        options.pty.strSysfsRoot = pszSysfsRoot;
    return 0;
}

// Event log with the time since start; the model's lines carry no time.
class CEventLog {
public:
    // Must run before Line. The start time is taken even when writing to stderr, so every line
    // shares one origin. On an fopen failure it returns false with errno from fopen, which main
    // prints. "w" truncates an existing log.
    bool Open(const std::string& strPath)
    {
        m_nStartUs = NowUs();
        if (strPath.empty())
            return true;
        m_pFile = std::fopen(strPath.c_str(), "w");
        return m_pFile != nullptr;
    }
    ~CEventLog()
    {
        // Only a file this object opened is closed, never stderr.
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
    }
    void Line(const std::string& strLine) const
    {
        // For example, 1234567 us after Open prints "[  1234.567]". The flush after each line
        // keeps the log complete if the process is killed.
        FILE* pOut = m_pFile != nullptr ? m_pFile : stderr;
        const double dMs = static_cast<double>(NowUs() - m_nStartUs) / 1000.0;
        std::fprintf(pOut, "[%10.3f] %s\n", dMs, strLine.c_str());
        std::fflush(pOut);
    }

private:
    // A monotonic clock, so changes to the system time cannot make the logged times jump or run
    // backwards. Nanoseconds are truncated to whole microseconds.
    static uint64_t NowUs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
    }
    FILE* m_pFile = nullptr;
    uint64_t m_nStartUs = 0;
};

// Writes one line per series: its name, then each value after a space, such as "after_data_us 120
// 95". The five wire series are written only with --wire. Returns false if the file cannot be
// opened or closed.
bool WriteStats(const std::string& strPath, const CPauseStats& pauses, bool bWire)
{
    FILE* pFile = std::fopen(strPath.c_str(), "w");
    if (pFile == nullptr)
        return false;
    const auto writeLine = [pFile](const char* pName, const std::vector<uint64_t>& values) {
        std::fputs(pName, pFile);
        for (uint64_t nValue : values)
            std::fprintf(pFile, " %llu", static_cast<unsigned long long>(nValue));
        std::fputc('\n', pFile);
    };
    writeLine("after_number_us", pauses.afterNumberUs);
    writeLine("after_data_us", pauses.afterDataUs);
    writeLine("after_checksum_us", pauses.afterChecksumUs);
    if (bWire) {
        writeLine("wire_us", pauses.wireUs);
        writeLine("gap_in_number_us", pauses.gapInNumberUs);
        writeLine("gap_after_number_us", pauses.gapAfterNumberUs);
        writeLine("gap_in_data_us", pauses.gapInDataUs);
        writeLine("gap_before_checksum_us", pauses.gapBeforeChecksumUs);
    }
    // fclose is checked because buffered output may first fail when it is flushed there.
    return std::fclose(pFile) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CProgramOptions options;
    const int nParsed = ParseOptions(argc, argv, options);
    if (nParsed != 0)
        return nParsed < 0 ? 0 : nParsed;

    // The log is opened before anything else can fail, so the later failures are logged with
    // times. When the open fails, errno still holds fopen's error for strerror.
    CEventLog log;
    if (!log.Open(options.strLogPath)) {
        std::fprintf(stderr, "orvendale-base-sim: cannot write %s: %s\n", options.strLogPath.c_str(),
                     std::strerror(errno));
        return SIM_EXIT_FAILURE;
    }
    if (!options.strMapDir.empty()) {
        // An existing entry (EEXIST) is accepted, so repeated runs reuse the same directory.
        if (mkdir(options.strMapDir.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "orvendale-base-sim: cannot create %s: %s\n", options.strMapDir.c_str(),
                         std::strerror(errno));
            return SIM_EXIT_FAILURE;
        }
        // For example, --map-dir /tmp/ports --com 7 gives the name "COM7" and the link
        // /tmp/ports/COM7.
        options.pty.strName = "COM" + std::to_string(options.nCom);
        options.pty.strLinkPath = options.strMapDir + "/" + options.pty.strName;
    } else {
        // With --link the name is the link path. Without any link the name is empty.
        options.pty.strName = options.pty.strLinkPath;
    }
    // A test or terminal that stops reading stdout must not kill the Base.
    std::signal(SIGPIPE, SIG_IGN);

    // The model and the pseudo-terminal both write through the same log, so their lines share one
    // time origin. log is declared before model and base, so it is destroyed after both.
    const auto logLine = [&log](const std::string& strLine) { log.Line(strLine); };
    CBaseModel model(options.settings);
    model.SetLog(logLine);
    // options.pty is passed by value, so the CPtyBase keeps its own copy of the port options.
    CPtyBase base(model, options.pty, logLine);
    // Blocks until Run decides to exit, as described at its declaration.
    const int nExit = base.Run();

    // Statistics are written after Run whatever its exit code. A failure here turns a clean 0 into
    // 1, but a nonzero code such as 3 is kept.
    if (!options.strStatsPath.empty() && !WriteStats(options.strStatsPath, model.Pauses(), options.pty.bWire)) {
        log.Line("cannot write the statistics to " + options.strStatsPath);
        return nExit == 0 ? SIM_EXIT_FAILURE : nExit;
    }
    return nExit;
}
