// orvendale-update.exe under Wine against orvendale-base-sim on a
// pseudo-terminal that the Wine prefix maps as COM5: the Windows twin of the
// Linux end-to-end tests, with the same texts and exit codes.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/wine/SuiteWinePrefix.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

// Folders set by the build: one for the Windows programs and one for the Linux programs, such as
// the simulated Base.
const std::string WINDOWS_BIN = LTSM_WINDOWS_BIN_DIR;
const std::string BIN = LTSM_BIN_DIR;
const std::string UPDATE_EXE = WINDOWS_BIN + "/orvendale-update.exe";
// The updater's registry key; SetUp deletes it so that each test starts with no stored port.
const std::string SETTINGS_KEY = "HKCU\\Software\\Quellbrook Systems\\LTSM_Update\\Settings";
constexpr int RUN_TIMEOUT_MS = 60000;

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The names in a directory that start with prefix.
std::vector<std::string> EntriesStartingWith(const std::string& strDir, const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr)
        return names;
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string name = pEntry->d_name;
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    closedir(pDir);
    return names;
}

// Fixture with one program folder holding a version file and a firmware image, one folder for the
// Base's files, one for the updater's output, and the shared Wine prefix.
class WineCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileExists(UPDATE_EXE))
            << UPDATE_EXE << " is missing: build the Windows programs first with `bash scripts/build-windows.sh`";
        // A prefix that failed to boot stops every test here, and its reason shows as the
        // mismatch.
        ASSERT_EQ(wine.Error(), "");
        wine.DeleteRegistryKey(SETTINGS_KEY);
        ASSERT_EQ(StoredComPort(), "") << "a clean settings key to begin with";
        // A test that failed may have left its run's folder; that test said so.
        for (const std::string& name : PageImageFolders())
            std::filesystem::remove_all(wine.UserTempDir() + name);
        // The version file gives a version and then the firmware file's name, with CRLF line ends.
        // The 1000-byte image is what yields the "page 4 of 4" that the first test looks for.
        program.Write("Orvendale_ATZB_Base.txt", "E2E-1.00\r\nfw.bin\r\n");
        firmware = FirmwarePattern(1000);
        program.Write("fw.bin", firmware);
    }

    void TearDown() override
    {
        // Ended so that it removes its link, and before the next test's Base
        // takes the same link.
        if (base) {
            base->Signal(SIGTERM);
            base->Wait(5000);
        }
    }

    // The default --reset-after 1 is dropped whenever a caller passes its own list, so such a
    // caller must repeat it if it is wanted.
    void StartBase(std::vector<std::string> extra = {"--reset-after", "1"})
    {
        std::vector<std::string> args = {
            BIN + "/orvendale-base-sim", "--link", wine.LinkPath(WINE_BASE_PORT), "--save",
            ports.File("received.bin"),  "--log",  ports.File("sim.log"),         "--exit-after-update"};
        args.insert(args.end(), extra.begin(), extra.end());
        base = std::make_unique<CChildProcess>(args, std::vector<std::string>{}, ports.File("sim.out"),
                                               ports.File("sim.err"));
        // The Base's "ready" on stdout is the signal to go on; if it does not come within 5
        // seconds, the Base's stderr is shown.
        ASSERT_TRUE(WaitForText(ports.File("sim.out"), "ready", 5000)) << ReadText(ports.File("sim.err"));
    }

    std::unique_ptr<CChildProcess> StartUpdate(std::vector<std::string> extra = {})
    {
        // The Base's port unless the test names another: two --port
        // options would update two Bases.
        std::vector<std::string> args = {"--dir", WindowsPath(program.Path()), "--wait-timeout", "10"};
        if (std::find(extra.begin(), extra.end(), "--port") == extra.end())
            args.insert(args.end(), {"--port", WINE_BASE_PORT});
        args.insert(args.end(), extra.begin(), extra.end());
        // Runs with the prefix's environment so that it uses this prefix and its Wine server;
        // stdout and stderr go to the out folder, where Stdout and the tests read them.
        return std::make_unique<CChildProcess>(wine.Command(UPDATE_EXE, args), wine.Environment(), out.File("stdout"),
                                               out.File("stderr"));
    }

    // Blocks until the update ends and returns its exit code; the process stays in update for
    // later checks.
    int RunUpdate(std::vector<std::string> extra = {})
    {
        update = StartUpdate(std::move(extra));
        return update->Wait(RUN_TIMEOUT_MS);
    }

    std::string Stdout() const { return ReadText(out.File("stdout")); }
    std::string BaseLog() const { return ReadText(ports.File("sim.log")); }
    std::string StoredComPort() const { return wine.RegistryValue(SETTINGS_KEY, "ComPort"); }
    std::vector<std::string> PageImageFolders() const
    {
        // The updater's run folders in the Windows user's Temp, found by their name prefix.
        return EntriesStartingWith(wine.UserTempDir(), "orvendale-update.");
    }

    void ExpectNothingLeftBehind() const
    {
        EXPECT_EQ(PageImageFolders(), std::vector<std::string>{}) << "in " << wine.UserTempDir();
        EXPECT_EQ(program.Read("fw.bin"), firmware) << "the firmware file is never written";
    }

    // The Base saw its port closed: the update let go of it.
    void ExpectPortClosed() const
    {
        EXPECT_NE(BaseLog().find("port closed by the host"), std::string::npos) << BaseLog();
    }

    // Every fixture shares the one prefix; the reference stays valid because the global
    // environment owns the prefix until the program ends.
    const CWinePrefix& wine = SuiteWinePrefix();
    CTestDir program;
    CTestDir ports;
    CTestDir out;
    // The image that SetUp writes, kept to compare with what the Base saved and with fw.bin after
    // the run.
    std::vector<uint8_t> firmware;
    std::unique_ptr<CChildProcess> base;
    std::unique_ptr<CChildProcess> update;
};

