// Windows: the logic's calls on the native host reach the native controls,
// menus, timers and boxes, and the window's events come back to the logic.
#include "ui/win32/Win32DialogHost.h"
#include "ui/ControlIds.h"
#include "ui/DialogTemplates.h"
#include "ui/win32/NativeControls.h"

#include "tests/win32ui/Win32UiTestSupport.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

// Records what the host tells it.
class CSpyLogic : public IDialogLogic {
public:
    // The spy answers true to the init call and appends every event it receives to the vector for
    // its kind, in order of arrival, so a test can compare a whole vector with the exact sequence
    // it expects.
    bool OnInitDialog(IDialogHost&) override { return true; }
    void OnCommand(int nId) override { commands.push_back(nId); }
    void OnTimer(int nId) override { timers.push_back(nId); }
    void OnMessage(unsigned nMessage) override { messages.push_back(nMessage); }
    void OnSysCommand(int nCommand) override { sysCommands.push_back(nCommand); }

    // Each vector starts empty, so an empty vector proves that no event of that kind reached the
    // logic.
    std::vector<int> commands;
    std::vector<int> timers;
    std::vector<unsigned> messages;
    std::vector<int> sysCommands;
};

// Finds the tooltip window among this thread's windows, then asks it for the text of the tool
// keyed by the dialog and by the control's window handle; text longer than the 256-byte buffer
// comes back cut short.
std::string TooltipOf(HWND hDlg, int nId)
{
    struct CSearch {
        HWND hFound = nullptr;
    } search;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            // The callback never returns FALSE, so enumeration runs to the end and, if the thread
            // holds several tooltip windows, the last one enumerated is the one asked.
            if (ClassOf(hWnd) == TOOLTIPS_CLASSA)
                reinterpret_cast<CSearch*>(lParam)->hFound = hWnd;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // Zero-filled so that an answer which writes nothing into the buffer reads back as an empty
    // string.
    char szText[256] = {};
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hDlg;
    tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(hDlg, nId));
    tool.lpszText = szText;
    ::SendMessageA(search.hFound, TTM_GETTEXTA, sizeof szText, reinterpret_cast<LPARAM>(&tool));
    return szText;
}

// The fixture builds a new spy and host for each test, so no recorded event carries over from one
// test to the next.
class Win32DialogHostTest : public ::testing::Test {
protected:
    Win32DialogHostTest() { LoadDialogControls(); }

    // Must stay declared above host: members are built in declaration order, and host takes logic
    // when it is built.
    CSpyLogic logic;
    CWin32DialogHost host{UpdateDialogTemplate(), logic};
};

