// The main window's whole life through the recording host, against the
// Base's model in virtual time.
#include "image/PageImage.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/UpdateDlgTestBed.h"
#include "update/Outcome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The line that blinks in the result field while the window waits for the reset. The blink test
// compares against it.
const std::string PROMPT = "Press & release the Orvendale Base Reset button to start update.";

// The test bed supplies the clock, folders, settings store, port list, scripted line, Base model
// and dialog. The recording host runs the dialog and logs texts, enables, posts, timers and
// message boxes.
class UpdateDlgTest : public ::testing::Test, public CUpdateDlgTestBed {
protected:
    // -1 passes no preset port. As the port cases show, a preset takes the place of the stored
    // port.
    void OpenWindow(int nPreset = -1) { ASSERT_TRUE(host.Open(MakeDialog(nPreset))); }

    // Messages posted earlier come first; then 500 ms pass and the timer ticks.
    void NextTick()
    {
        // Posted messages are delivered first, so a transfer posted by the last tick runs before
        // time moves on.
        host.DeliverAllPosted();
        // Time advances by one timer period, 500 ms.
        clock.Sleep(UPDATE_TIMER_MS);
        host.Tick();
    }

    // Ticks until the Base has answered and the transfer is queued.
    void TickUntilAnswered()
    {
        // At most 20 ticks, that is 10 s of virtual time, for the Base model to answer.
        for (int i = 0; i < 20 && !dlg->HasDeviceAnswered(); ++i)
            NextTick();
        ASSERT_TRUE(dlg->HasDeviceAnswered());
    }

    // Runs one update end to end with the test bed's Base settings. The final delivery runs the
    // posted transfer to its end, including its message box.
    void RunWholeUpdate()
    {
        OpenWindow();
        host.Click(IDC_BEGIN_UPDATE);
        TickUntilAnswered();
        host.DeliverAllPosted();
    }

    // Reads the text of one dialog control from the host.
    std::string Text(int nId) { return host.GetText(nId); }

    // Idle: every window command available, the port buttons that have a
    // port enabled.
    void ExpectIdle()
    {
        EXPECT_EQ(Text(IDC_BEGIN_UPDATE), "Begin Update");
        // These are the window commands locked during an update.
        for (int nId : {IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT})
            EXPECT_TRUE(host.IsEnabled(nId)) << nId;
        EXPECT_TRUE(host.systemMenuEnabled[SC_CLOSE]);
        EXPECT_TRUE(host.systemMenuEnabled[IDM_ABOUTBOX]);
        // The first two port buttons hold the two ports the test bed installs by default.
        EXPECT_TRUE(host.IsEnabled(IDC_COM1));
        EXPECT_TRUE(host.IsEnabled(IDC_COM1 + 1));
        EXPECT_FALSE(dlg->IsWaitingForDevice());
        // Every wait cursor shown was taken down again.
        EXPECT_EQ(host.nWaitCursor, 0) << "every wait cursor taken down";
    }

    CRecordingHost host{UpdateDialogTemplate()};
};

// ---- Start-up ----

TEST_F(UpdateDlgTest, OpensIdleWithItsTextsPortsAndTimer)
{
    // Most checks below read the host after one open, with no clicks.
    OpenWindow();
    EXPECT_EQ(host.strTitle, "Orvendale ATZB Base Firmware Update");
    ASSERT_EQ(host.systemMenu.size(), 2u);
    // A system-menu id of 0 is a separator.
    EXPECT_EQ(host.systemMenu[0].first, 0) << "a separator first";
    EXPECT_EQ(
        host.systemMenu[1],
        (std::pair<int, std::string>{IDM_ABOUTBOX, "About Orvendale ATZB Base Update && Contact Information..."}));
    EXPECT_EQ(Text(IDC_USE_WITH),
              "Use for updating the Orvendale Base firmware in Bases containing a ATZB Radio Module.");
    // rfind with position 0 tests that the text starts with the given string.
    EXPECT_EQ(Text(IDC_INSTRUCTIONS).rfind("- If you have not installed the USB drivers", 0), 0u);
    EXPECT_NE(Text(IDC_INSTRUCTIONS)
                  .find("- Press the \"Refresh Serial Ports\" button and select the appropriate serial port "
                        "(only installed ports are displayed).\n"),
              std::string::npos);
    EXPECT_EQ(Text(IDC_FIRMWARE_VERSION), "Firmware version  =  2.31");
    // The firmware line names the file, followed by more text in brackets.
    EXPECT_EQ(Text(IDC_FIRMWARE_FILE).rfind("Firmware file  =  fw.bin     (", 0), 0u);
    for (int nId : {IDC_BOOTLOADER_VERSION, IDC_PROGRESS, IDC_RESULT, IDC_STEP})
        EXPECT_EQ(Text(nId), "") << nId;
    EXPECT_FALSE(host.Control(IDC_DETAILED_INSTRUCTIONS).bVisible);
    EXPECT_FALSE(host.Control(IDC_LOGO).bVisible);
    EXPECT_FALSE(host.Control(IDC_LOGO_INFO).bVisible);
    EXPECT_EQ(host.Control(IDC_INSTRUCTIONS).rect.top, host.Control(IDC_LOGO_INFO).rect.top)
        << "the instructions start where the logo area was";
    // The instructions grow down to a fixed bottom once the hidden logo area is given to them.
    EXPECT_EQ(host.Control(IDC_INSTRUCTIONS).rect.bottom, 2 * (120 + 136));
    // Exactly one timer runs: id 10, every 500 ms.
    EXPECT_EQ(host.timers, (std::map<int, unsigned>{{10, 500}}));
    EXPECT_TRUE(host.IsEnabled(IDC_BEGIN_UPDATE));
    EXPECT_TRUE(host.messageBoxes.empty());
    ExpectIdle();
}

