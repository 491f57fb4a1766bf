// Windows: the frame kept inside the work area.
#include "ui/win32/WindowOnScreen.h"

#include <gtest/gtest.h>

namespace {

// frame is left, top, right and bottom; expected is the top-left corner that PlaceInside must
// return.
struct CPlacementCase {
    const char* pszWhat;
    CRect frame;
    CPoint expected;
};

void PrintTo(const CPlacementCase& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class WindowOnScreenTest : public ::testing::TestWithParam<CPlacementCase> {};

// A work area of 1280 x 984 that starts under a task bar 40 pixels high.
constexpr CRect WORK_AREA{0, 40, 1280, 1024};

TEST_P(WindowOnScreenTest, TheWholeFrameStaysInTheWorkArea)
{
    const CPlacementCase& c = GetParam();
    // Worked cases: a frame 971 wide and 637 high that runs past the bottom gets its top at 1024 -
    // 637 = 387, and one past the right gets its left at 1280 - 971 = 309. A frame 1200 high
    // cannot fit in 984, so its top is set to 40.
    EXPECT_EQ(PlaceInside(c.frame, WORK_AREA), c.expected) << c.pszWhat;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WindowOnScreenTest,
    ::testing::Values(CPlacementCase{"inside stays", {100, 200, 1071, 837}, {100, 200}},
                      CPlacementCase{"under the task bar moves down", {100, 10, 1071, 647}, {100, 40}},
                      CPlacementCase{"past the bottom moves up", {100, 600, 1071, 1237}, {100, 387}},
                      CPlacementCase{"past the right moves left", {500, 100, 1471, 737}, {309, 100}},
                      CPlacementCase{"taller than the area keeps its title bar in", {0, -50, 400, 1150}, {0, 40}}),
    [](const ::testing::TestParamInfo<CPlacementCase>& param) { return "Case" + std::to_string(param.index); });

}  // namespace
