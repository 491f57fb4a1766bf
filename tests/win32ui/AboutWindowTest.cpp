// Windows: the about window in the native host: it opens from the button
// and the system menu, and a press on each rich-edit link reaches the shell
// with its target, while a move or a release opens nothing.
#include "platform/Product.h"
#include "tests/support/UpdateDlgTestBed.h"
#include "ui/ControlIds.h"
#include "ui/win32/NativeControls.h"
#include "ui/win32/Win32DialogHost.h"

#include "tests/win32ui/Win32UiTestSupport.h"

#include <richedit.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One link field of the about window: its control id, the text the rich edit must show, and the
// string expected in shell.opened when it is pressed. The presses follow the order of LINKS, so
// the final comparison expects the targets in this same order.
struct CLinkCase {
    int nId;
    std::string strShown;
    std::string strTarget;
};

const std::vector<CLinkCase> LINKS{
    {IDC_LINK_WEB, WEB_ADDRESS, std::string("http://") + WEB_ADDRESS},
    {IDC_LINK_SALES, SALES_EMAIL, std::string("mailto:") + SALES_EMAIL + "?Subject=Firmware Update Program"},
    {IDC_LINK_SUPPORT, SUPPORT_EMAIL, std::string("mailto:") + SUPPORT_EMAIL + "?Subject=Firmware Update Program"},
};

// The fixture builds the update dialog in the native host. The nested-opened hook stores the about
// window's handle, so hAbout stays null until the about window first opens and afterwards names
// the most recent one.
class Win32AboutWindowTest : public ::testing::Test, public CUpdateDlgTestBed {
protected:
    Win32AboutWindowTest()
    {
        LoadDialogControls();
        host = std::make_unique<CWin32DialogHost>(UpdateDialogTemplate(), MakeDialog());
        host->onNestedOpened = [this](CWin32DialogHost& about) { hAbout = about.Window(); };
    }

    HWND Dlg() const { return host->Window(); }
    // hAbout may name a destroyed window once OK or Cancel has closed it, so IsWindow guards the
    // visibility test, and a closed window counts as not open.
    bool IsAboutOpen() const { return hAbout && ::IsWindow(hAbout) && ::IsWindowVisible(hAbout); }

    // The mouse on a link's text, as the rich edit takes it.
    void Mouse(int nId, UINT nMessage) const
    {
        RECT client{};
        // The point is 4 pixels in and half the client height down (8 for a 16-pixel field), so it
        // falls on the first characters. Only the button-down carries MK_LBUTTON, and posting
        // keeps the four messages in queue order.
        const HWND hLink = ::GetDlgItem(hAbout, nId);
        ::GetClientRect(hLink, &client);
        ::PostMessageA(hLink, nMessage, nMessage == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(4, client.bottom / 2));
    }

    std::unique_ptr<CWin32DialogHost> host;
    HWND hAbout = nullptr;
};

// Contact opens the about window, whose title, link texts and extents are checked. Each link is
// then pressed in turn, OK closes the window, the system-menu item reopens it, and Cancel on both
// windows ends Exec.
TEST_F(Win32AboutWindowTest, APressOnEachLinkOpensItsTargetAndLeavesTheFocusOnOk)
{
    std::vector<CUserStep> steps{
        {[&] { return ::IsWindowVisible(Dlg()); }, [&] { Click(Dlg(), IDC_CONTACT); }},
        {[&] { return IsAboutOpen(); },
         [&] {
             EXPECT_EQ(TextOf(hAbout), "About Orvendale ATZB Base Update");
             for (const CLinkCase& link : LINKS) {
                 const HWND hLink = ::GetDlgItem(hAbout, link.nId);
                 EXPECT_EQ(TextOf(hLink), link.strShown);
                 // All of it shows, from its first character to its last.
                 RECT client{};
                 ::GetClientRect(hLink, &client);
                 POINTL first{};
                 POINTL last{};
                 ::SendMessageA(hLink, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
                 ::SendMessageA(hLink, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last),
                                static_cast<LPARAM>(link.strShown.size() - 1));
                 EXPECT_GE(first.x, 0) << link.strShown;
                 EXPECT_LT(last.x, client.right) << link.strShown;
             }
         }},
    };
    // The press on link i waits until exactly i targets have been opened, so it starts only after
    // the previous press reached the shell. The step after it waits for i + 1, proving the press
    // itself caused the open.
    for (size_t i = 0; i < LINKS.size(); ++i) {
        const int nId = LINKS[i].nId;
        steps.push_back({[&, i] { return shell.opened.size() == i; },
                         [&, nId] {
                             Mouse(nId, WM_MOUSEMOVE);
                             Mouse(nId, WM_LBUTTONDOWN);
                             Mouse(nId, WM_LBUTTONUP);
                             Mouse(nId, WM_MOUSEMOVE);
                         }});
        steps.push_back(
            {[&, i] { return shell.opened.size() == i + 1; },
             [&] { EXPECT_EQ(::GetFocus(), ::GetDlgItem(hAbout, IDOK)) << "the focus never stays in a link"; }});
    }
    // The condition holds at once, so OK follows the last link check directly.
    steps.push_back({[] { return true; }, [&] { Click(hAbout, IDOK); }});
    // The same window from the system menu's item.
    steps.push_back({[&] { return !IsAboutOpen(); }, [&] { ::PostMessageA(Dlg(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0); }});
    steps.push_back({[&] { return IsAboutOpen(); }, [&] { ::PostMessageA(hAbout, WM_COMMAND, IDCANCEL, 0); }});
    steps.push_back({[&] { return !IsAboutOpen(); }, [&] { Click(Dlg(), IDCANCEL); }});
    CUser user(std::move(steps));

    EXPECT_EQ(host->Exec(), IDCANCEL);
    EXPECT_TRUE(user.Done());
    std::vector<std::string> expected;
    for (const CLinkCase& link : LINKS)
        expected.push_back(link.strTarget);
    // An open caused by a move or a release would make the list longer than the three targets.
    EXPECT_EQ(shell.opened, expected) << "one target a press, none for a move or a release";
}

}  // namespace