TEST_F(UpdateDlgTest, OpensCentredAQuarterDown)
{
    // The screen and the window's starting size are set before the dialog opens, so its placement
    // can be checked.
    host.screen = CSize{1280, 1024};
    host.window = CRect{0, 0, 971, 400};
    OpenWindow();
    // Centred across: (1280 - 971) / 2 = 154.
    EXPECT_EQ(host.window.left, (1280 - 971) / 2);
    // A quarter down: (1024 - 400) / 4 = 156.
    EXPECT_EQ(host.window.top, 156);
}

TEST_F(UpdateDlgTest, WithoutDescriptionFileTheWindowOpensWithUpdateDisabled)
{
    // Without the description file, neither the firmware name nor the version is known.
    std::filesystem::remove(program.File(DESCRIPTION_FILE_NAME));
    OpenWindow();
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].strCaption, "Orvendale ATZB Base Update");
    EXPECT_EQ(Text(IDC_FIRMWARE_FILE), "Firmware file  =");
    EXPECT_EQ(Text(IDC_FIRMWARE_VERSION), "Firmware version  =  ");
    EXPECT_FALSE(host.IsEnabled(IDC_BEGIN_UPDATE));
    host.Click(IDC_REFRESH_PORTS);
    // Refreshing the ports does not re-enable Begin Update, so the missing description blocks the
    // update for the whole run.
    EXPECT_FALSE(host.IsEnabled(IDC_BEGIN_UPDATE)) << "stays disabled for the run";
    EXPECT_TRUE(host.IsEnabled(IDC_CONTACT));
}

TEST_F(UpdateDlgTest, WithoutFirmwareFileTheWindowOpensWithUpdateDisabled)
{
    // The description still names fw.bin, but the file itself is gone.
    std::filesystem::remove(program.File("fw.bin"));
    OpenWindow();
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].strText, "Unable to open the firmware hex file:     \n     fw.bin     ");
    EXPECT_EQ(Text(IDC_FIRMWARE_FILE), "Firmware file  =  fw.bin");
    EXPECT_EQ(Text(IDC_FIRMWARE_VERSION), "Firmware version  =  ");
    EXPECT_FALSE(host.IsEnabled(IDC_BEGIN_UPDATE));
    // No firmware file is kept for the update.
    EXPECT_EQ(dlg->FirmwareFile(), "");
}

// ---- Port buttons ----

struct CPortCase {
    // The case name, which becomes the test's name.
    const char* name;
    // The names are given in this order, so the dialog sorts them itself.
    std::vector<std::string> names;  // as the system lists them
    int nPreset;
    // 0 leaves Settings/ComPort unset.
    int nStored;               // 0: nothing stored
    std::vector<int> buttons;  // COM numbers shown, in order
    int nCheckedIndex;         // -1: none
};

class PortSelectionTest : public UpdateDlgTest, public ::testing::WithParamInterface<CPortCase> {};

// Each case installs its own port list, mapping a name N to /dev/N, and optionally stores a
// preferred port before the window opens.
TEST_P(PortSelectionTest, ButtonsAndCheckFollowTheRules)
{
    const CPortCase& c = GetParam();
    installed.clear();
    for (const auto& name : c.names)
        installed.push_back({name, "/dev/" + name});
    if (c.nStored != 0)
        store.values["Settings/ComPort"] = c.nStored;

    OpenWindow(c.nPreset);

    // Buttons past the list are both hidden and disabled, and map to port -1.
    for (int i = 0; i < PORT_BUTTON_COUNT; ++i) {
        const auto& button = host.Control(IDC_COM1 + i);
        if (i < static_cast<int>(c.buttons.size())) {
            EXPECT_TRUE(button.bVisible && button.bEnabled) << i;
            EXPECT_EQ(button.strText, "COM" + std::to_string(c.buttons[static_cast<size_t>(i)]));
            EXPECT_EQ(dlg->PortNumberOfButton(i), c.buttons[static_cast<size_t>(i)]);
            // Every shown button has a tooltip, naming the device.
            EXPECT_NE(button.strTooltip, "") << "names the device";
        } else {
            EXPECT_FALSE(button.bVisible || button.bEnabled) << i;
            EXPECT_EQ(dlg->PortNumberOfButton(i), -1);
        }
    }
    // A nChecked of 0 means no button is checked. Begin Update is enabled only when a port is
    // checked.
    EXPECT_EQ(host.nChecked, c.nCheckedIndex < 0 ? 0 : IDC_COM1 + c.nCheckedIndex);
    EXPECT_EQ(host.IsEnabled(IDC_BEGIN_UPDATE), c.nCheckedIndex >= 0);
}

