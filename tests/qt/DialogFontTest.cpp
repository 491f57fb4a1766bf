// Qt: the windows' font and their place on the screen: base units as close
// to those the templates were drawn for as the desktop's fonts allow, scaled
// with the screen's dpi, small enough for the window to fit; a frame kept
// inside the screen's free area.
#include "ui/qt/DialogFont.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/DialogTemplates.h"
#include "ui/qt/WindowOnScreen.h"

#include <QFontInfo>
#include <QStyle>

#include <cmath>

namespace {

enum class EUnits { TheTemplates, Larger, Smaller };

struct CFontCase {
    const char* name;
    double dScale;    // the screen's dpi over 96
    QSize available;  // the screen's free area
    bool bFits;       // whether the main window can fit at all
    EUnits units;     // against the 6 x 13 the templates were drawn for
};

void PrintTo(const CFontCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class DialogFontChoiceTest : public ::testing::TestWithParam<CFontCase>, protected CUsesTestApplication {
protected:
    // The room for the client area of the main window, its frame taken off.
    QSize MaxClient() const
    {
        return QRect(QPoint(0, 0), GetParam().available)
            .marginsRemoved(ExpectedFrameMargins(*QApplication::style()))
            .size();
    }
    CDialogFont Choose(int nPixelsChange = 0, int nStretch = -1) const
    {
        const CDialogFont chosen =
            ChooseDialogFont(QApplication::font(), GetParam().dScale, Main().cx, Main().cy, MaxClient());
        if (nPixelsChange == 0 && nStretch == -1)
            return chosen;
        QFont other = chosen.font;
        other.setPixelSize(chosen.font.pixelSize() + nPixelsChange);
        if (nStretch != -1)
            other.setStretch(nStretch);
        return CDialogFont{other, BaseUnitsOf(other)};
    }
    static const CDialogTemplate& Main() { return UpdateDialogTemplate(); }
    bool Fits(CSize units) const
    {
        const QSize size = TemplatePixels(Main().cx, Main().cy, units);
        return size.width() <= MaxClient().width() && size.height() <= MaxClient().height();
    }
    double Distance(CSize units) const
    {
        const double dX = 6 * GetParam().dScale;
        const double dY = 13 * GetParam().dScale;
        return std::abs(units.cx - dX) / dX + std::abs(units.cy - dY) / dY;
    }
};

TEST_P(DialogFontChoiceTest, TheDesktopsSansComesClosestToTheTemplatesBaseUnitsThatFit)
{
    const CDialogFont chosen = Choose();
    EXPECT_EQ(chosen.font.family(), QApplication::font().family());
    EXPECT_EQ(BaseUnitsOf(chosen.font).cx, chosen.baseUnits.cx);
    EXPECT_EQ(BaseUnitsOf(chosen.font).cy, chosen.baseUnits.cy);
    EXPECT_EQ(Fits(chosen.baseUnits), GetParam().bFits) << chosen.baseUnits.cx << " x " << chosen.baseUnits.cy;
    if (!GetParam().bFits)
        return;
    // Neither a pixel more or less nor the other width would come closer
    // and still fit.
    for (const CDialogFont& other :
         {Choose(-1), Choose(+1), Choose(0, QFont::Unstretched), Choose(0, QFont::SemiCondensed)}) {
        if (Fits(other.baseUnits)) {
            EXPECT_GE(Distance(other.baseUnits), Distance(chosen.baseUnits))
                << other.font.pixelSize() << " px, stretch " << other.font.stretch();
        }
    }
}

TEST_P(DialogFontChoiceTest, BaseUnitsAreTheTemplatesScaledWithTheDpiWhereTheWindowFits)
{
    const CSize units = Choose().baseUnits;
    switch (GetParam().units) {
    case EUnits::TheTemplates:
        EXPECT_EQ(units.cx, 6);
        EXPECT_EQ(units.cy, 13);
        break;
    case EUnits::Larger:
        EXPECT_GT(units.cx * units.cy, 6 * 13);
        EXPECT_NEAR(units.cy, 13 * GetParam().dScale, 1.5);
        break;
    case EUnits::Smaller:
        EXPECT_LT(units.cx, 6);
        EXPECT_LT(units.cy, 13);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DialogFontChoiceTest,
    ::testing::Values(CFontCase{"Desktop1280x1024", 1.0, QSize(1280, 1024), true, EUnits::TheTemplates},
                      CFontCase{"Small1024x768", 1.0, QSize(1024, 768), true, EUnits::TheTemplates},
                      CFontCase{"Dpi120On1280x1024", 1.25, QSize(1280, 1024), true, EUnits::Larger},
                      // Qt's scale 2 halves the screen in the window's pixels.
                      CFontCase{"ScaledTwiceOn1280x1024", 1.0, QSize(640, 512), true, EUnits::Smaller},
                      CFontCase{"Tiny", 1.0, QSize(200, 150), false, EUnits::Smaller}),
    [](const ::testing::TestParamInfo<CFontCase>& param) { return std::string(param.param.name); });

TEST(DialogFontTest, EmphasisIsNinePointsBoldWhereTheDialogHasEight)
{
    TestApplication();
    QFont dialog = QApplication::font();
    dialog.setPixelSize(16);
    dialog.setStretch(QFont::SemiCondensed);
    const QFont emphasis = EmphasisFontFor(dialog);
    EXPECT_EQ(emphasis.pixelSize(), 18);
    EXPECT_TRUE(emphasis.bold());
    EXPECT_EQ(emphasis.family(), dialog.family());
    EXPECT_EQ(emphasis.stretch(), dialog.stretch());
}

// ---- The frame inside the free area ----

struct CPlaceCase {
    const char* name;
    QRect frame;
    QPoint expected;
};

void PrintTo(const CPlaceCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class PlaceInsideTest : public ::testing::TestWithParam<CPlaceCase> {};

TEST_P(PlaceInsideTest, TheFrameMovesAsLittleAsItMustToLieInside)
{
    // A screen of 1024 x 768 with a panel of 32 pixels along its top.
    const QRect available(0, 32, 1024, 736);
    EXPECT_EQ(PlaceInside(GetParam().frame, available), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PlaceInsideTest,
    ::testing::Values(CPlaceCase{"Inside", QRect(10, 40, 500, 400), QPoint(10, 40)},
                      CPlaceCase{"LeftOfTheScreen", QRect(-53, 60, 979, 669), QPoint(0, 60)},
                      CPlaceCase{"UnderThePanel", QRect(20, 0, 500, 400), QPoint(20, 32)},
                      CPlaceCase{"PastTheRightAndBottom", QRect(900, 700, 500, 400), QPoint(524, 368)},
                      CPlaceCase{"WiderAndTallerThanTheArea", QRect(-491, -42, 2264, 1274), QPoint(0, 32)}),
    [](const ::testing::TestParamInfo<CPlaceCase>& param) { return std::string(param.param.name); });

TEST(WindowOnScreenTest, AnUnframedWindowIsExpectedToGetATitleBarAndABorder)
{
    TestApplication();
    const QMargins margins = ExpectedFrameMargins(*QApplication::style());
    EXPECT_GT(margins.top(), margins.bottom()) << "a title bar";
    EXPECT_GT(margins.left(), 0);
    EXPECT_EQ(margins.left(), margins.right());
}

}  // namespace
