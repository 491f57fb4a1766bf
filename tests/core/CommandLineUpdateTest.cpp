// The command-line update from description file to ending, against the
// Base's model in virtual time.
#include "app/CommandLineUpdate.h"
#include "NativeFiles.h"
#include "image/DescriptionFile.h"
#include "image/PageImage.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/FlatJson.h"
#include "tests/support/MemorySettingsStore.h"
#include "tests/support/ScriptedSerialDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Stores each report call for checking; latency and ending stay empty unless the update calls
// them, which the tests use to tell "never reached" from "reached".
struct CRecordedReport : IUpdateReport {
    std::vector<CMessage> messages;
    std::vector<std::string> statuses;
    std::vector<std::string> versions;
    std::vector<std::pair<int, int>> pages;
    int nWaiting = 0;
    std::optional<std::string> latency;
    std::optional<EBootLoaderEnding> ending;
    COutcome outcome;

    void Message(const CMessage& m) override { messages.push_back(m); }
    void Status(const std::string& s) override { statuses.push_back(s); }
    // Only the number of Waiting calls is kept.
    void Waiting(const std::string&, const std::string&) override { ++nWaiting; }
    void TransferStart(int64_t, const std::string& strLatency) override { latency = strLatency; }
    void Version(const std::string& v) override { versions.push_back(v); }
    void Page(int i, int n, uint32_t) override { pages.emplace_back(i, n); }
    void Ending(EBootLoaderEnding e, const COutcome& o, int, uint32_t) override
    {
        ending = e;
        outcome = o;
    }
};

class CommandLineUpdateTest : public ::testing::Test {
protected:
    // One installed port, COM7 on /dev/ttyUSB0; the description file names the version and the
    // firmware file on CRLF lines.
    CommandLineUpdateTest() : ports(std::vector<CInstalledPort>{{"COM7", "/dev/ttyUSB0"}})
    {
        program.Write(DESCRIPTION_FILE_NAME, "2.31\r\nfw.bin\r\n");
        // 1000 bytes, not a page multiple, so the Base should receive 1024 bytes padded with 0xFF.
        firmware = FirmwarePattern(1000);
        program.Write("fw.bin", firmware);
        // Tests that need a Base that never answers set this to −1 instead.
        settings.nResetAfterPolls = 2;
        // Firmware and description are looked up in the program folder, not the working one.
        options.programDir = program.Path();
    }

    int Run()
    {
        // A new model from the current settings, so tests change settings before calling Run.
        model = std::make_unique<CBaseModel>(settings);
        return RunWith(*model);
    }

    // Runs against baseModel; bAttach connects it to the line first (a test
    // that wraps the line's hook attaches it itself).
    int RunWith(CBaseModel& baseModel, bool bAttach = true)
    {
        // The device factory makes a new scripted device on the shared line each time the port is
        // opened; "line-pc-07" is the host name that goes into the record.
        CCommandLineContext context{clock,
                                    files,
                                    store,
                                    ports,
                                    windows,
                                    [this] { return std::make_unique<CScriptedSerialDevice>(clock, line); },
                                    report,
                                    &bStop,
                                    "",
                                    temp.Path(),
                                    "orvendale-update",
                                    nullptr,
                                    {},
                                    "line-pc-07"};
        // AttachBaseModel sets the line's hooks, so a test that wraps onWrite must attach first
        // and pass false, or the attach would overwrite its wrapper.
        if (bAttach)
            AttachBaseModel(*line, baseModel);
        return RunCommandLineUpdate(options, context);
    }

    void ExpectCleanedUp()
    {
        // Whatever the ending, the port is closed, the temp page image is gone and the firmware
        // file is left as written.
        EXPECT_FALSE(line->bOpen) << "port closed";
        EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME)) << "page image removed";
        EXPECT_EQ(program.Read("fw.bin"), firmware) << "firmware never written";
    }

    CVirtualClock clock;
    CNativeFileSystem files;
    CMemorySettingsStore store;
    CFixedPorts ports;
    CFakeWindows windows;
    CTestDir program;
    CTestDir temp;
    std::shared_ptr<CScriptedLine> line = std::make_shared<CScriptedLine>();
    CBaseSettings settings;
    std::unique_ptr<CBaseModel> model;
    CRecordedReport report;
    CUpdateOptions options;
    std::atomic<bool> bStop{false};
    std::vector<uint8_t> firmware;
};