// Returns names in descending order, so the dialog's sorting is exercised: ComNames(1, 3) gives
// COM3, COM2, COM1.
std::vector<std::string> ComNames(int nFirst, int nLast)
{
    std::vector<std::string> names;
    for (int n = nLast; n >= nFirst; --n)
        names.push_back("COM" + std::to_string(n));
    return names;
}

// Returns an ascending, inclusive list: Range(1, 3) gives 1, 2, 3.
std::vector<int> Range(int nFirst, int nLast)
{
    std::vector<int> v;
    for (int n = nFirst; n <= nLast; ++n)
        v.push_back(n);
    return v;
}

// The stored port 7 is checked at index 1 once sorted, and a preset that is installed wins over
// it. With nothing stored or -1 stored, the first button is checked. A preset that is not
// installed does not fall back to the stored port; the first button is checked instead. Of the odd
// names only COM4 and COM5 appear, and a repeated name gives one button. With thirty ports only
// COM1..COM22 get buttons, so a stored 25 is not found and a stored 22 is checked at index 21.
// COM0 gives no button.
INSTANTIATE_TEST_SUITE_P(
    Rules, PortSelectionTest,
    ::testing::Values(
        CPortCase{"StoredPort", {"COM7", "COM3"}, -1, 7, {3, 7}, 1},
        CPortCase{"PresetWinsOverStored", {"COM3", "COM7"}, 3, 7, {3, 7}, 0},
        CPortCase{"NothingStored", {"COM3", "COM7"}, -1, 0, {3, 7}, 0},
        CPortCase{"StoredMinusOne", {"COM3", "COM7"}, -1, -1, {3, 7}, 0},
        CPortCase{"PresetNotInstalled", {"COM3", "COM7"}, 9, 7, {3, 7}, 0},
        CPortCase{"NamesByTheRules", {"com4", "COM04", "COM101", "COM4A", "COM5", "COM5", "ttyS0"}, -1, 0, {4, 5}, 0},
        CPortCase{"ThirtyPortsOfferTheLowest22", ComNames(1, 30), -1, 25, Range(1, 22), 0},
        CPortCase{"StoredAmongThem", ComNames(1, 30), -1, 22, Range(1, 22), 21},
        CPortCase{"NoPorts", {}, -1, 3, {}, -1}, CPortCase{"NoComPorts", {"ttyS0", "COM0"}, 3, 0, {}, -1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UpdateDlgTest, UnreadablePortListSaysThereAreNoPorts)
{
    OpenWindow();
    // The port list becomes unreadable only after the window has opened, so the refresh meets it.
    ports.bReadable = false;
    host.Click(IDC_REFRESH_PORTS);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    // The message box has the exclamation icon.
    EXPECT_EQ(host.messageBoxes[0],
              (CMessage{"There are no serial ports installed on this computer.     ", "LTSM_Update",
                        EMessageIcon::Exclamation}));
    EXPECT_FALSE(host.Control(IDC_COM1).bVisible);
    EXPECT_EQ(host.nChecked, 0);
    EXPECT_FALSE(host.IsEnabled(IDC_BEGIN_UPDATE));
}

TEST_F(UpdateDlgTest, RefreshClearsTheStatusLinesAndChecksThePreferredPortAgain)
{
    store.values["Settings/ComPort"] = 7;
    OpenWindow();
    // The user's check of COM3 is overridden by the refresh, which checks the stored COM7 (index
    // 1) again.
    host.nChecked = IDC_COM1;
    host.SetText(IDC_RESULT, "old");
    host.Click(IDC_REFRESH_PORTS);
    EXPECT_EQ(host.nChecked, IDC_COM1 + 1);
    EXPECT_EQ(Text(IDC_RESULT), "");
    // A refresh clears the result line but keeps the firmware version.
    EXPECT_EQ(Text(IDC_FIRMWARE_VERSION), "Firmware version  =  2.31");
    EXPECT_EQ(host.nWaitCursor, 0);
}

// ---- A whole update ----

TEST_F(UpdateDlgTest, BeginUpdateArmsTheWindowAndLocksIt)
{
    store.values["Settings/ComPort"] = 7;
    OpenWindow();
    // A single click opens the port, builds the page image and sends the wake-up bytes before
    // returning.
    host.Click(IDC_BEGIN_UPDATE);

    EXPECT_TRUE(dlg->IsWaitingForDevice());
    EXPECT_EQ(Text(IDC_BEGIN_UPDATE), "Cancel Update");
    // Begin Update stays enabled, because it is now the cancel button.
    EXPECT_TRUE(host.IsEnabled(IDC_BEGIN_UPDATE));
    for (int nId : {IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT})
        EXPECT_FALSE(host.IsEnabled(nId)) << nId;
    EXPECT_FALSE(host.systemMenuEnabled[SC_CLOSE]);
    EXPECT_FALSE(host.systemMenuEnabled[IDM_ABOUTBOX]);
    EXPECT_FALSE(host.IsEnabled(IDC_COM1)) << "COM3 is not the port of the update";
    EXPECT_TRUE(host.IsEnabled(IDC_COM1 + 1)) << "COM7 is";
    EXPECT_TRUE(temp.Exists(PAGE_IMAGE_NAME));
    EXPECT_EQ(host.nWaitCursor, 0);
    // The test bed installs COM7 as /dev/ttyUSB0.
    EXPECT_EQ(line->calls.front(), "Open /dev/ttyUSB0") << "COM7's device";
    // U9 at two speeds and Z; nothing else yet.
    EXPECT_EQ(line->AllWritten().size(), 5u + 5u + 4u);
    // The result line turns red for the blinking prompt.
    EXPECT_EQ(host.OnCtlColorOf(IDC_RESULT), (CControlLook{true, RGB(192, 0, 0)}));
}

TEST_F(UpdateDlgTest, CompletedUpdateReportsSuccessAndRemembersThePort)
{
    store.values["Settings/ComPort"] = 7;
    // The stored port 7 is used for the update.
    RunWholeUpdate();

    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0],
              (CMessage{"The Orvendale ATZB Base firmware has been successfully updated.     ",
                        "Firmware Update Complete", EMessageIcon::Information}));
    EXPECT_EQ(Text(IDC_RESULT), "Orvendale ATZB Base firmware successfully updated");
    EXPECT_EQ(Text(IDC_BOOTLOADER_VERSION), "Boot loader version  =  OD-BASE-2.30");
    // Four pages of 256 bytes hold the test bed's firmware.
    EXPECT_EQ(Text(IDC_PROGRESS), "Sending firmware page  4  of  4");
    // The port is stored only on success; the failure cases check the key is absent.
    EXPECT_EQ(store.values["Settings/ComPort"], 7);
    std::vector<uint8_t> padded = firmware;
    padded.resize(1024, 0xFF);
    // The Base received the firmware padded with 0xFF to 1024 bytes, four whole pages.
    EXPECT_EQ(model->Image(), padded);
    // Success closes the port and deletes the page image.
    EXPECT_FALSE(line->bOpen);
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
    EXPECT_EQ(host.nPumped, 4) << "one message handled at each page";
    EXPECT_EQ(host.nRepaints, 1 + 1) << "placing the window, then page 1 (pages 1, 5, 9, ...)";
    ExpectIdle();
    EXPECT_TRUE(host.IsEnabled(IDC_BEGIN_UPDATE));
}

