// LTSM_Update on the offscreen platform with the Qt host, against
// orvendale-base-sim over a pseudo-terminal.
#include "app/qt/LtsmUpdateApp.h"
#include "tests/qt/QtDialogHostProbe.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "ui/ControlIds.h"
#include "ui/qt/QtDialogHost.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of the built programs; the simulator is started from it.
const std::string BIN = LTSM_BIN_DIR;

class WindowEndToEnd : public ::testing::Test, public CUsesTestApplication {
protected:
    // Each test gets a two-line description file with CRLF line ends, a 1000-byte firmware file
    // that it names, and the map folder the simulator is pointed at.
    WindowEndToEnd()
    {
        program.Write("Orvendale_ATZB_Base.txt", "WIN-1.00\r\nfw.bin\r\n");
        firmware = FirmwarePattern(1000);
        program.Write("fw.bin", firmware);
        mkdir(ports.File("map").c_str(), 0755);
    }

    void StartBase(std::vector<std::string> extra)
    {
        // Fixed arguments come first and the test's extra flags are appended after them.
        std::vector<std::string> args = {
            BIN + "/orvendale-base-sim", "--map-dir", ports.File("map"),    "--com", "3", "--save",
            ports.File("received.bin"),  "--log",     ports.File("sim.log")};
        args.insert(args.end(), extra.begin(), extra.end());
        base = std::make_unique<CChildProcess>(args, std::vector<std::string>{}, ports.File("sim.out"),
                                               ports.File("sim.err"));
        // Waits up to 5000 ms for the simulator to print ready; if it doesn't, ASSERT fails the
        // test and returns from StartBase.
        ASSERT_TRUE(WaitForText(ports.File("sim.out"), "ready", 5000));
    }

    // Page images in private folders inside the temporary directory.
    std::vector<std::string> PrivateImages() const
    {
        // glob returns nonzero when nothing matches, which leaves found empty; globfree is called
        // on both paths.
        std::vector<std::string> found;
        glob_t matches{};
        if (glob((temp.Path() + "*/Hex.tmp").c_str(), 0, nullptr, &matches) == 0)
            found.assign(matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
        globfree(&matches);
        return found;
    }

    // Runs the program; script drives the open window.
    void RunProgram(std::function<void(CQtDialogHost&)> script)
    {
        // These variables are held for the whole run of InitInstance: the port map, the temporary
        // and config folders, and an empty DISPLAY.
        CScopedEnv map("LTSM_SERIALCOMM", ports.File("map"));
        CScopedEnv tmp("TMPDIR", temp.Path());
        CScopedEnv xdg("XDG_CONFIG_HOME", config.Path());
        CScopedEnv display("DISPLAY", "");
        CWindowProgramHooks hooks;
        // Every box is recorded before onBox sees it, so tests can check boxes even when no onBox
        // is set.
        hooks.onMessageBox = [this](const CMessage& message) {
            boxes.push_back(message);
            if (onBox)
                onBox(message);
        };
        // pHost lets the onBox handlers reach the open window; the 60-second single shot presses
        // Done as a last resort.
        hooks.onOpened = [this, script](CQtDialogHost& host) {
            pHost = &host;
            // Whatever happens, the window ends within a minute.
            QTimer::singleShot(60000, Probe::Dialog(host), [&host] { Press(host, IDCANCEL); });
            script(host);
        };
        CLTSM_UpdateApp app;
        // InitInstance must return false after the window closes; pHost is cleared afterwards so
        // that no handler keeps a pointer to the destroyed host.
        EXPECT_FALSE(app.InitInstance({program.File("LTSM_Update"), "/C3"}, hooks));
        pHost = nullptr;
    }

    static void Press(CQtDialogHost& host, int nId)
    {
        // If the control is not a button, the cast yields null and ASSERT ends Press without
        // clicking.
        auto* pButton = qobject_cast<QAbstractButton*>(Probe::Control(host, nId));
        ASSERT_NE(pButton, nullptr);
        pButton->click();
    }

    static std::string TextOf(CQtDialogHost& host, int nId) { return host.GetText(nId); }

    // Presses Done once the ending's box has been shown.
    void DoneAfterTheEnding()
    {
        // The press is queued with a zero-delay timer, so it runs from the event loop after the
        // box hook has returned rather than inside it.
        onBox = [this](const CMessage& message) {
            if (message.strCaption == "Firmware Update Complete" || message.strCaption == "Firmware Update Error")
                QTimer::singleShot(0, Probe::Dialog(*pHost), [this] { Press(*pHost, IDCANCEL); });
        };
    }

    std::string StoredSettings() const { return ReadText(config.File("Quellbrook Systems/LTSM_Update.conf")); }

    CTestDir program;
    CTestDir ports;
    CTestDir temp;
    CTestDir config;
    std::vector<uint8_t> firmware;
    std::unique_ptr<CChildProcess> base;
    std::vector<CMessage> boxes;
    std::function<void(const CMessage&)> onBox;
    CQtDialogHost* pHost = nullptr;
};

TEST_F(WindowEndToEnd, CompletedUpdateShowsItsBoxAndRemembersThePort)
{
    StartBase({"--reset-after", "1"});
    DoneAfterTheEnding();
    std::string result;
    // Wraps the Done handler: it first reads the result line as it stands while the box shows,
    // then calls inner.
    onBox = [this, inner = onBox, &result](const CMessage& message) {
        result = pHost->GetText(IDC_RESULT);
        inner(message);
    };
    RunProgram([](CQtDialogHost& host) {
        EXPECT_EQ(host.GetText(IDC_COM1), "COM3");
        QTimer::singleShot(0, Probe::Dialog(host), [&host] { Press(host, IDC_BEGIN_UPDATE); });
    });

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              (CMessage{"The Orvendale ATZB Base firmware has been successfully updated.     ",
                        "Firmware Update Complete", EMessageIcon::Information}));
    EXPECT_EQ(result, "Orvendale ATZB Base firmware successfully updated");
    // resize adds 24 bytes of 0xFF, so the simulator must have saved 1024 bytes: the 1000 firmware
    // bytes followed by the padding.
    std::vector<uint8_t> padded = firmware;
    padded.resize(1024, 0xFF);
    EXPECT_EQ(ports.Read("received.bin"), padded);
    EXPECT_NE(StoredSettings().find("ComPort=3"), std::string::npos) << StoredSettings();
    EXPECT_FALSE(temp.Exists("Hex.tmp"));
}