TEST_F(CommandLineUpdateTest, CompletedUpdateStoresThePortAndTheBaseHoldsThePaddedFirmware)
{
    EXPECT_EQ(Run(), EXIT_COMPLETED);

    EXPECT_TRUE(model->UpdateCompleted());
    std::vector<uint8_t> padded = firmware;
    // 1000 bytes padded with 0xFF up to 4 pages of 256 = 1024.
    padded.resize(1024, 0xFF);
    EXPECT_EQ(model->Image(), padded);
    // COM7 is remembered as its number 7, and only after a completed update.
    EXPECT_EQ(store.values["Settings/ComPort"], 7);
    EXPECT_EQ(line->calls.front(), "Open /dev/ttyUSB0") << "the device of the installed COM7";
    EXPECT_EQ(report.ending, EBootLoaderEnding::E8_Completed);
    EXPECT_EQ(report.outcome.message.strCaption, "Firmware Update Complete");
    EXPECT_EQ(report.versions, std::vector<std::string>{"OD-BASE-2.30"});
    EXPECT_EQ(report.pages.size(), 4u);
    EXPECT_EQ(report.nWaiting, 1);
    ExpectCleanedUp();
}

TEST_F(CommandLineUpdateTest, RecordHoldsTheUpdatesLineWithItsResendsAndTheLatencyGoesToTheReport)
{
    // Page 1 gets two resend requests, so the record must show 2 resends and still 4 pages sent.
    settings.nResendPage = 1;
    settings.nResendCount = 2;
    CTestDir records;
    options.recordFile = records.File("record.jsonl");
    ASSERT_EQ(Run(), 0);
    const std::vector<uint8_t> bytes = records.Read("record.jsonl");
    const std::string text(bytes.begin(), bytes.end());
    // The only newline is the last character: one record line per update.
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    const auto recorded = ParseFlatJson(text);
    ASSERT_TRUE(recorded.has_value()) << text;
    EXPECT_EQ(recorded->at("port"), "COM7");
    EXPECT_EQ(recorded->at("device"), "/dev/ttyUSB0");
    EXPECT_EQ(recorded->at("host"), "line-pc-07");
    EXPECT_EQ(recorded->at("ending"), "E8");
    EXPECT_EQ(recorded->at("pages"), "4");
    EXPECT_EQ(recorded->at("pages_sent"), "4");
    EXPECT_EQ(recorded->at("resends"), "2");
    EXPECT_EQ(recorded->at("firmware_size"), "1000");
    EXPECT_EQ(recorded->at("boot_loader_version"), "OD-BASE-2.30");
    EXPECT_EQ(recorded->at("text"), "The Orvendale ATZB Base firmware has been successfully updated.     ");
    // An empty latency string is passed on as it is.
    EXPECT_EQ(report.latency, "") << "the scripted line says nothing of its latency, and the report hears that";
}

TEST_F(CommandLineUpdateTest, UnwritableRecordStopsTheUpdateBeforeThePortIsOpened)
{
    CTestDir records;
    // A folder cannot be opened as a record file, so the run stops with EXIT_RECORD before
    // touching the port.
    options.recordFile = records.Path();  // a folder
    EXPECT_EQ(Run(), EXIT_RECORD);
    EXPECT_TRUE(line->calls.empty()) << "the port was touched: " << line->calls.front();
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_NE(report.messages[0].strText.find("cannot be written"), std::string::npos);
}

