// orvendale-update against orvendale-base-sim over a pseudo-terminal, both
// as real processes.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The directory of both built programs comes from a build-time macro.
const std::string BIN = LTSM_BIN_DIR;

class CommandLineEndToEnd : public ::testing::Test {
protected:
    // The description file gives a version line and then the firmware file name, each ended with
    // CRLF. The default firmware is 1000 bytes. The map folder is where the simulator publishes
    // its ports, such as map/COM3.
    CommandLineEndToEnd()
    {
        program.Write("Orvendale_ATZB_Base.txt", "E2E-1.00\r\nfw.bin\r\n");
        SetFirmware(FirmwarePattern(1000));
        mkdir(ports.File("map").c_str(), 0755);
    }

    // Keeps a copy of the firmware so that tests can compare it with what the Base received and
    // check that the file on disk is unchanged.
    void SetFirmware(const std::vector<uint8_t>& bytes)
    {
        firmware = bytes;
        program.Write("fw.bin", firmware);
    }

    // Starts the simulated Base as COM3 with these extra options.
    void StartBase(std::vector<std::string> extra = {"--reset-after", "1"})
    {
        // By default the simulated Base is reset once, via "--reset-after 1". A test that passes
        // {} gets a Base that never starts, so the update keeps waiting for the Reset.
        std::vector<std::string> args = {BIN + "/orvendale-base-sim",
                                         "--map-dir",
                                         ports.File("map"),
                                         "--com",
                                         "3",
                                         "--save",
                                         ports.File("received.bin"),
                                         "--log",
                                         ports.File("sim.log"),
                                         "--exit-after-update"};
        args.insert(args.end(), extra.begin(), extra.end());
        base = std::make_unique<CChildProcess>(args, std::vector<std::string>{}, ports.File("sim.out"),
                                               ports.File("sim.err"));
        // The simulator prints "ready" on stdout once COM3 exists. If it doesn't, its stderr is
        // shown to help diagnose the failure.
        ASSERT_TRUE(WaitForText(ports.File("sim.out"), "ready", 5000)) << ReadText(ports.File("sim.err"));
    }

    std::unique_ptr<CChildProcess> StartUpdate(std::vector<std::string> extra = {})
    {
        // The Base's port unless the test names another: two --port
        // options would update two Bases.
        std::vector<std::string> args = {BIN + "/orvendale-update", "--dir", program.Path(), "--wait-timeout", "10"};
        // COM3 is added only when the caller gives no --port of its own.
        if (std::find(extra.begin(), extra.end(), "--port") == extra.end())
            args.insert(args.end(), {"--port", "COM3"});
        args.insert(args.end(), extra.begin(), extra.end());
        // LTSM_SERIALCOMM points the update at the simulator's port map. TMPDIR and
        // XDG_CONFIG_HOME send its temporary files and stored settings into folders the test
        // inspects afterwards.
        return std::make_unique<CChildProcess>(args,
                                               std::vector<std::string>{"LTSM_SERIALCOMM=" + ports.File("map"),
                                                                        "TMPDIR=" + temp.Path(),
                                                                        "XDG_CONFIG_HOME=" + config.Path()},
                                               out.File("stdout"), out.File("stderr"));
    }

    // The update through bash, so that its output can be a closed pipe or a
    // closed descriptor: shell is the command line, with $UPDATE the update.
    int RunUpdateInShell(const std::string& shell)
    {
        std::string command = BIN + "/orvendale-update --dir " + program.Path() + " --port COM3 --wait-timeout 10";
        update = std::make_unique<CChildProcess>(
            std::vector<std::string>{"/bin/bash", "-c", "UPDATE=\"" + command + "\"; " + shell},
            std::vector<std::string>{"LTSM_SERIALCOMM=" + ports.File("map"), "TMPDIR=" + temp.Path(),
                                     "XDG_CONFIG_HOME=" + config.Path()},
            out.File("stdout"), out.File("stderr"));
        // The returned value is bash's exit code, so each shell line must end with the update's
        // own status.
        return update->Wait(30000);
    }

    int RunUpdate(std::vector<std::string> extra = {})
    {
        update = StartUpdate(std::move(extra));
        return update->Wait(30000);
    }