TEST_F(WineCommandLine, CompletedUpdateLeavesThePaddedFirmwareInTheBaseAndStoresThePort)
{
    StartBase();
    EXPECT_EQ(RunUpdate(), 0) << Stdout() << ReadText(out.File("stderr"));

    // The Base receives the firmware padded to whole pages, not the raw 1000 bytes.
    EXPECT_EQ(ports.Read("received.bin"), PaddedToPages(firmware));
    EXPECT_NE(Stdout().find("Press & release the Orvendale Base Reset button to start update."), std::string::npos);
    EXPECT_NE(Stdout().find("The Orvendale ATZB Base firmware has been successfully updated.     "), std::string::npos)
        << Stdout();
    EXPECT_NE(ReadText(out.File("stderr")).find("page 4 of 4"), std::string::npos) << "progress on stderr";
    // The updater stores the port as its number, so COM5 reads back as DWORD 5.
    EXPECT_EQ(StoredComPort(), "REG_DWORD 0x5");
    ExpectNothingLeftBehind();
    // With --exit-after-update the Base ends after the update by itself, and its exit code is
    // checked here.
    EXPECT_EQ(base->Wait(5000), 0);
}

// One fault of the Base: the simulator options that cause it, the exit code the updater must give,
// and the start of the error text it must print.
struct CWineEndingCase {
    const char* name;
    std::vector<std::string> fault;
    int nExit;
    const char* head;
};

// Names the case in the test's listing, not its bytes.
void PrintTo(const CWineEndingCase& testCase, std::ostream* pOut)
{
    *pOut << testCase.name;
}

class WineCommandLineEndings : public WineCommandLine, public ::testing::WithParamInterface<CWineEndingCase> {};

TEST_P(WineCommandLineEndings, FaultOfTheBaseEndsWithItsCodeAndText)
{
    // The fault options follow --reset-after 1, because passing any list drops StartBase's
    // default.
    std::vector<std::string> options = {"--reset-after", "1"};
    options.insert(options.end(), GetParam().fault.begin(), GetParam().fault.end());
    StartBase(options);

    EXPECT_EQ(RunUpdate(), GetParam().nExit) << Stdout();

    EXPECT_NE(Stdout().find(std::string("Firmware Update Error: ") + GetParam().head), std::string::npos) << Stdout();
    EXPECT_NE(Stdout().find("You should retry the firmware update procedure."), std::string::npos);
    EXPECT_EQ(StoredComPort(), "") << "only a completed update is remembered";
    ExpectNothingLeftBehind();
}