TEST_F(CommandLineUpdateTest, RefusedFirmwareIsRecordedToo)
{
    // An empty firmware is refused as a file problem, yet the record still holds a line.
    program.Write("fw.bin", std::vector<uint8_t>{});
    CTestDir records;
    options.recordFile = records.File("record.jsonl");
    EXPECT_EQ(Run(), EXIT_FILES);
    EXPECT_TRUE(line->calls.empty());
    const std::vector<uint8_t> bytes = records.Read("record.jsonl");
    const auto parsed = ParseFlatJson(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->at("ending"), "files");
    EXPECT_EQ(parsed->at("firmware_size"), "0");
    EXPECT_EQ(parsed->at("completed"), "false");
}

TEST_F(CommandLineUpdateTest, BytesLeaveInTheOrderOfTheUpdate)
{
    ASSERT_EQ(Run(), EXIT_COMPLETED);
    const std::vector<uint8_t> all = line->AllWritten();
    const std::string text(all.begin(), all.end());
    // Each marker must come after the one before it: the first command twice, then the second
    // command, then the first poll byte, then the entry code; the end marker is last.
    const size_t u9 = text.find("\x1B$:U9");
    const size_t u9again = text.find("\x1B$:U9", u9 + 1);
    const size_t z = text.find("\x1B#:Z");
    const size_t poll = text.find('\xC0');
    const size_t entry = text.find("!$#-QX-NODE-482-7.15");
    EXPECT_EQ(u9, 0u);
    EXPECT_LT(u9again, z);
    EXPECT_LT(z, poll);
    EXPECT_LT(poll, entry);
    EXPECT_EQ(all[all.size() - 1], 0xFF);
    EXPECT_EQ(all[all.size() - 2], 0xFF);
}

// A Base fault, the ending it must cause and the process exit code for it.
struct CFaultCase {
    const char* name;
    std::function<void(CBaseSettings&)> fault;
    EBootLoaderEnding ending;
    int nExit;
};

class CommandLineFaultTest : public CommandLineUpdateTest, public ::testing::WithParamInterface<CFaultCase> {};

TEST_P(CommandLineFaultTest, EachEndingHasItsExitCodeAndCleansUp)
{
    GetParam().fault(settings);
    EXPECT_EQ(Run(), GetParam().nExit);
    EXPECT_EQ(report.ending, GetParam().ending);
    EXPECT_EQ(report.outcome.message.strCaption, "Firmware Update Error");
    // A failed update must not remember its port.
    EXPECT_FALSE(store.values.count("Settings/ComPort")) << "only a completed update is remembered";
    ExpectCleanedUp();
}

// In these cases the exit code is 10 plus the ending's number: E1 gives 11, E4 gives 14, E6 gives
// 16 and E7 gives 17.
INSTANTIATE_TEST_SUITE_P(
    Faults, CommandLineFaultTest,
    ::testing::Values(
        CFaultCase{"NoVersion", [](CBaseSettings& s) { s.bNoVersion = true; }, EBootLoaderEnding::E1_NoVersionReply,
                   11},
        CFaultCase{"ShortVersion", [](CBaseSettings& s) { s.strVersion = "OD-BASE-2.3"; },
                   EBootLoaderEnding::E2_InvalidVersionReply, 12},
        CFaultCase{"NoReady", [](CBaseSettings& s) { s.bNoReady = true; }, EBootLoaderEnding::E3_NoReadyReply, 13},
        CFaultCase{"CrLf", [](CBaseSettings& s) { s.bCrLf = true; }, EBootLoaderEnding::E4_InvalidReadyReply, 14},
        CFaultCase{"NoPageReply", [](CBaseSettings& s) { s.nNoReplyPage = 2; }, EBootLoaderEnding::E6_NoPageReply, 16},
        CFaultCase{"FiveResends",
                   [](CBaseSettings& s) {
                       s.nResendPage = 1;
                       s.nResendCount = 5;
                   },
                   EBootLoaderEnding::E7_InvalidPageReply, 17},
        CFaultCase{"BadReply", [](CBaseSettings& s) { s.nBadReplyPage = 0; }, EBootLoaderEnding::E7_InvalidPageReply,
                   17}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CommandLineUpdateTest, FourResendsStillComplete)
{
    // Four resends on page 3 stay within the limit; five (FiveResends) end as E7.
    settings.nResendPage = 3;
    settings.nResendCount = 4;
    EXPECT_EQ(Run(), EXIT_COMPLETED);
    EXPECT_EQ(model->Image().size(), 1024u);
}

TEST_F(CommandLineUpdateTest, BaseThatNeverAnswersTimesOutAfterPollingOnly)
{
    // −1 keeps the model from ever answering the polls.
    settings.nResetAfterPolls = -1;
    options.waitTimeoutMs = 3000;
    EXPECT_EQ(Run(), EXIT_NO_ANSWER);
    EXPECT_FALSE(report.ending.has_value());
    ASSERT_FALSE(report.messages.empty());
    EXPECT_NE(report.messages.back().strText.find("No answer from the Orvendale ATZB Base within 3.0 seconds"),
              std::string::npos);
    // Polls at 0, 500, …, 3000 ms within the 3000 ms wait: 7.
    EXPECT_EQ(model->PollsSeen(), 7) << "a poll every 500 ms, the first at once";
    ExpectCleanedUp();
}

TEST_F(CommandLineUpdateTest, MissingFirmwareStopsBeforeThePortIsTouched)
{
    // LF-only lines are read like CRLF, and the missing file is found before the port is opened.
    program.Write(DESCRIPTION_FILE_NAME, "2.31\nnot-there.bin\n");
    EXPECT_EQ(Run(), EXIT_FILES);
    EXPECT_TRUE(line->calls.empty());
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0].strText, "Unable to open the firmware hex file:     \n     not-there.bin     ");
}