// Every check runs inside onOpened, while Exec's window is open; the lambda ends with
// EndDialog(IDCANCEL), and that code is what Exec must return.
TEST_F(Win32DialogHostTest, TheLogicsCallsReachTheNativeControlsAndMenu)
{
    host.onOpened = [&] {
        const HWND hDlg = host.Window();
        host.SetText(IDC_PROGRESS, "Sending firmware page  1  of  4");
        EXPECT_EQ(TextOf(::GetDlgItem(hDlg, IDC_PROGRESS)), "Sending firmware page  1  of  4");
        EXPECT_EQ(host.GetText(IDC_PROGRESS), "Sending firmware page  1  of  4");
        host.Enable(IDC_REFRESH_PORTS, false);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hDlg, IDC_REFRESH_PORTS)));
        host.Show(IDC_COM22, false);
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hDlg, IDC_COM22)));
        // The tip is set twice on the same control, so the second text must replace the first
        // rather than add a second tool.
        host.SetTooltip(IDC_COM1, "/dev/ttyS2");
        host.SetTooltip(IDC_COM1, "/dev/ttyUSB0 (FT232R USB UART, A50285BI)");
        EXPECT_EQ(TooltipOf(hDlg, IDC_COM1), "/dev/ttyUSB0 (FT232R USB UART, A50285BI)") << "a later tip replaces";

        // With the range IDC_COM1 to IDC_COM22, IDC_COM1 + 4 is the fifth button of the group; the
        // getter must answer that same id, and after a check of 0 it must answer 0.
        host.CheckRadioButton(IDC_COM1, IDC_COM22, IDC_COM1 + 4);
        EXPECT_EQ(::IsDlgButtonChecked(hDlg, IDC_COM1 + 4), BST_CHECKED);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 4);
        host.CheckRadioButton(IDC_COM1, IDC_COM22, 0);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), 0) << "0 clears them all";

        ASSERT_TRUE(host.HasSystemMenu());
        host.AppendSystemMenuSeparator();
        host.AppendSystemMenuItem(IDM_ABOUTBOX, "About Orvendale ATZB Base Update && Contact Information...");
        // The appended item is read back by position: it is last (nItems - 1), and the separator
        // sits just before it (nItems - 2).
        const HMENU hMenu = ::GetSystemMenu(hDlg, FALSE);
        const int nItems = ::GetMenuItemCount(hMenu);
        char szItem[128] = {};
        ::GetMenuStringA(hMenu, static_cast<UINT>(nItems - 1), szItem, sizeof szItem, MF_BYPOSITION);
        EXPECT_EQ(std::string(szItem), "About Orvendale ATZB Base Update && Contact Information...");
        EXPECT_EQ(::GetMenuState(hMenu, static_cast<UINT>(nItems - 2), MF_BYPOSITION) & MF_SEPARATOR,
                  static_cast<UINT>(MF_SEPARATOR));
        // Both items are greyed, and then WM_SYSCOMMAND is sent straight to the window; the logic
        // must get neither a system command nor, for SC_CLOSE, a command.
        host.EnableSystemMenuItem(IDM_ABOUTBOX, false);
        host.EnableSystemMenuItem(SC_CLOSE, false);
        EXPECT_TRUE(IsMenuItemGreyed(hDlg, IDM_ABOUTBOX));
        EXPECT_TRUE(IsMenuItemGreyed(hDlg, SC_CLOSE));
        ::SendMessageA(hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        ::SendMessageA(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(logic.sysCommands.empty()) << "a greyed item does nothing";
        EXPECT_TRUE(logic.commands.empty()) << "nor does Alt+F4 while Close is greyed";
        // Once About is enabled again, one send must yield exactly one system command.
        host.EnableSystemMenuItem(IDM_ABOUTBOX, true);
        ::SendMessageA(hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_EQ(logic.sysCommands, std::vector<int>{IDM_ABOUTBOX});

        // The cancel command needs its button: the Esc key does nothing
        // while Done is greyed.
        host.Enable(IDCANCEL, false);
        ::SendMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(logic.commands.empty());
        host.Enable(IDCANCEL, true);
        ::SendMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(logic.commands, std::vector<int>{IDCANCEL});
        host.EndDialog(IDCANCEL);
    };
    // Exec runs the dialog's modal loop, calls onOpened once the window is open, and returns the
    // code passed to EndDialog.
    EXPECT_EQ(host.Exec(), IDCANCEL);
}

TEST_F(Win32DialogHostTest, PostedMessagesAndTimerTicksReachTheLogicUntilTheTimerStops)
{
    CUser user({
        {[&] { return ::IsWindowVisible(host.Window()); },
         [&] {
             // StartTimer must return the id it was given. The user's 10 ms timer then waits for
             // two ticks of this 20 ms timer before it checks them and stops the timer.
             EXPECT_EQ(host.StartTimer(UPDATE_TIMER_ID, 20), UPDATE_TIMER_ID);
             host.PostMessage(UM_RUN_TRANSFER);
         }},
        {[&] { return logic.timers.size() >= 2; },
         [&] {
             EXPECT_EQ(logic.messages, std::vector<unsigned>{UM_RUN_TRANSFER});
             EXPECT_EQ(logic.timers, (std::vector<int>{UPDATE_TIMER_ID, UPDATE_TIMER_ID}));
             host.StopTimer(UPDATE_TIMER_ID);
             host.PostMessage(UM_BEGIN_UPDATE);
         }},
        {[&] { return logic.messages.size() == 2; }, [&] { host.EndDialog(IDOK); }},
    });
    // After the loop ends, exactly two ticks and both posted messages must be on record, so a tick
    // that arrived after StopTimer would fail the test.
    EXPECT_EQ(host.Exec(), IDOK);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(logic.timers.size(), 2u) << "no tick after the timer stopped";
    EXPECT_EQ(logic.messages, (std::vector<unsigned>{UM_RUN_TRANSFER, UM_BEGIN_UPDATE}));
}

// pszSystemIcon is the id that LoadIconA loads with a null instance; when it is null, the box is
// expected to show no icon, so hIcon stays null. pszName names the case.
struct CBoxCase {
    EMessageIcon icon;
    LPCSTR pszSystemIcon;  // null: no icon
    const char* pszName;
};

// gtest uses this overload to print a parameter, so a failing case is shown by its name rather
// than as raw bytes.
void PrintTo(const CBoxCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// Inherits the fixture, so each icon case gets its own spy and host.
class Win32MessageBoxTest : public Win32DialogHostTest, public ::testing::WithParamInterface<CBoxCase> {};

TEST_P(Win32MessageBoxTest, TheBoxShowsItsTextCaptionAndIcon)
{
    // The text keeps its trailing spaces, and the box must show it exactly as given.
    const CMessage message{"Unable to open COM5.     ", "Orvendale ATZB Base Update", GetParam().icon};
    CShownBox box;
    bool bShown = false;
    // MessageBox runs a modal loop of its own; the user's timer keeps ticking inside it, which
    // lets step two read the box and post IDOK to it.
    CUser user({
        {[&] { return ::IsWindowVisible(host.Window()); }, [&] { host.MessageBox(message); }},
        {[&] { return FindOwnedDialog(host.Window()) != nullptr; },
         [&] {
             const HWND hBox = FindOwnedDialog(host.Window());
             box = ReadMessageBox(hBox);
             bShown = true;
             ::PostMessageA(hBox, WM_COMMAND, IDOK, 0);
         }},
        {[&] { return bShown && FindOwnedDialog(host.Window()) == nullptr; }, [&] { host.EndDialog(IDOK); }},
    });
    EXPECT_EQ(host.Exec(), IDOK);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(box.strText, message.strText);
    EXPECT_EQ(box.strCaption, message.strCaption);
    // LoadIconA with a null instance returns the shared system icon, so its handle must equal the
    // one the box's icon static holds.
    const HICON hExpected = GetParam().pszSystemIcon ? ::LoadIconA(nullptr, GetParam().pszSystemIcon) : nullptr;
    EXPECT_EQ(box.hIcon, hExpected);
}

// The names become the suffixes of the instantiated tests, for example
// Icons/Win32MessageBoxTest.TheBoxShowsItsTextCaptionAndIcon/Exclamation.
std::string IconName(const ::testing::TestParamInfo<CBoxCase>& info)
{
    return info.param.pszName;
}

INSTANTIATE_TEST_SUITE_P(Icons, Win32MessageBoxTest,
                         ::testing::Values(CBoxCase{EMessageIcon::None, nullptr, "None"},
                                           CBoxCase{EMessageIcon::Exclamation, IDI_EXCLAMATION, "Exclamation"},
                                           CBoxCase{EMessageIcon::Information, IDI_INFORMATION, "Information"}),
                         IconName);

}  // namespace