// The entries of host.log that are enables and disables of these controls.
std::vector<std::string> EnableOrder(const std::vector<std::string>& log, size_t nFrom)
{
    std::vector<std::string> order;
    for (size_t i = nFrom; i < log.size(); ++i) {
        // The log writes ids as decimal numbers, so the expected lists in the next test spell out
        // raw ids.
        for (int nId : {IDC_BEGIN_UPDATE, IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT})
            if (log[i] == "enable " + std::to_string(nId) || log[i] == "disable " + std::to_string(nId))
                order.push_back(log[i]);
    }
    return order;
}

TEST_F(UpdateDlgTest, LocksAndUnlocksComeInTheirOrder)
{
    OpenWindow();
    // Only entries logged after this mark are compared.
    size_t nMark = host.log.size();
    host.Click(IDC_BEGIN_UPDATE);
    EXPECT_EQ(EnableOrder(host.log, nMark), (std::vector<std::string>{"disable 2", "disable 1016", "disable 1012"}));

    TickUntilAnswered();
    nMark = host.log.size();
    host.DeliverAllPosted();
    // The transfer's handler locks the four commands and unlocks them when it ends.
    EXPECT_EQ(EnableOrder(host.log, nMark),
              (std::vector<std::string>{"disable 1006", "disable 2", "disable 1012", "disable 1016", "enable 1006",
                                        "enable 2", "enable 1012", "enable 1016"}));

    host.Click(IDC_BEGIN_UPDATE);
    nMark = host.log.size();
    host.Click(IDC_BEGIN_UPDATE);  // cancel
    // Cancelling an armed update unlocks three commands. Begin Update itself stayed enabled.
    EXPECT_EQ(EnableOrder(host.log, nMark), (std::vector<std::string>{"enable 1012", "enable 2", "enable 1016"}));
}

TEST_F(UpdateDlgTest, AnswerPostsTheTransferOnceAndStillPolls)
{
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    TickUntilAnswered();
    const size_t nPollsBefore = line->writes.size();
    // The tick that saw the Base's answer also sent a poll byte.
    EXPECT_EQ(line->writes.back().bytes, std::vector<uint8_t>{0xC0}) << "the tick that saw 0xD0 polled too";
    host.Tick();
    host.Tick();
    EXPECT_EQ(line->writes.size(), nPollsBefore) << "later ticks do nothing";
    // The transfer is posted once. Later ticks neither poll nor post it again.
    EXPECT_EQ(std::count(host.posted.begin(), host.posted.end(), UM_RUN_TRANSFER), 1);
    // The button still reads Cancel Update until the transfer runs.
    EXPECT_EQ(Text(IDC_BEGIN_UPDATE), "Cancel Update");
}