    std::string Stdout() const { return ReadText(out.File("stdout")); }

    // gtest streams the message only when the check fails, so names.front() is reached only when
    // the list is not empty.
    void ExpectNothingLeftBehind()
    {
        const std::vector<std::string> names = temp.Entries();
        EXPECT_TRUE(names.empty()) << "left in the temporary directory: " << names.front();
        EXPECT_EQ(program.Read("fw.bin"), firmware) << "the firmware file is never written";
    }

    std::string StoredSettings() const { return ReadText(config.File("Quellbrook Systems/LTSM_Update.conf")); }

    CTestDir program;
    CTestDir ports;
    CTestDir temp;
    CTestDir config;
    CTestDir out;
    std::vector<uint8_t> firmware;
    std::unique_ptr<CChildProcess> base;
    std::unique_ptr<CChildProcess> update;
};

TEST_F(CommandLineEndToEnd, CompletedUpdateLeavesThePaddedFirmwareInTheBase)
{
    StartBase();
    EXPECT_EQ(RunUpdate(), 0) << Stdout() << ReadText(out.File("stderr"));

    std::vector<uint8_t> padded = firmware;
    // 1000 bytes are padded with 0xFF to 1024, which is four pages of 256 bytes. That padding is
    // why stderr shows "page 4 of 4".
    padded.resize(1024, 0xFF);
    EXPECT_EQ(ports.Read("received.bin"), padded);
    EXPECT_NE(Stdout().find("Press & release the Orvendale Base Reset button to start update."), std::string::npos);
    EXPECT_NE(Stdout().find("The Orvendale ATZB Base firmware has been successfully updated.     "), std::string::npos);
    EXPECT_NE(ReadText(out.File("stderr")).find("page 4 of 4"), std::string::npos) << "progress on stderr";
    // A completed run stores the port number it used.
    EXPECT_NE(StoredSettings().find("ComPort=3"), std::string::npos) << StoredSettings();
    ExpectNothingLeftBehind();
    EXPECT_EQ(base->Wait(5000), 0);
}

TEST_F(CommandLineEndToEnd, JsonGivesOneEventPerLine)
{
    StartBase();
    ASSERT_EQ(RunUpdate({"--json"}), 0);
    const std::string text = Stdout();
    size_t nPages = 0;
    // Each match moves pos one byte on, so the next search starts after it. This counts one event
    // for each of the four pages.
    for (size_t pos = 0; (pos = text.find("\"event\":\"page\"", pos)) != std::string::npos; ++pos)
        ++nPages;
    EXPECT_EQ(nPages, 4u);
    EXPECT_NE(text.find("{\"event\":\"version\",\"version\":\"OD-BASE-2.30\"}\n"), std::string::npos);
    EXPECT_NE(text.find("\"ending\":\"E8\",\"completed\":true,\"exit_code\":0"), std::string::npos);
    EXPECT_EQ(ReadText(out.File("stderr")), "") << "no progress bar in JSON mode";
    // Checks that every line ended by a newline opens with '{'.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(text[start], '{') << "every line is one object";
}

// name becomes the test's name; fault lists the simulator options that cause the ending; nExit is
// the expected exit code; head is the text expected after "Firmware Update Error: ".
struct CEndingCase {
    const char* name;
    std::vector<std::string> fault;
    int nExit;
    const char* head;
};

class CommandLineEndings : public CommandLineEndToEnd, public ::testing::WithParamInterface<CEndingCase> {};

TEST_P(CommandLineEndings, FaultOfTheBaseEndsWithItsCodeAndText)
{
    std::vector<std::string> options = {"--reset-after", "1"};
    // The fault options are added after "--reset-after 1", so the Base still starts and the fault
    // happens during the update.
    options.insert(options.end(), GetParam().fault.begin(), GetParam().fault.end());
    StartBase(options);

    EXPECT_EQ(RunUpdate(), GetParam().nExit) << Stdout();

    EXPECT_NE(Stdout().find(std::string("Firmware Update Error: ") + GetParam().head), std::string::npos) << Stdout();
    EXPECT_NE(Stdout().find("You should retry the firmware update procedure."), std::string::npos);
    // A run that ends in a fault stores no port.
    EXPECT_EQ(StoredSettings().find("ComPort"), std::string::npos);
    ExpectNothingLeftBehind();
}