struct CUnsendableCase {
    const char* name;
    int64_t nBytes;
    const char* pszIn;
};

class UnsendableFirmwareTest : public CommandLineUpdateTest, public ::testing::WithParamInterface<CUnsendableCase> {};

// Found before the port is opened, so the Base is never woken or left in
// its boot loader for a firmware that cannot go.
TEST_P(UnsendableFirmwareTest, IsRefusedBeforeThePortIsOpened)
{
    // 16776961 bytes need 65536 pages (65535 × 256 = 16776960, plus one byte); this count is
    // refused as too large, as an empty file is refused as empty.
    std::filesystem::resize_file(program.File("fw.bin"), static_cast<uintmax_t>(GetParam().nBytes));
    EXPECT_EQ(Run(), EXIT_FILES);
    EXPECT_TRUE(line->calls.empty()) << "the port was never opened";
    EXPECT_TRUE(line->writes.empty());
    EXPECT_FALSE(report.ending.has_value());
    ASSERT_FALSE(report.messages.empty());
    EXPECT_NE(report.messages.back().strText.find(GetParam().pszIn), std::string::npos);
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

INSTANTIATE_TEST_SUITE_P(Firmware, UnsendableFirmwareTest,
                         ::testing::Values(CUnsendableCase{"Empty", 0, "is empty"},
                                           CUnsendableCase{"TooManyPages", 16776961, "too large"}),
                         [](const ::testing::TestParamInfo<CUnsendableCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(CommandLineUpdateTest, PortHeldByTheSerialTestProgramIsBorrowedAndGivenBack)
{
    // A window whose title names COM7; the first open fails, so the update asks that window to
    // release port 7, retries, and asks it to resume afterwards.
    windows.windows = {{9, true, "Quellbrook Sorrelhatch - COM7"}};
    line->nOpenFailures = 1;
    EXPECT_EQ(Run(), EXIT_COMPLETED);
    EXPECT_EQ(windows.posts, (std::vector<CFakeWindows::CPost>{{9, PORT_RELEASE, 7}, {9, PORT_RESUME, 7}}));
}

TEST_F(CommandLineUpdateTest, PortThatCannotBeOpenedSaysWhy)
{
    windows.windows = {{9, true, "Quellbrook Sorrelhatch - COM7"}};
    // Both opens fail, so the update gives up with EXIT_PORT and the Busy message, yet still posts
    // the resume.
    line->nOpenFailures = 2;
    line->openError = EOpenError::Busy;
    EXPECT_EQ(Run(), EXIT_PORT);
    ASSERT_FALSE(report.messages.empty());
    EXPECT_EQ(report.messages.back().strText,
              "Unable to open serial port COM7     \n/dev/ttyUSB0 is held by another program. Close that program and "
              "try again.");
    EXPECT_TRUE(line->writes.empty());
    EXPECT_EQ(windows.posts.back(), (CFakeWindows::CPost{9, PORT_RESUME, 7})) << "told it may take the port back";
}

TEST_F(CommandLineUpdateTest, StopWhileWaitingSendsNothingMore)
{
    settings.nResetAfterPolls = -1;
    size_t nWrites = 0;
    // Stops once the sixth write has gone; the line gets no hook from the model, so nothing ever
    // answers.
    auto inner = [&](const uint8_t*, size_t, uint64_t) {
        if (++nWrites == 6)
            bStop = true;
    };
    model = std::make_unique<CBaseModel>(settings);
    line->onWrite = inner;  // a Base that never answers
    EXPECT_EQ(RunWith(*model, false), EXIT_STOPPED);
    // No write follows the one that set the stop.
    EXPECT_EQ(line->writes.size(), 6u);
    EXPECT_EQ(report.ending, EBootLoaderEnding::Stopped);
    EXPECT_NE(report.outcome.message.strText.find("nothing was sent"), std::string::npos);
    ExpectCleanedUp();
}

// What takes the image's name while the update waits is not sent: the
// transfer reads the image it built.
TEST_F(CommandLineUpdateTest, ImageSwappedDuringTheWaitIsNotWhatIsSent)
{
    model = std::make_unique<CBaseModel>(settings);
    AttachBaseModel(*line, *model);
    auto inner = line->onWrite;
    bool bSwapped = false;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        inner(p, n, t);
        // The first single-byte 0xC0 write is the first poll, made while the built image waits to
        // be sent.
        if (!bSwapped && n == 1 && p[0] == 0xC0) {
            bSwapped = true;
            TryReplaceFile(temp.File(PAGE_IMAGE_NAME), std::vector<uint8_t>(256, 0x66));
        }
    };
    EXPECT_EQ(RunWith(*model, false), EXIT_COMPLETED);
    ASSERT_TRUE(bSwapped);
    // The Base got the padded firmware, not the 256 bytes of 0x66.
    EXPECT_EQ(model->Image(), PaddedToPages(firmware));
}

// Ctrl-C wherever it arrives ends with 130, and nothing more of the start
// goes to the Base after it.
struct CStopCase {
    const char* name;
    std::string strAt;          // the stop comes as these bytes are written; empty: before the run
    std::string strNeverAfter;  // not written once the stop has come
};

class CommandLineStopTest : public CommandLineUpdateTest, public ::testing::WithParamInterface<CStopCase> {};

TEST_P(CommandLineStopTest, EndsWith130AndSendsNoMore)
{
    settings.nResetAfterPolls = -1;
    model = std::make_unique<CBaseModel>(settings);
    size_t nStopAt = 0;
    // An empty strAt means the stop is set before the run starts.
    if (GetParam().strAt.empty())
        bStop = true;
    AttachBaseModel(*line, *model);
    auto inner = line->onWrite;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        inner(p, n, t);
        // A write must match strAt whole; nStopAt is the count of writes including that one, so
        // the loop below checks only what followed it.
        if (!bStop && std::string(reinterpret_cast<const char*>(p), n) == GetParam().strAt) {
            bStop = true;
            nStopAt = line->writes.size();
        }
    };
    EXPECT_EQ(RunWith(*model, false), EXIT_STOPPED);
    EXPECT_EQ(report.ending, EBootLoaderEnding::Stopped);
    // With BeforeTheStart nStopAt is 0, so every write is checked.
    for (size_t i = nStopAt; i < line->writes.size(); ++i)
        EXPECT_EQ(
            std::string(line->writes[i].bytes.begin(), line->writes[i].bytes.end()).find(GetParam().strNeverAfter),
            std::string::npos)
            << "write " << i;
    ExpectCleanedUp();
}

// Each case names the bytes of the next stage, which must not be sent once the stop has come.
INSTANTIATE_TEST_SUITE_P(
    Moments, CommandLineStopTest,
    ::testing::Values(CStopCase{"BeforeTheStart", "", "\x1B"}, CStopCase{"DuringTheWake", "\x1B$:U9", "\x1B#:Z"},
                      CStopCase{"AfterCommandZ", "\x1B#:Z", "\xC0"}, CStopCase{"WhileWaiting", "\xC0", "!$#"}),
    [](const ::testing::TestParamInfo<CStopCase>& param) { return std::string(param.param.name); });

// The Base unplugged before its boot loader answered: the update ends at
// once with the port named, and says its firmware is as it was.
struct CPortLostCase {
    const char* name;
    // Writes that succeed before the line fails.
    int nWritesBeforeFailure;
};

class CommandLinePortLostTest : public CommandLineUpdateTest, public ::testing::WithParamInterface<CPortLostCase> {};

TEST_P(CommandLinePortLostTest, EndsTheUpdateNamingThePort)
{
    settings.nResetAfterPolls = -1;
    // A 60 s wait limit, so ending within 5 s shows the loss was seen at once.
    options.waitTimeoutMs = 60000;
    line->nWritesBeforeFailure = GetParam().nWritesBeforeFailure;
    EXPECT_EQ(Run(), EXIT_PORT_LOST);
    ASSERT_FALSE(report.messages.empty());
    EXPECT_EQ(report.messages.back().strText,
              "The connection to the Orvendale ATZB Base on COM7 was lost (was it unplugged?). Nothing was sent to its "
              "boot loader, so its firmware is as it was.");
    EXPECT_LT(clock.NowMs(), 5000u) << "at once, not at the wait's limit";
    EXPECT_FALSE(report.ending.has_value());
    ExpectCleanedUp();
}

// Writes: U9, U9, Z, then a poll byte each tick.
INSTANTIATE_TEST_SUITE_P(Moments, CommandLinePortLostTest,
                         ::testing::Values(CPortLostCase{"FirstWakeCommand", 0}, CPortLostCase{"SecondWakeCommand", 1},
                                           CPortLostCase{"CommandZ", 2}, CPortLostCase{"FirstPoll", 3},
                                           CPortLostCase{"LaterPoll", 6}),
                         [](const ::testing::TestParamInfo<CPortLostCase>& param) {
                             return std::string(param.param.name);
                         });

// The end marker that cannot be written leaves the Base without it: never a
// success, and the message says the Base may be corrupt.
TEST_F(CommandLineUpdateTest, EndMarkerThatCannotBeWrittenIsNoSuccess)
{
    model = std::make_unique<CBaseModel>(settings);
    AttachBaseModel(*line, *model);
    auto inner = line->onWrite;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        inner(p, n, t);
        // All 4 pages are in once the model holds 1024 bytes, so this 0xFF single-byte write is
        // the first end-marker byte; hanging up after it makes the second fail.
        if (model->Image().size() == 1024 && n == 1 && p[0] == 0xFF)
            line->bHungUp = true;  // the first end-marker byte went, the second cannot
    };
    EXPECT_EQ(RunWith(*model, false), EXIT_CONNECTION_LOST);
    EXPECT_EQ(report.ending, EBootLoaderEnding::E10_ConnectionLost);
    EXPECT_FALSE(report.outcome.bCompleted);
    EXPECT_EQ(report.outcome.strResultLine, "Firmware update failed");
    EXPECT_EQ(report.outcome.message.strText.rfind(
                  "The connection to the Orvendale ATZB Base was lost during the transfer.", 0),
              0u);
    EXPECT_NE(report.outcome.message.strText.find("may be corrupt"), std::string::npos);
    EXPECT_FALSE(store.values.count("Settings/ComPort"));
    ExpectCleanedUp();
}