TEST_F(UpdateDlgTest, DuringTheTransferEverythingIsLockedAndTicksDoNothing)
{
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    TickUntilAnswered();
    bool bChecked = false;
    // The host calls onPump each time the transfer pumps a message. bChecked limits the checks to
    // the first pump, in the middle of the first page.
    host.onPump = [&] {
        if (bChecked)
            return;
        bChecked = true;
        for (int nId : {IDC_BEGIN_UPDATE, IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT})
            EXPECT_FALSE(host.IsEnabled(nId)) << nId;
        EXPECT_FALSE(host.systemMenuEnabled[SC_CLOSE]);
        // The transfer clears the prompt's colour.
        EXPECT_EQ(host.OnCtlColorOf(IDC_RESULT), CControlLook{}) << "the red prompt is gone";
        const size_t nWrites = line->writes.size();
        // A timer tick that arrives during the transfer does nothing.
        host.Tick();
        EXPECT_EQ(line->writes.size(), nWrites) << "no poll during the transfer";
    };
    host.DeliverAllPosted();
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(host.messageBoxes.back().strCaption, "Firmware Update Complete");
}

struct CFailureCase {
    const char* name;
    // Changes the Base model's settings before the run, to cause one kind of failure.
    std::function<void(CBaseSettings&)> fault;
    // The start of the expected message; FailureTail() gives the rest.
    std::string head;
};

class UpdateDlgFailureTest : public UpdateDlgTest, public ::testing::WithParamInterface<CFailureCase> {};

TEST_P(UpdateDlgFailureTest, EachEndingShowsItsMessageAndLeavesTheWindowIdle)
{
    // The fault is applied before the window opens and the update runs.
    GetParam().fault(baseSettings);
    RunWholeUpdate();
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0],
              (CMessage{GetParam().head + FailureTail(), "Firmware Update Error", EMessageIcon::Exclamation}));
    EXPECT_EQ(Text(IDC_RESULT), "Firmware update failed");
    // A failed update stores no port.
    EXPECT_EQ(store.values.count("Settings/ComPort"), 0u);
    EXPECT_FALSE(line->bOpen);
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
    ExpectIdle();
}

// Each case forces one ending: no version, a wrong version, no ready, a wrong ready character, no
// reply to page 1, the line hung up at page 1. In the last case the Base asks for page 0 five more
// times, which ends with the invalid ready response.
INSTANTIATE_TEST_SUITE_P(
    Endings, UpdateDlgFailureTest,
    ::testing::Values(
        CFailureCase{"E1", [](CBaseSettings& s) { s.bNoVersion = true; }, "No response from the Orvendale ATZB Base."},
        CFailureCase{"E2", [](CBaseSettings& s) { s.strVersion = "OD-BASE-2.31"; },
                     "Invalid version response from the Orvendale ATZB Base.     "},
        CFailureCase{"E3", [](CBaseSettings& s) { s.bNoReady = true; },
                     "No ready response from the Orvendale ATZB Base.     "},
        CFailureCase{"E4", [](CBaseSettings& s) { s.nReadyChar = 'r'; },
                     "Invalid ready response from the Orvendale ATZB Base.     "},
        CFailureCase{"E6", [](CBaseSettings& s) { s.nNoReplyPage = 1; }, "No response from the Orvendale ATZB Base."},
        CFailureCase{"E10", [](CBaseSettings& s) { s.nHangUpPage = 1; },
                     "The connection to the Orvendale ATZB Base was lost during the transfer.     "},
        CFailureCase{"E7",
                     [](CBaseSettings& s) {
                         s.nResendPage = 0;
                         s.nResendCount = 5;
                     },
                     "Invalid ready response from the Orvendale ATZB Base.     "}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The image built at Begin Update is the one sent, whatever takes its name
// during the wait for the Base.
TEST_F(UpdateDlgTest, PageImageReplacedDuringTheWaitIsNotWhatIsSent)
{
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    ASSERT_TRUE(dlg->IsWaitingForDevice());
    // Tries to put 256 bytes of 0x66 at the image's name while the dialog still holds its handle.
    // Whether or not the replace succeeds, the sent pages below must be the original firmware.
    TryReplaceFile(temp.File(PAGE_IMAGE_NAME), std::vector<uint8_t>(256, 0x66));
    TickUntilAnswered();
    host.DeliverAllPosted();

    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].strCaption, "Firmware Update Complete");
    EXPECT_EQ(model->Image(), PaddedToPages(firmware));
    ExpectIdle();
}