// Exit codes 11 to 18 tell each ending apart. Several faults share the same head text but still
// differ in their code.
INSTANTIATE_TEST_SUITE_P(
    Faults, CommandLineEndings,
    ::testing::Values(CEndingCase{"Silence", {"--no-version"}, 11, "No response from the Orvendale ATZB Base."},
                      CEndingCase{"ShortVersion", {"--version", "OD-BASE-2.3"}, 12, "Invalid version response"},
                      CEndingCase{"LongVersion", {"--version", "OD-BASE-2.300"}, 12, "Invalid version response"},
                      CEndingCase{"WrongVersion", {"--version", "OD-BASE-9.99"}, 12, "Invalid version response"},
                      CEndingCase{"NoReady", {"--no-ready"}, 13, "No ready response"},
                      CEndingCase{"CrLf", {"--crlf"}, 14, "Invalid ready response"},
                      CEndingCase{"WrongReady", {"--ready-char", "?"}, 14, "Invalid ready response"},
                      CEndingCase{"NoPageReply", {"--no-reply", "2"}, 16, "No response from the Orvendale ATZB Base."},
                      CEndingCase{"FiveResends", {"--resend", "1:5"}, 17, "Invalid ready response"},
                      CEndingCase{"WrongPageReply", {"--bad-reply", "0"}, 17, "Invalid ready response"},
                      CEndingCase{"HangUpInAPage",
                                  {"--hangup-in-page", "1"},
                                  18,
                                  "The connection to the Orvendale ATZB Base was lost during the transfer."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// With the line hung up during page 1, the update must spend less than 1000 ms of CPU before it
// exits with 18.
TEST_F(CommandLineEndToEnd, HungUpLineIsNotSpunOn)
{
    StartBase({"--reset-after", "1", "--hangup-in-page", "1"});
    ASSERT_EQ(RunUpdate(), 18);
    EXPECT_LT(update->CpuMs(), 1000.0) << "nothing spun on the hung-up line";
}

// 200 bytes pad to 256, one page. Each reply is delayed, and noise is added on the line.
TEST_F(CommandLineEndToEnd, SlowRepliesNearTheLimitsAndNoiseStillComplete)
{
    SetFirmware(FirmwarePattern(200));
    StartBase({"--reset-after", "1", "--noise", "40", "--version-delay", "2700", "--ready-delay", "1700",
               "--reply-delay", "2700"});
    EXPECT_EQ(RunUpdate(), 0) << Stdout();
    std::vector<uint8_t> padded = firmware;
    padded.resize(256, 0xFF);
    EXPECT_EQ(ports.Read("received.bin"), padded);
}

TEST_F(CommandLineEndToEnd, EmptyFirmwareIsNeverReportedAsUpdated)
{
    SetFirmware({});
    StartBase();
    // An empty firmware ends with exit 2, and received.bin is never created.
    EXPECT_EQ(RunUpdate(), 2);
    EXPECT_NE(Stdout().find("The firmware file is empty"), std::string::npos);
    EXPECT_FALSE(ports.Exists("received.bin")) << "no end marker reached the Base";
    ExpectNothingLeftBehind();
}

TEST_F(CommandLineEndToEnd, BaseThatNeverAnswersGivesUpAtTheWaitTimeout)
{
    // The Base is never reset, so the update gives up with exit 4 and names the timeout it was
    // given.
    StartBase({});
    EXPECT_EQ(RunUpdate({"--wait-timeout", "1.5"}), 4);
    EXPECT_NE(Stdout().find("No answer from the Orvendale ATZB Base within 1.5 seconds"), std::string::npos);
    ExpectNothingLeftBehind();
}

// The Base is never reset, so the update is still waiting at the prompt when SIGINT arrives, and
// it exits with 130.
TEST_F(CommandLineEndToEnd, CtrlCWhileWaitingClosesAndCleansUp)
{
    StartBase({});
    update = StartUpdate();
    ASSERT_TRUE(WaitForText(out.File("stdout"), "Press & release", 5000));
    update->Signal(SIGINT);
    EXPECT_EQ(update->Wait(5000), 130);
    ExpectNothingLeftBehind();
}

TEST_F(CommandLineEndToEnd, CtrlCDuringTheTransferSaysTheBaseMayBeCorrupt)
{
    // 40 pages make the transfer long enough for SIGINT to arrive while it is in progress, after
    // page 3 shows on stderr.
    SetFirmware(FirmwarePattern(40 * 256));
    StartBase();
    update = StartUpdate();
    ASSERT_TRUE(WaitForText(out.File("stderr"), "page 3 of 40", 10000));
    update->Signal(SIGINT);
    EXPECT_EQ(update->Wait(5000), 130);
    EXPECT_NE(Stdout().find("stopped before it completed"), std::string::npos);
    EXPECT_NE(Stdout().find("may be corrupt"), std::string::npos);
    ExpectNothingLeftBehind();
}

TEST_F(CommandLineEndToEnd, PortHeldByAnotherProgramIsNamedAsSuch)
{
    StartBase();
    const int fd = open(ports.File("map/COM3").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Takes an exclusive non-blocking lock on the simulator's port entry. The update must then
    // report the port as held by another program and exit with 3.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(RunUpdate(), 3);
    EXPECT_NE(Stdout().find("Unable to open serial port COM3     "), std::string::npos);
    EXPECT_NE(Stdout().find("is held by another program"), std::string::npos) << Stdout();
    close(fd);
    ExpectNothingLeftBehind();
}

TEST_F(CommandLineEndToEnd, PortThatDoesNotExistListsTheInstalledOnes)
{
    StartBase();
    update = StartUpdate({"--port", "COM9"});
    EXPECT_EQ(update->Wait(10000), 3);
    EXPECT_NE(Stdout().find("COM9 is not installed on this computer. Installed ports: COM3"), std::string::npos)
        << Stdout();
    // The simulator's log shows that no start command reached COM3.
    EXPECT_EQ(ReadText(ports.File("sim.log")).find("start command"), std::string::npos) << "nothing reached COM3";
}

TEST_F(CommandLineEndToEnd, MissingDescriptionFileStopsBeforeThePort)
{
    unlink(program.File("Orvendale_ATZB_Base.txt").c_str());
    EXPECT_EQ(RunUpdate(), 2);
    EXPECT_NE(Stdout().find("Unable to open the firmware description file:"), std::string::npos);
}

TEST_F(CommandLineEndToEnd, UsageErrorsExitOne)
{
    EXPECT_EQ(RunUpdate({"--bogus"}), 1);
    EXPECT_NE(ReadText(out.File("stderr")).find("Usage: orvendale-update"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CommandLineEndToEnd, OversizedFirmwareIsRefusedBeforeAnyPage)
{
    // A sparse file one byte past the last page number the Base can take.
    ASSERT_EQ(truncate(program.File("fw.bin").c_str(), 65535LL * 256 + 1), 0);
    StartBase();
    EXPECT_EQ(RunUpdate(), 2);
    EXPECT_NE(Stdout().find("The firmware file is too large"), std::string::npos) << Stdout();
    EXPECT_EQ(ReadText(ports.File("sim.log")).find("entry code"), std::string::npos)
        << "the boot loader was never entered";
    // The expected content is re-read after truncate, so the check for an unchanged firmware file
    // compares against the enlarged file.
    firmware = program.Read("fw.bin");
    ExpectNothingLeftBehind();
}

// A reader that goes away (| head) or an output closed from the start must
// not stop an update half-way: it runs to its ending, cleans up, and its
// exit code still tells the ending.
TEST_F(CommandLineEndToEnd, ClosedOutputNeverStopsTheUpdate)
{
    // 16 × 256 bytes fill whole pages, so the Base receives the firmware with no padding.
    SetFirmware(FirmwarePattern(16 * 256));
    // In the first line, head exits after three lines and closes the pipe, and PIPESTATUS[0]
    // returns the update's status rather than head's. In the second, the update starts with stdout
    // and stderr closed.
    for (const std::string shell :
         {"$UPDATE --json | head -n 3 > /dev/null; exit ${PIPESTATUS[0]}", "exec $UPDATE >&- 2>&-"}) {
        StartBase();
        EXPECT_EQ(RunUpdateInShell(shell), 0) << shell << "\n" << ReadText(out.File("stderr"));
        EXPECT_EQ(ports.Read("received.bin"), firmware) << shell;
        EXPECT_EQ(base->Wait(5000), 0) << "the Base saw no stray bytes: " << ReadText(ports.File("sim.log"));
        ExpectNothingLeftBehind();
        // Removing the received file stops the second round from passing on the first round's
        // output.
        unlink(ports.File("received.bin").c_str());
    }
}

// A FIFO where a file should be would block an open for ever: it is refused
// at once, with what it is.
TEST_F(CommandLineEndToEnd, FifoForAFileIsRefusedAtOnce)
{
    // Each file in turn is replaced by a FIFO, refused with exit 2, and then restored from its
    // saved bytes. The Base is stopped before the next round starts a new one.
    for (const std::string name : {"Orvendale_ATZB_Base.txt", "fw.bin"}) {
        const std::string path = program.File(name);
        const std::vector<uint8_t> kept = program.Read(name);
        unlink(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        StartBase();
        update = StartUpdate();
        EXPECT_EQ(update->Wait(10000), 2) << name;
        EXPECT_NE(Stdout().find("It is not a regular file but a FIFO"), std::string::npos) << Stdout();
        unlink(path.c_str());
        program.Write(name, kept);
        base->Signal(SIGTERM);
        base->Wait(5000);
    }
}

TEST_F(CommandLineEndToEnd, HugeDescriptionFileIsRefusedWithoutReadingIt)
{
    // A sparse file of 8 GB.
    ASSERT_EQ(truncate(program.File("Orvendale_ATZB_Base.txt").c_str(), 8LL << 30), 0);
    EXPECT_EQ(RunUpdate(), 2);
    EXPECT_NE(Stdout().find("It is larger than 1 MiB"), std::string::npos) << Stdout() << ReadText(out.File("stderr"));
    ExpectNothingLeftBehind();
}

// The Base unplugged while the update waits for its Reset: the wait ends at
// once, names the port, and says nothing reached the boot loader.
TEST_F(CommandLineEndToEnd, BaseUnpluggedWhileWaitingEndsTheWait)
{
    StartBase({});
    update = StartUpdate({"--wait-timeout", "20"});
    ASSERT_TRUE(WaitForText(out.File("stdout"), "Press & release", 5000));
    // Killing the simulator removes the port while the update waits at the prompt. The update must
    // exit with 5 at once rather than at the 20-second timeout.
    base->Signal(SIGKILL);
    EXPECT_EQ(update->Wait(5000), 5);
    EXPECT_NE(Stdout().find("on COM3 was lost"), std::string::npos) << Stdout();
    EXPECT_NE(Stdout().find("Nothing was sent to its boot loader"), std::string::npos);
    ExpectNothingLeftBehind();
}

// A run killed with SIGKILL leaves its private folder; the next run removes
// it, but never a folder that a running update holds or one not ours.
TEST_F(CommandLineEndToEnd, FolderOfAKilledRunIsRemovedByTheNext)
{
    SetFirmware(FirmwarePattern(40 * 256));
    StartBase();
    update = StartUpdate();
    ASSERT_TRUE(WaitForText(out.File("stderr"), "page 2 of 40", 10000));
    // SIGKILL stops the run with no chance to clean up, after page 2 of 40, so its private folder
    // is the one entry left in the temporary folder.
    update->Signal(SIGKILL);
    update->Wait(5000);
    const std::vector<std::string> left = temp.Entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("orvendale-update.", 0), 0u) << "the killed run's folder";
    base->Signal(SIGTERM);
    base->Wait(5000);

    StartBase();
    // The next run must remove that folder as stale, so the temporary folder ends up empty.
    EXPECT_EQ(RunUpdate(), 0) << Stdout();
    ExpectNothingLeftBehind();
}

}  // namespace
