// The about and contact window.
#include "ui/AboutDlg.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RecordingHost.h"
#include "ui/ControlIds.h"

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so shell exists before about takes it; the constructor
// body opens the dialog in host, so each test starts with the window shown.
class AboutDlgTest : public ::testing::Test {
protected:
    AboutDlgTest() { host.Open(about); }

    CRecordingShell shell;
    CAboutDlg about{shell};
    CRecordingHost host{AboutDialogTemplate()};
};

TEST_F(AboutDlgTest, OpensWithProductVersionReleaseAndUseNote)
{
    EXPECT_EQ(host.strTitle, "About Orvendale ATZB Base Update");
    EXPECT_EQ(host.GetText(IDC_ABOUT_PRODUCT), "Orvendale ATZB Base Firmware Update");
    EXPECT_EQ(host.GetText(IDC_ABOUT_VERSION), "Version 1.0.0.0");
    EXPECT_EQ(host.GetText(IDC_ABOUT_RELEASED), "Released December 12, 2026");
    EXPECT_EQ(host.GetText(IDC_ABOUT_USE_NOTE),
              "This update utility can only be used to\nupdate the firmware in Orvendale Bases\n"
              "that contain the ATZB Radio Module.");
    for (int nId : {IDC_LINK_WEB, IDC_LINK_SALES, IDC_LINK_SUPPORT})
        EXPECT_TRUE(host.Control(nId).bLink) << nId;
    EXPECT_EQ(host.GetText(IDC_LINK_WEB), "www.quellbrook-systems.example");
}

// Free width 1280 - 477 = 803 gives left 401; free height 1024 - 400 = 624, a quarter of which
// gives top 156.
TEST(AboutDlgPlacementTest, SitsCentredAQuarterOfTheFreeHeightDown)
{
    CRecordingShell shell;
    CAboutDlg about{shell};
    CRecordingHost host{AboutDialogTemplate()};
    host.screen = CSize{1280, 1024};
    host.window = CRect{0, 0, 477, 400};
    host.Open(about);
    EXPECT_EQ(host.window.left, (1280 - 477) / 2);
    EXPECT_EQ(host.window.top, 156);
}

// One link control, the mouse message handed to OnLink, and the single target the shell must be
// asked to open.
struct CLinkCase {
    int nId;
    unsigned nMouse;
    std::string target;  // empty: nothing opens
};

class AboutLinkTest : public AboutDlgTest, public ::testing::WithParamInterface<CLinkCase> {};

TEST_P(AboutLinkTest, OnlyALeftPressOpensTheLinksTarget)
{
    about.OnLink(GetParam().nId, GetParam().nMouse, host.GetText(GetParam().nId));
    if (GetParam().target.empty())
        EXPECT_TRUE(shell.opened.empty());
    else
        EXPECT_EQ(shell.opened, std::vector<std::string>{GetParam().target});
}

// Each link with a left press, then a move, a left release and a right press, none of which may
// open anything.
INSTANTIATE_TEST_SUITE_P(
    Links, AboutLinkTest,
    ::testing::Values(CLinkCase{IDC_LINK_WEB, WM_LBUTTONDOWN, "http://www.quellbrook-systems.example"},
                      CLinkCase{IDC_LINK_SALES, WM_LBUTTONDOWN,
                                "mailto:sales@quellbrook-systems.example?Subject=Firmware Update Program"},
                      CLinkCase{IDC_LINK_SUPPORT, WM_LBUTTONDOWN,
                                "mailto:support@quellbrook-systems.example?Subject=Firmware Update Program"},
                      CLinkCase{IDC_LINK_SUPPORT, WM_MOUSEMOVE, ""}, CLinkCase{IDC_LINK_WEB, WM_LBUTTONUP, ""},
                      CLinkCase{IDC_LINK_SALES, WM_RBUTTONDOWN, ""}));

struct CUnopenedLinkCase {
    int nId;
    std::string text;  // of the box
};

class AboutUnopenedLinkTest : public AboutDlgTest, public ::testing::WithParamInterface<CUnopenedLinkCase> {};

// With bCanOpen false the open still goes to the shell and is recorded, then fails; the box
// carries the window's title and an exclamation icon, and shows a mail address without its scheme
// or subject.
TEST_P(AboutUnopenedLinkTest, ALinkTheDesktopCannotOpenSaysSoWithItsAddress)
{
    shell.bCanOpen = false;
    about.OnLink(GetParam().nId, WM_LBUTTONDOWN, host.GetText(GetParam().nId));
    ASSERT_EQ(shell.opened.size(), 1u) << "tried first";
    EXPECT_EQ(host.messageBoxes,
              (std::vector<CMessage>{
                  CMessage{GetParam().text, "About Orvendale ATZB Base Update", EMessageIcon::Exclamation}}));
    EXPECT_FALSE(host.bEnded) << "the window stays open";
}

INSTANTIATE_TEST_SUITE_P(
    Links, AboutUnopenedLinkTest,
    ::testing::Values(CUnopenedLinkCase{IDC_LINK_WEB,
                                        "No web browser could be started to open this address:\n\n"
                                        "http://www.quellbrook-systems.example"},
                      CUnopenedLinkCase{IDC_LINK_SALES,
                                        "No e-mail program could be started to open this address:\n\n"
                                        "sales@quellbrook-systems.example"},
                      CUnopenedLinkCase{IDC_LINK_SUPPORT,
                                        "No e-mail program could be started to open this address:\n\n"
                                        "support@quellbrook-systems.example"}));

// bCanOpen is left as the shell has it: all three opens are recorded and no box follows.
TEST_F(AboutDlgTest, ALinkTheDesktopOpensShowsNoBox)
{
    for (int nId : {IDC_LINK_WEB, IDC_LINK_SALES, IDC_LINK_SUPPORT})
        about.OnLink(nId, WM_LBUTTONDOWN, host.GetText(nId));
    EXPECT_EQ(shell.opened.size(), 3u);
    EXPECT_TRUE(host.messageBoxes.empty());
}

// A left press on a link control whose text is none of the known links opens nothing.
TEST_F(AboutDlgTest, TextThatIsNoKnownLinkOpensNothing)
{
    about.OnLink(IDC_LINK_WEB, WM_LBUTTONDOWN, "elsewhere.example");
    EXPECT_TRUE(shell.opened.empty());
}

// Each link that takes focus hands it to IDOK at once.
TEST_F(AboutDlgTest, FocusNeverStaysInALink)
{
    for (int nId : {IDC_LINK_WEB, IDC_LINK_SALES, IDC_LINK_SUPPORT}) {
        host.nFocus = nId;
        about.OnControlFocus(nId);
        EXPECT_EQ(host.nFocus, IDOK) << nId;
    }
}

// A second host opened on the same dialog is the one ended by IDCANCEL, so the dialog ends
// whichever host opened it last.
TEST_F(AboutDlgTest, OkAndEscClose)
{
    host.Click(IDOK);
    EXPECT_TRUE(host.bEnded);
    CRecordingHost other{AboutDialogTemplate()};
    other.Open(about);
    about.OnCommand(IDCANCEL);
    EXPECT_TRUE(other.bEnded);
}

}  // namespace
