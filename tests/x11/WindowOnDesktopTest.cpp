// Linux (X11): LTSM_Update on a real desktop, a private Xvfb with openbox:
// the whole framed window inside the screen's free area on small and scaled
// screens, its context menu from the mouse and the keyboard, where the focus
// goes, and the end of the program with the window.
#include "OpenboxDesktop.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string TITLE = "Orvendale ATZB Base Firmware Update";
const std::string WINDOW_CLASS = "LTSM_Update";
constexpr int WINDOW_LIMIT_MS = 20000;
constexpr int MENU_LIMIT_MS = 5000;

// LTSM_Update started as from its own folder, with its firmware and
// description file beside it and one installed port.
class CWindowProgram {
public:
    CWindowProgram(const std::string& strDisplay, const std::vector<std::string>& env)
    {
        std::filesystem::create_symlink(std::string(LTSM_BIN_DIR) + "/LTSM_Update", m_program.File("LTSM_Update"));
        m_program.Write("Orvendale_ATZB_Base.txt", "1.00\r\nfw.bin\r\n");
        m_program.Write("fw.bin", std::string(1000, 'x'));
        std::filesystem::create_directory(m_scratch.File("map"));
        std::filesystem::create_symlink("/dev/null", m_scratch.File("map") + "/COM3");
        std::vector<std::string> environment = {"DISPLAY=" + strDisplay, "QT_QPA_PLATFORM=xcb",
                                                "LTSM_SERIALCOMM=" + m_scratch.File("map"),
                                                "XDG_CONFIG_HOME=" + m_scratch.Path(), "TMPDIR=" + m_scratch.Path()};
        environment.insert(environment.end(), env.begin(), env.end());
        m_process = std::make_unique<CChildProcess>(std::vector<std::string>{m_program.File("LTSM_Update")},
                                                    environment, m_scratch.File("out.txt"), m_scratch.File("err.txt"));
    }

    CChildProcess& Process() { return *m_process; }
    std::string Errors() const { return ReadText(m_scratch.File("err.txt")); }

private:
    CTestDir m_program;
    CTestDir m_scratch;
    std::unique_ptr<CChildProcess> m_process;
};

struct CScreenCase {
    const char* name;
    int nWidth;
    int nHeight;
    std::vector<std::string> env;  // how Qt scales the window
};

void PrintTo(const CScreenCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class WindowOnDesktopTest : public ::testing::TestWithParam<CScreenCase> {};

TEST_P(WindowOnDesktopTest, FitsTheScreenOpensItsMenuFromMouseAndKeysAndEndsWithDone)
{
    const CScreenCase& c = GetParam();
    COpenboxDesktop desktop(c.nWidth, c.nHeight);
    if (desktop.IsMissingAProgram())
        GTEST_SKIP() << desktop.Failure();
    ASSERT_TRUE(desktop.IsRunning()) << desktop.Failure();
    CWindowProgram program(desktop.DisplayName(), c.env);
    const unsigned long hWindow = desktop.WaitForWindow(TITLE, WINDOW_LIMIT_MS);
    ASSERT_NE(hWindow, 0u) << program.Errors();

    // All of the frame, title bar and buttons included, where windows may go.
    const CScreenRect workArea = desktop.WorkArea();
    const CScreenRect frame = desktop.FrameRect(hWindow);
    const CScreenRect client = desktop.ClientRect(hWindow);
    EXPECT_TRUE(workArea.Contains(frame)) << "frame " << frame << ", work area " << workArea;
    EXPECT_LT(frame.y, client.y) << "a title bar above the window";
    // The window manager gives the new window the focus.
    ASSERT_TRUE(desktop.WaitUntilActive(hWindow, WINDOW_LIMIT_MS)) << "active: " << desktop.ActiveWindow();

    // The context menu: a right click on the background left of the frames,
    // Shift+F10 and the Menu key. Esc closes it and the window is active again.
    struct CWay {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<CWay> ways = {
        {"right click", [&] { desktop.Click(client.x + 4, client.y + client.height / 2, 3); }},
        {"Shift+F10",
         [&] {
             desktop.PressKeys({"Shift_L", "F10"});
         }},
        {"Menu key", [&] { desktop.PressKeys({"Menu"}); }},
    };
    for (const CWay& way : ways) {
        way.open();
        const unsigned long hMenu = desktop.WaitForPopupMenu(WINDOW_CLASS, MENU_LIMIT_MS);
        EXPECT_NE(hMenu, 0u) << way.name;
        if (hMenu != 0) {
            EXPECT_TRUE(desktop.Screen().Contains(desktop.ClientRect(hMenu))) << way.name;
            desktop.PressKeys({"Escape"});
            EXPECT_TRUE(desktop.WaitUntilNoPopupMenu(WINDOW_CLASS, MENU_LIMIT_MS)) << way.name;
        }
        EXPECT_TRUE(desktop.WaitUntilActive(hWindow, MENU_LIMIT_MS)) << "after the menu of the " << way.name;
    }

    // The focus is still on Done, the first tab stop: Space presses it, and
    // the program ends with its window.
    const auto pressed = std::chrono::steady_clock::now();
    desktop.PressKeys({"space"});
    EXPECT_EQ(program.Process().Wait(WINDOW_LIMIT_MS), 0) << program.Errors();
    const auto nEndMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_LT(nEndMs, 1000) << "the program ends as the window closes";
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnDesktopTest,
                         ::testing::Values(CScreenCase{"Small1024x768", 1024, 768, {}},
                                           CScreenCase{"FontDpi120On1280x1024", 1280, 1024, {"QT_FONT_DPI=120"}},
                                           CScreenCase{"ScaleFactor2On1280x1024", 1280, 1024, {"QT_SCALE_FACTOR=2"}}),
                         [](const ::testing::TestParamInfo<CScreenCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