// Two windows on one computer: while the first waits for its Base, the
// second cannot take or change the first one's page image, even when both
// are given the same temporary folder.
TEST_F(UpdateDlgTest, SecondWindowNeverChangesTheImageTheFirstIsWaitingWith)
{
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    ASSERT_TRUE(dlg->IsWaitingForDevice());

    CTestDir otherProgram;
    otherProgram.Write(DESCRIPTION_FILE_NAME, "9.99\nother.bin\n");
    otherProgram.Write("other.bin", std::vector<uint8_t>(512, 0x99));
    auto otherLine = std::make_shared<CScriptedLine>();
    CBaseModel otherModel;
    AttachBaseModel(*otherLine, otherModel);
    CLTSM_UpdateDlg other(CUpdateDlgServices{clock, files, store, ports, windows, shell},
                          std::make_unique<CScriptedSerialDevice>(clock, otherLine), 7, "LTSM_Update");
    // The folders are set directly on the dialog's members before it opens.
    other.m_strProgramDir = otherProgram.Path();
    other.m_strTempDir = temp.Path();
    CRecordingHost otherHost{UpdateDialogTemplate()};
    ASSERT_TRUE(otherHost.Open(other));
    // Its Begin Update cannot create an image while the first window holds it.
    otherHost.Click(IDC_BEGIN_UPDATE);
    ASSERT_FALSE(otherHost.messageBoxes.empty());
    EXPECT_EQ(otherHost.messageBoxes.back().strText, "Unable to create the temporary firmware file.");
    // Delivering its posted messages cancels its update.
    otherHost.DeliverAllPosted();
    EXPECT_FALSE(other.IsWaitingForDevice()) << "the second window's update was cancelled";

    TickUntilAnswered();
    host.DeliverAllPosted();
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].strCaption, "Firmware Update Complete");
    // The first window then completes with its own padded firmware.
    EXPECT_EQ(model->Image(), PaddedToPages(firmware)) << "the first Base got its own firmware";
}

TEST_F(UpdateDlgTest, FirmwareGoneAtTheTransferEndsWithItsMessageOnlyAndThePortOpen)
{
    store.values["Settings/ComPort"] = 7;
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    TickUntilAnswered();
    // The firmware vanishes after the answer and before the posted transfer runs.
    std::filesystem::remove(program.File("fw.bin"));
    firmware.clear();
    host.DeliverAllPosted();
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].strText, "Unable to open the firmware hex file:     \n     fw.bin     ");
    // The transfer's handler returns early. The port stays open and only Done closes it.
    EXPECT_TRUE(line->bOpen) << "no clean-up after this early return";
    EXPECT_FALSE(host.IsEnabled(IDC_COM1)) << "the other port buttons stay disabled";
    // No page image is left in the temporary folder.
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
    EXPECT_TRUE(host.IsEnabled(IDC_BEGIN_UPDATE)) << "the transfer's handler enables it again";
    host.Click(IDCANCEL);
    EXPECT_FALSE(line->bOpen) << "Done closes it";
}

// ---- Cancel and failed starts ----

TEST_F(UpdateDlgTest, CancelWhileArmedSendsNothingAndRestoresTheWindow)
{
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    // -1 keeps the Base model from ever answering, so the window stays armed.
    baseSettings.nResetAfterPolls = -1;
    NextTick();
    NextTick();
    const size_t nWrites = line->writes.size();
    host.Click(IDC_BEGIN_UPDATE);
    // Cancelling writes nothing to the line.
    EXPECT_EQ(line->writes.size(), nWrites);
    EXPECT_FALSE(line->bOpen);
    // Cancel closes the port, deletes the image and blanks the result line, with its default
    // colour.
    EXPECT_EQ(Text(IDC_RESULT), "");
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
    EXPECT_EQ(host.OnCtlColorOf(IDC_RESULT), CControlLook{});
    ExpectIdle();
    NextTick();
    EXPECT_EQ(line->writes.size(), nWrites) << "no poll once cancelled";
}

// The Base unplugged before its boot loader answered, while the window woke
// it or waited for its Reset: the update ends as a cancel does, and one box
// names the port.
struct CWindowPortLostCase {
    const char* name;
    // The number of writes that succeed before the line fails.
    int nWritesBeforeFailure;  // U9, U9, Z, then a poll byte each tick
};

class UpdateDlgPortLostTest : public UpdateDlgTest, public ::testing::WithParamInterface<CWindowPortLostCase> {};

TEST_P(UpdateDlgPortLostTest, EndsTheUpdateNamingThePort)
{
    baseSettings.nResetAfterPolls = -1;
    OpenWindow();
    line->nWritesBeforeFailure = GetParam().nWritesBeforeFailure;
    host.Click(IDC_BEGIN_UPDATE);
    // At most six ticks, enough for the failure in the latest case.
    for (int i = 0; i < 6 && host.messageBoxes.empty(); ++i)
        NextTick();
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    // Nothing is stored, so the first button, COM3, is the port named.
    EXPECT_EQ(host.messageBoxes[0],
              (CMessage{"The connection to the Orvendale ATZB Base on COM3 was lost (was it unplugged?). Nothing was "
                        "sent to its boot loader, so its firmware is as it was.",
                        "Firmware Update Error", EMessageIcon::Exclamation}));
    EXPECT_FALSE(line->bOpen);
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
    ExpectIdle();
    const size_t nWrites = line->writes.size();
    NextTick();
    EXPECT_EQ(line->writes.size(), nWrites) << "no more polls";
}