// −1 as nOption means no port given; 0 as nStored means nothing stored.
struct CChoiceCase {
    const char* name;
    std::vector<CInstalledPort> installed;
    int nOption;
    int nStored;
    int nChosen;  // -1: usage error
};

class ChoosePortTest : public ::testing::TestWithParam<CChoiceCase> {};

TEST_P(ChoosePortTest, GivenElseStoredElseOnlyPort)
{
    CMemorySettingsStore store;
    if (GetParam().nStored != 0)
        store.values["Settings/ComPort"] = GetParam().nStored;
    // Given port first, even if not installed; else the stored one if installed; else the sole
    // installed port; otherwise an error naming --port and listing every installed port.
    const CPortChoice choice = ChoosePort(CPortRequest{GetParam().nOption, ""}, store, GetParam().installed);
    if (GetParam().nChosen < 0) {
        EXPECT_NE(choice.strError.find("--port"), std::string::npos);
        for (const auto& port : GetParam().installed)
            EXPECT_NE(choice.strError.find(port.name), std::string::npos) << "lists the installed ports";
    } else {
        EXPECT_EQ(choice.strError, "");
        EXPECT_EQ(choice.nPort, GetParam().nChosen);
    }
}

const std::vector<CInstalledPort> TWO = {{"COM3", "/dev/ttyS2"}, {"COM7", "/dev/ttyUSB0"}};