TEST_F(WindowEndToEnd, FailureEndingShowsItsBox)
{
    StartBase({"--reset-after", "1", "--no-ready"});
    DoneAfterTheEnding();
    RunProgram([](CQtDialogHost& host) {
        QTimer::singleShot(0, Probe::Dialog(host), [&host] { Press(host, IDC_BEGIN_UPDATE); });
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strCaption, "Firmware Update Error");
    EXPECT_EQ(boxes[0].icon, EMessageIcon::Exclamation);
    // rfind(..., 0) == 0 checks that the text begins with this string; anything may follow it.
    EXPECT_EQ(boxes[0].strText.rfind(
                  "No ready response from the Orvendale ATZB Base.     \n\nFirmware update terminated.", 0),
              0u);
    // After a failure, no port may be stored in the settings file.
    EXPECT_EQ(StoredSettings().find("ComPort"), std::string::npos);
    EXPECT_FALSE(temp.Exists("Hex.tmp"));
}

TEST_F(WindowEndToEnd, CancelWhileArmedSendsNothingToTheBootLoader)
{
    StartBase({});
    std::string armedLabel, afterLabel;
    bool bImageWhileArmed = false;
    RunProgram([&](CQtDialogHost& host) {
        QTimer::singleShot(0, Probe::Dialog(host), [&host] { Press(host, IDC_BEGIN_UPDATE); });
        // After 1300 ms the window must show Cancel Update, with its image in a private folder;
        // the same button then cancels, and Done closes the window.
        QTimer::singleShot(1300, Probe::Dialog(host), [&] {
            armedLabel = host.GetText(IDC_BEGIN_UPDATE);
            // The image lies in the window's own folder, not in the shared one.
            bImageWhileArmed = !temp.Exists("Hex.tmp") && PrivateImages().size() == 1;
            Press(host, IDC_BEGIN_UPDATE);
            afterLabel = host.GetText(IDC_BEGIN_UPDATE);
            Press(host, IDCANCEL);
        });
    });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(armedLabel, "Cancel Update");
    EXPECT_TRUE(bImageWhileArmed);
    EXPECT_EQ(afterLabel, "Begin Update");
    // The private folder and its image must both be gone, and the simulator's log must show the
    // start command but no entry code.
    EXPECT_TRUE(temp.Entries().empty()) << "the image and the window's folder are gone";
    const std::string log = ReadText(ports.File("sim.log"));
    EXPECT_NE(log.find("start command Z"), std::string::npos) << log;
    EXPECT_EQ(log.find("entry code"), std::string::npos) << log;
}

TEST_F(WindowEndToEnd, WithoutDescriptionFileTheWindowStillOpens)
{
    unlink(program.File("Orvendale_ATZB_Base.txt").c_str());
    StartBase({});
    std::string fileLine;
    bool bBeginEnabled = true;
    RunProgram([&](CQtDialogHost& host) {
        fileLine = host.GetText(IDC_FIRMWARE_FILE);
        bBeginEnabled = Probe::Control(host, IDC_BEGIN_UPDATE)->isEnabled();
        QTimer::singleShot(0, Probe::Dialog(host), [&host] { Press(host, IDCANCEL); });
    });
    ASSERT_EQ(boxes.size(), 1u);
    // The box text must begin with the message and the program's path, and Begin Update must be
    // disabled.
    EXPECT_EQ(boxes[0].strText.rfind("Unable to open the firmware description file:     \n     " + program.Path(), 0),
              0u);
    EXPECT_EQ(fileLine, "Firmware file  =");
    EXPECT_FALSE(bBeginEnabled);
}

// Another user's file at the shared folder's "Hex.tmp" is not the window's
// business: its image lies in a folder of its own.
TEST_F(WindowEndToEnd, AnotherUsersImageInTheSharedFolderBlocksNothing)
{
    // Giving the planted file to another owner with chown needs root, so the test is skipped for
    // other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a file of another user";
    temp.Write("Hex.tmp", "someone else's");
    ASSERT_EQ(chown(temp.File("Hex.tmp").c_str(), 65534, 65534), 0);
    StartBase({"--reset-after", "1"});
    DoneAfterTheEnding();
    RunProgram([](CQtDialogHost& host) {
        QTimer::singleShot(0, Probe::Dialog(host), [&host] { Press(host, IDC_BEGIN_UPDATE); });
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strCaption, "Firmware Update Complete") << boxes[0].strText;
    // The planted file must be left with its content unchanged, and the update must still
    // complete.
    EXPECT_EQ(ReadText(temp.File("Hex.tmp")), "someone else's");
}

// The Base unplugged while the window waits for its Reset: the wait ends
// with the port named and the window usable again.
TEST_F(WindowEndToEnd, BaseUnpluggedWhileWaitingEndsTheWait)
{
    StartBase({});
    onBox = [this](const CMessage&) {
        QTimer::singleShot(0, Probe::Dialog(*pHost), [this] { Press(*pHost, IDCANCEL); });
    };
    std::string labelAtBox;
    // The second handler wraps the first: it reads the button's label while the box shows, then
    // lets the first handler press Done.
    onBox = [this, inner = onBox, &labelAtBox](const CMessage& message) {
        labelAtBox = pHost->GetText(IDC_BEGIN_UPDATE);
        inner(message);
    };
    RunProgram([this](CQtDialogHost& host) {
        QTimer::singleShot(0, Probe::Dialog(host), [&host] { Press(host, IDC_BEGIN_UPDATE); });
        // After 1200 ms the simulator is killed while the window waits; the single box must name
        // COM3 and say that nothing was sent.
        QTimer::singleShot(1200, Probe::Dialog(host), [this] { base->Signal(SIGKILL); });
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strCaption, "Firmware Update Error");
    EXPECT_NE(boxes[0].strText.find("on COM3 was lost"), std::string::npos) << boxes[0].strText;
    EXPECT_NE(boxes[0].strText.find("Nothing was sent to its boot loader"), std::string::npos);
    EXPECT_EQ(labelAtBox, "Begin Update") << "no longer armed when the box shows";
    EXPECT_TRUE(temp.Entries().empty());
}

}  // namespace
