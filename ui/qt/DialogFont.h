#pragma once
// Qt: the font of a window made from a dialog template, chosen so that the
// template's dialog units come out at the size they were drawn for.
#include "ui/DialogHost.h"

#include <QFont>
#include <QSize>

// The templates were drawn for a platform whose 8-point dialog font has
// base units of 6 x 13 pixels at 96 dpi.
inline constexpr CSize TEMPLATE_BASE_UNITS{6, 13};
inline constexpr double TEMPLATE_DPI = 96.0;
inline constexpr int TEMPLATE_POINT_SIZE = 8;

// Windows' MulDiv for the values of a template: rounds to nearest.
int MulDiv(int nValue, int nMultiplier, int nDivisor);

// The base units of a font: the average width of the 52 letters, rounded,
// and the height of a line.
CSize BaseUnitsOf(const QFont& font);

// A template of cx x cy dialog units in pixels with these base units.
QSize TemplatePixels(int cx, int cy, CSize baseUnits);

struct CDialogFont {
    QFont font;
    CSize baseUnits;
};

// The desktop's font family, in the width (normal or semi-condensed) and
// pixel size whose base units come closest to 6 x 13 times dScale (the
// screen's dpi over 96, times the template's point size over 8), among those
// with which a cx x cy template fits in maxClient; the smallest when none fits.
CDialogFont ChooseDialogFont(const QFont& desktop, double dScale, int cx, int cy, const QSize& maxClient);

// The bold font of emphasised lines: 9 points where the dialog font has 8.
QFont EmphasisFontFor(const QFont& dialogFont);