// The stored COM7 is skipped once it is not installed, falling back to the only port; "com12" is
// read regardless of case; with no ports even a stored value is an error.
INSTANTIATE_TEST_SUITE_P(Rules, ChoosePortTest,
                         ::testing::Values(CChoiceCase{"Given", TWO, 3, 7, 3},
                                           CChoiceCase{"GivenNotInstalledStillTried", TWO, 9, 7, 9},
                                           CChoiceCase{"Stored", TWO, -1, 7, 7},
                                           CChoiceCase{"StoredGoneOnlyPort", {{"COM3", "/dev/ttyS2"}}, -1, 7, 3},
                                           CChoiceCase{"OnlyPort", {{"com12", "/dev/ttyACM0"}}, -1, 0, 12},
                                           CChoiceCase{"TwoPortsNoneStored", TWO, -1, 0, -1},
                                           CChoiceCase{"NoPorts", {}, -1, 5, -1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ChoosePortPathTest, DevicePathTakesTheNumberOfItsInstalledPort)
{
    CMemorySettingsStore store;
    // A device path matching an installed device takes that port's number.
    EXPECT_EQ(ChoosePort(CPortRequest{-1, "/dev/ttyUSB0"}, store, TWO).nPort, 7);
    const CPortChoice other = ChoosePort(CPortRequest{-1, "/dev/pts/9"}, store, TWO);
    EXPECT_EQ(other.nPort, 0) << "not a COM port: nothing to remember";
    EXPECT_EQ(other.strDevice, "/dev/pts/9");
}

struct COpenFailureCase {
    EOpenError error;
    std::string group;
    std::string expected;
};

class DescribeOpenFailureTest : public ::testing::TestWithParam<COpenFailureCase> {};

TEST_P(DescribeOpenFailureTest, SaysWhatToDo)
{
    // The group owning the device decides the permission advice: a named group gets the join
    // command, root gets the admin route.
    const COpenFailure failure{GetParam().error, "/dev/ttyUSB0", GetParam().group, "I/O error"};
    EXPECT_EQ(DescribeOpenFailure(failure, "COM33", TWO), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DescribeOpenFailureTest,
    ::testing::Values(
        COpenFailureCase{
            EOpenError::NotInstalled, "",
            "COM33 is not installed on this computer. Installed ports: COM3 (/dev/ttyS2) COM7 (/dev/ttyUSB0)"},
        COpenFailureCase{EOpenError::NoDevice, "",
                         "There is no device /dev/ttyUSB0 behind COM33. Is the Base plugged in?"},
        COpenFailureCase{
            EOpenError::PermissionDenied, "dialout",
            "Permission denied on /dev/ttyUSB0. Add your user to the group \"dialout\" that owns the device "
            "(sudo usermod -aG dialout $USER), then log out and in again."},
        COpenFailureCase{EOpenError::PermissionDenied, "root",
                         "Permission denied on /dev/ttyUSB0, which belongs to root's group. Ask your administrator to "
                         "give the device to a serial port group such as \"dialout\" (a udev rule does it), then join "
                         "that group."},
        COpenFailureCase{EOpenError::Busy, "",
                         "/dev/ttyUSB0 is held by another program. Close that program and try again."},
        COpenFailureCase{EOpenError::Other, "", "/dev/ttyUSB0: I/O error"}));

TEST(UpdateOptionsTest, ParsesTheFlagsAndRefusesTheRest)
{
    // "com4" is read regardless of case, the folder gets a trailing '/', and 2.5 seconds become
    // 2500 ms.
    CParsedOptions p = ParseUpdateOptions({"--port", "com4", "--dir", "/opt/fw", "--wait-timeout", "2.5", "--json"});
    EXPECT_EQ(p.strError, "");
    EXPECT_EQ(p.options.ports, (std::vector<CPortRequest>{{4, ""}}));
    EXPECT_TRUE(p.options.SinglePort());
    EXPECT_EQ(p.options.programDir, "/opt/fw/");
    EXPECT_EQ(p.options.waitTimeoutMs, 2500u);
    EXPECT_TRUE(p.options.bJson);

    EXPECT_EQ(ParseUpdateOptions({"--port", "/dev/pts/3"}).options.ports.at(0).strDevice, "/dev/pts/3");
    // Windows' own forms of a device and a folder.
    EXPECT_EQ(ParseUpdateOptions({"--port", "\\\\.\\COM12"}).options.ports.at(0).strDevice, "\\\\.\\COM12");
    EXPECT_EQ(ParseUpdateOptions({"--dir", "C:\\Firmware\\"}).options.programDir, "C:\\Firmware\\");
    // A folder ending in a backslash is kept as given; otherwise '/' is appended, even after a
    // backslash path.
    EXPECT_EQ(ParseUpdateOptions({"--dir", "C:\\Firmware"}).options.programDir, "C:\\Firmware/");

    // Each of these is refused: port 0, a missing value, a negative or non-numeric timeout, an
    // empty record or trace file name, and an unknown flag.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--port", "COM0"},
                                                                 {"--port"},
                                                                 {"--wait-timeout", "-1"},
                                                                 {"--wait-timeout", "soon"},
                                                                 {"--record"},
                                                                 {"--record", ""},
                                                                 {"--trace", ""},
                                                                 {"--frobnicate"}})
        EXPECT_NE(ParseUpdateOptions(bad).strError, "") << bad[0];
}

TEST(UpdateOptionsTest, SeveralPortsInTheOrderGivenEachOnce)
{
    const CParsedOptions p = ParseUpdateOptions(
        {"--port", "/dev/pts/3", "--port", "COM7", "--record", "r.jsonl", "--trace", "t.txt", "--port", "com12"});
    EXPECT_EQ(p.strError, "");
    // Ports keep the order given; device paths keep −1 as their number.
    EXPECT_EQ(p.options.ports, (std::vector<CPortRequest>{{-1, "/dev/pts/3"}, {7, ""}, {12, ""}}));
    EXPECT_FALSE(p.options.SinglePort()) << "a run of several never remembers a port";
    EXPECT_EQ(p.options.recordFile, "r.jsonl");
    EXPECT_EQ(p.options.traceFile, "t.txt");

    // One Base updated twice at once would fight itself for the port.
    EXPECT_NE(ParseUpdateOptions({"--port", "COM7", "--port", "com7"}).strError, "");
    EXPECT_NE(ParseUpdateOptions({"--port", "/dev/pts/3", "--port", "/dev/pts/3"}).strError, "");
    EXPECT_NE(ParseUpdateOptions({"--all-ports", "--port", "COM7"}).strError, "");

    EXPECT_FALSE(ParseUpdateOptions({"--all-ports"}).options.SinglePort());
    const CParsedOptions station = ParseUpdateOptions({"--station", "--port", "COM3"});
    EXPECT_EQ(station.strError, "");
    EXPECT_TRUE(station.options.bStation);
    EXPECT_FALSE(station.options.SinglePort()) << "a station on one port still waits for Base after Base";
}

}  // namespace