// Test names come from each case's name through the lambda. WrongPageReply and FiveResends share
// exit code 17 and their text, so only their names tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Faults, WineCommandLineEndings,
    ::testing::Values(
        CWineEndingCase{"NoVersionReply", {"--no-version"}, 11, "No response from the Orvendale ATZB Base."},
        CWineEndingCase{"NoReady", {"--no-ready"}, 13, "No ready response from the Orvendale ATZB Base.     "},
        CWineEndingCase{"WrongPageReply", {"--bad-reply", "0"}, 17, "Invalid ready response"},
        CWineEndingCase{"FiveResends", {"--resend", "1:5"}, 17, "Invalid ready response"},
        CWineEndingCase{"HangUpInAPage",
                        {"--hangup-in-page", "1"},
                        18,
                        "The connection to the Orvendale ATZB Base was lost during the transfer."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The Base gets no --reset-after here, and the 30-second wait keeps the updater at its prompt
// while it is interrupted.
TEST_F(WineCommandLine, CtrlCWhileWaitingClosesThePortAndCleansUp)
{
    StartBase({});
    update = StartUpdate({"--wait-timeout", "30"});
    ASSERT_TRUE(WaitForText(out.File("stdout"), "Press & release", 20000)) << Stdout();
    ASSERT_EQ(PageImageFolders().size(), 1u) << "the page image is built before the wait";
    // Wine hands SIGINT to a console program as CTRL_C_EVENT.
    update->Signal(SIGINT);
    // 130 is the exit code both Ctrl-C tests expect from an interrupted update.
    EXPECT_EQ(update->Wait(10000), 130) << Stdout();
    EXPECT_NE(Stdout().find("nothing was sent to the boot loader"), std::string::npos) << Stdout();
    ExpectNothingLeftBehind();
    ExpectPortClosed();
    EXPECT_EQ(StoredComPort(), "");
}

TEST_F(WineCommandLine, CtrlCDuringTheTransferSaysTheBaseMayBeCorrupt)
{
    // 10240 bytes make 40 pages, so pages are 256 bytes, the same size that turns the fixture's
    // 1000 bytes into "page 4 of 4". The transfer is long enough to be interrupted at page 3.
    firmware = FirmwarePattern(40 * 256);
    program.Write("fw.bin", firmware);
    StartBase();
    update = StartUpdate();
    ASSERT_TRUE(WaitForText(out.File("stderr"), "page 3 of 40", 20000)) << Stdout();
    update->Signal(SIGINT);
    EXPECT_EQ(update->Wait(10000), 130) << Stdout();
    EXPECT_NE(Stdout().find("stopped before it completed"), std::string::npos) << Stdout();
    EXPECT_NE(Stdout().find("may be corrupt"), std::string::npos);
    EXPECT_EQ(BaseLog().find("end marker"), std::string::npos) << "the transfer was cut short";
    ExpectNothingLeftBehind();
    ExpectPortClosed();
    EXPECT_EQ(StoredComPort(), "");
}

TEST_F(WineCommandLine, PortThatIsNotMappedListsTheInstalledOnes)
{
    StartBase();
    // Exit code 3 comes before any exchange with the Base, since COM9 has no mapping in the
    // prefix.
    EXPECT_EQ(RunUpdate({"--port", "COM9"}), 3);
    const std::string text = Stdout();
    const size_t nList = text.find("COM9 is not installed on this computer. Installed ports: ");
    ASSERT_NE(nList, std::string::npos) << text;
    // The search starts at the list, so a mention of the port earlier in the output does not
    // count.
    EXPECT_NE(text.find(WINE_BASE_PORT, nList), std::string::npos) << "the mapped port is listed: " << text;
    EXPECT_EQ(BaseLog().find("start command"), std::string::npos) << "nothing reached the Base";
    ExpectNothingLeftBehind();
}

}  // namespace