// 0 fails the first wake-up write, 2 fails Z, 3 fails the first poll, and 5 fails the third poll.
INSTANTIATE_TEST_SUITE_P(Moments, UpdateDlgPortLostTest,
                         ::testing::Values(CWindowPortLostCase{"Wake", 0}, CWindowPortLostCase{"CommandZ", 2},
                                           CWindowPortLostCase{"FirstPoll", 3}, CWindowPortLostCase{"LaterPoll", 5}),
                         [](const ::testing::TestParamInfo<CWindowPortLostCase>& param) {
                             return std::string(param.param.name);
                         });

// A firmware the Base cannot take is refused before the port is opened.
TEST_F(UpdateDlgTest, UnsendableFirmwareIsRefusedBeforeThePortOpens)
{
    OpenWindow();
    // Zero bytes and one byte over 65535 pages are both refused.
    for (const int64_t nBytes : {int64_t{0}, int64_t{65535} * 256 + 1}) {
        // The file is resized in place before each click.
        std::filesystem::resize_file(program.File("fw.bin"), static_cast<uintmax_t>(nBytes));
        host.messageBoxes.clear();
        host.Click(IDC_BEGIN_UPDATE);
        ASSERT_EQ(host.messageBoxes.size(), 1u) << nBytes;
        EXPECT_EQ(host.messageBoxes[0].strCaption, "Firmware Update Error");
        EXPECT_NE(host.messageBoxes[0].strText.find(nBytes == 0 ? "is empty" : "too large"), std::string::npos);
        // The size check runs before the port is touched.
        EXPECT_TRUE(line->calls.empty()) << "the port was never opened";
        ExpectIdle();
    }
}

TEST_F(UpdateDlgTest, FailedPageImageShowsOneMessageAndCancelsThroughThePostedMessage)
{
    OpenWindow();
    // Another update holds a file at the image's name: no image can be made.
    temp.Write(PAGE_IMAGE_NAME, "held");
    // Holding the file at the image's name blocks any new image from being created.
    auto holder = files.OpenExclusive(temp.File(PAGE_IMAGE_NAME), true, true);
    ASSERT_NE(holder, nullptr);
    host.Click(IDC_BEGIN_UPDATE);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].strText, "Unable to create the temporary firmware file.");
    // The failure does not cancel at once. It posts UM_BEGIN_UPDATE, and delivering that message
    // does the cancel.
    EXPECT_EQ(host.posted, std::deque<unsigned>{UM_BEGIN_UPDATE});
    const size_t nWrites = line->writes.size();
    // The holder is released before delivery, so the cancel can remove the file.
    holder.reset();
    host.DeliverAllPosted();
    EXPECT_EQ(host.messageBoxes.size(), 1u) << "exactly one message";
    // No poll happens between the failure and the cancel.
    EXPECT_EQ(line->writes.size(), nWrites) << "no poll in between";
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
    // The firmware itself is left untouched.
    EXPECT_EQ(program.Read("fw.bin"), firmware);
    ExpectIdle();
}

TEST_F(UpdateDlgTest, PortThatCannotBeOpenedTwiceIsReportedAndChangesNothing)
{
    // A matching test program window, visible, holds COM7.
    windows.windows = {{11, true, "Quellbrook Sorrelhatch - COM7"}};
    OpenWindow();
    // Both the first open and the retry after the release fail.
    line->nOpenFailures = 2;
    const uint64_t nBefore = clock.NowMs();
    host.nChecked = IDC_COM1 + 1;
    host.Click(IDC_BEGIN_UPDATE);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0], (CMessage{"Unable to open serial port COM7     ", "", EMessageIcon::Exclamation}));
    // The port is lent to this window, then given back after the second failure.
    EXPECT_EQ(windows.posts, (std::vector<CFakeWindows::CPost>{{11, PORT_RELEASE, 7}, {11, PORT_RESUME, 7}}));
    EXPECT_EQ(clock.NowMs() - nBefore, 1000u) << "a second for the test program to let go";
    // No port remains lent after the failure.
    EXPECT_EQ(dlg->LentPort(), -1);
    ExpectIdle();
}

TEST_F(UpdateDlgTest, SecondOpenAfterTheReleaseGoesOnAsUsual)
{
    windows.windows = {{11, true, "quellbrook serial test program v2"}};
    OpenWindow();
    // Only the first open fails, so the release lets the retry succeed.
    line->nOpenFailures = 1;
    host.Click(IDC_BEGIN_UPDATE);
    EXPECT_TRUE(dlg->IsWaitingForDevice());
    // COM3, the first button, is lent, as nothing is stored.
    EXPECT_EQ(dlg->LentPort(), 3);
    TickUntilAnswered();
    host.DeliverAllPosted();
    EXPECT_EQ(host.messageBoxes.back().strCaption, "Firmware Update Complete");
    EXPECT_EQ(windows.posts.back(), (CFakeWindows::CPost{11, PORT_RESUME, 3})) << "given back at the end";
}

