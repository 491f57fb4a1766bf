// Borrowing a port from the serial test program.
#include "serial/PortHandoff.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/VirtualClock.h"

#include <gtest/gtest.h>

namespace {

using CPost = CFakeWindows::CPost;

// The handoff works on a fake list of top-level windows and a virtual clock. Its waits advance
// clock.NowMs() at once instead of sleeping, so the time the handoff waits can be checked exactly.
class PortHandoffTest : public ::testing::Test {
protected:
    CVirtualClock clock;
    CFakeWindows windows;
    CTestProgramHandoff handoff{windows, clock};
};

// A window title, and whether it counts as the serial test program.
struct CTitleCase {
    std::string title;
    bool bMatches;
};

// A plain TestWithParam, because IsTestProgramTitle needs no fixture.
class TestProgramTitleTest : public ::testing::TestWithParam<CTitleCase> {};

TEST_P(TestProgramTitleTest, PrefixWithoutRegardToCase)
{
    EXPECT_EQ(IsTestProgramTitle(GetParam().title), GetParam().bMatches);
}

// Matching ignores case and needs the known prefix at position zero. A leading space, a shorter
// prefix, another title or an empty title do not match.
INSTANTIATE_TEST_SUITE_P(
    Titles, TestProgramTitleTest,
    ::testing::Values(CTitleCase{"Quellbrook Sorrelhatch", true}, CTitleCase{"QUELLBROOK SORRELHATCH 3.1 - COM4", true},
                      CTitleCase{"quellbrook serial test program (COM7)", true},
                      CTitleCase{"Quellbrook Serial Test", false}, CTitleCase{" Quellbrook Sorrelhatch", false},
                      CTitleCase{"Orvendale ATZB Base Firmware Update", false}, CTitleCase{"", false}));

TEST_F(PortHandoffTest, EveryVisibleMatchingWindowIsAskedAndToldInTurn)
{
    // Only windows 1 and 5 are both visible and matching titles. Window 2 is hidden, window 3 has
    // no title and window 4 has a different title.
    windows.windows = {{1, true, "Quellbrook Sorrelhatch"},
                       {2, false, "Quellbrook Sorrelhatch"},
                       {3, true, ""},
                       {4, true, "Terminal"},
                       {5, true, "quellbrook serial test program - COM5"}};
    handoff.ReleaseTestProgramPort(5);
    // Each matching window gets one PORT_RELEASE carrying the port number, posted in list order.
    EXPECT_EQ(windows.posts, (std::vector<CPost>{{1, PORT_RELEASE, 5}, {5, PORT_RELEASE, 5}}));
    // The wait is one second for the whole release, not one per window.
    EXPECT_EQ(clock.NowMs(), 1000u);
    EXPECT_EQ(handoff.LentPort(), 5);

    windows.posts.clear();
    // Window 5 leaves before the resume, so only window 1 is told. The resume searches the windows
    // again rather than reusing the earlier list.
    windows.windows.pop_back();  // the resume goes to who matches now
    handoff.ResumeTestProgramPort();
    EXPECT_EQ(windows.posts, (std::vector<CPost>{{1, PORT_RESUME, 5}}));
    // After a resume no port is lent, so a second resume posts nothing.
    EXPECT_EQ(handoff.LentPort(), -1);

    windows.posts.clear();
    handoff.ResumeTestProgramPort();
    EXPECT_TRUE(windows.posts.empty()) << "a second resume posts nothing";
}

TEST_F(PortHandoffTest, NoMatchingWindowMeansNoPauseAndNothingToResume)
{
    windows.windows = {{2, false, "Quellbrook Sorrelhatch"}, {4, true, "Terminal"}};
    handoff.ReleaseTestProgramPort(3);
    // With no matching window there is no wait, and no port is recorded as lent.
    EXPECT_EQ(clock.NowMs(), 0u);
    EXPECT_EQ(handoff.LentPort(), -1);
    handoff.ResumeTestProgramPort();
    EXPECT_TRUE(windows.posts.empty());
}

TEST_F(PortHandoffTest, AnOpenReleasePausesAgainEvenWithoutWindows)
{
    windows.windows = {{1, true, "Quellbrook Sorrelhatch"}};
    handoff.ReleaseTestProgramPort(4);
    windows.windows.clear();
    // A port is still lent from the first call, so this call waits another second. It asks nobody
    // and keeps the first lent port, 4.
    handoff.ReleaseTestProgramPort(6);
    EXPECT_EQ(clock.NowMs(), 2000u);
    EXPECT_EQ(handoff.LentPort(), 4) << "nobody was asked for port 6";
}

}  // namespace