TEST_F(UpdateDlgTest, FailedFirmwareCheckAtStartLeavesThePortOpenUntilTheNextStart)
{
    OpenWindow();
    // The firmware vanishes after the window opened, so the check at Begin Update fails.
    std::filesystem::remove(program.File("fw.bin"));
    host.Click(IDC_BEGIN_UPDATE);
    EXPECT_FALSE(dlg->IsWaitingForDevice());
    // The port opened before the check and stays open.
    EXPECT_TRUE(line->bOpen);
    EXPECT_FALSE(host.IsEnabled(IDC_BEGIN_UPDATE));
    EXPECT_EQ(Text(IDC_BEGIN_UPDATE), "Begin Update");
    program.Write("fw.bin", firmware);
    // With the file back, a refresh re-enables Begin Update.
    host.Click(IDC_REFRESH_PORTS);
    EXPECT_TRUE(host.IsEnabled(IDC_BEGIN_UPDATE));
    host.Click(IDC_BEGIN_UPDATE);
    EXPECT_TRUE(dlg->IsWaitingForDevice()) << "the same port opens again";
}

// ---- Blink ----

class BlinkTest : public UpdateDlgTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BlinkTest, PromptShowsTwoSecondsAndBlanksHalfASecondAcrossTheWrap)
{
    // The Base never answers, so the prompt keeps blinking for all twelve ticks.
    baseSettings.nResetAfterPolls = -1;
    OpenWindow();
    // Sets the 32-bit tick count before arming.
    clock.SetTickNow(GetParam());
    host.Click(IDC_BEGIN_UPDATE);
    std::string seen;
    for (int i = 0; i < 12; ++i) {
        NextTick();
        seen += Text(IDC_RESULT) == PROMPT ? 'P' : '_';
    }
    // Ticks at 0.5 s steps after arming: the line stays empty until the
    // first blank at 2 s, the prompt shows at 2.5 s for 2 s, blanks for 0.5 s.
    EXPECT_EQ(seen, "____PPPP_PPP");
}

// The counter wraps to zero at different moments: never within the run, about 1.2 s in, about 3 s
// in, and on the first millisecond. The pattern must match for each.
INSTANTIATE_TEST_SUITE_P(Wraps, BlinkTest,
                         ::testing::Values(0u, 0xFFFFFFFFu - 1200u, 0xFFFFFFFFu - 3000u, 0xFFFFFFFFu));

// ---- Window commands ----

TEST_F(UpdateDlgTest, DoneClosesThePortGivesItBackAndEnds)
{
    windows.windows = {{5, true, "Quellbrook Sorrelhatch"}};
    OpenWindow();
    // One failed open makes the window lend port 3 from window 5 before its retry succeeds.
    line->nOpenFailures = 1;
    std::filesystem::remove(program.File("fw.bin"));
    host.Click(IDC_BEGIN_UPDATE);  // opens after a release, then the file check fails
    ASSERT_TRUE(line->bOpen);
    host.Click(IDCANCEL);
    EXPECT_FALSE(line->bOpen);
    // Done closes the port, gives port 3 back and ends the dialog with IDCANCEL.
    EXPECT_EQ(windows.posts.back(), (CFakeWindows::CPost{5, PORT_RESUME, 3}));
    EXPECT_TRUE(host.bEnded);
    EXPECT_EQ(host.nEndResult, IDCANCEL);
}

TEST_F(UpdateDlgTest, EnterDoesNothingAndDestroyStopsTheTimer)
{
    OpenWindow();
    host.Click(IDC_BEGIN_UPDATE);
    // Enter (IDOK) is ignored, even while armed.
    dlg->OnCommand(IDOK);
    EXPECT_FALSE(host.bEnded);
    // OnDestroy stops the timer and closes the armed port.
    dlg->OnDestroy();
    EXPECT_TRUE(host.timers.empty());
    EXPECT_FALSE(line->bOpen);
}

TEST_F(UpdateDlgTest, ColoursOfTheHeadlineResultAndStep)
{
    OpenWindow();
    // The headline is red.
    EXPECT_EQ(host.OnCtlColorOf(IDC_USE_WITH), (CControlLook{true, RGB(192, 0, 0)}));
    // The result and firmware lines use the default look while idle.
    EXPECT_EQ(host.OnCtlColorOf(IDC_RESULT), CControlLook{});
    EXPECT_EQ(host.OnCtlColorOf(IDC_FIRMWARE_FILE), CControlLook{});
    host.Click(IDC_BEGIN_UPDATE);
    // The step line turns green once the update is armed.
    EXPECT_EQ(host.OnCtlColorOf(IDC_STEP), (CControlLook{true, RGB(0, 128, 0)}));
}

TEST_F(UpdateDlgTest, AboutOpensFromTheButtonAndTheSystemMenuOnlyWhileIdle)
{
    OpenWindow();
    host.Click(IDC_CONTACT);
    host.SystemCommand(IDM_ABOUTBOX);
    // While idle, the Contact button and the system menu both open the About box.
    EXPECT_EQ(host.modalRuns, (std::vector<int>{IDD_ABOUTBOX, IDD_ABOUTBOX}));
    host.Click(IDC_BEGIN_UPDATE);
    host.Click(IDC_CONTACT);
    host.SystemCommand(IDM_ABOUTBOX);
    // While armed, neither opens it.
    EXPECT_EQ(host.modalRuns.size(), 2u) << "unavailable while armed";
}

}  // namespace
