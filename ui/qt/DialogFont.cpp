// Qt: the font of a window made from a dialog template.
#include "ui/qt/DialogFont.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Pixel sizes tried: from small but legible up to three lines of the target.
constexpr int SMALLEST_PIXEL_SIZE = 6;

// How far base units are from the target, each axis relative to its size.
double Distance(CSize units, double dTargetX, double dTargetY)
{
    return std::abs(units.cx - dTargetX) / dTargetX + std::abs(units.cy - dTargetY) / dTargetY;
}

bool Fits(int cx, int cy, CSize units, const QSize& maxClient)
{
    const QSize size = TemplatePixels(cx, cy, units);
    return size.width() <= maxClient.width() && size.height() <= maxClient.height();
}

}  // namespace

int MulDiv(int nValue, int nMultiplier, int nDivisor)
{
    const long long n = static_cast<long long>(nValue) * nMultiplier;
    const long long half = nDivisor / 2;
    return static_cast<int>(n >= 0 ? (n + half) / nDivisor : (n - half) / nDivisor);
}

CSize BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int nAlphabetWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return CSize{(nAlphabetWidth + 26) / 52, metrics.height()};
}

QSize TemplatePixels(int cx, int cy, CSize baseUnits)
{
    return QSize(MulDiv(cx, baseUnits.cx, 4), MulDiv(cy, baseUnits.cy, 8));
}

CDialogFont ChooseDialogFont(const QFont& desktop, double dScale, int cx, int cy, const QSize& maxClient)
{
    const double dTargetX = TEMPLATE_BASE_UNITS.cx * dScale;
    const double dTargetY = TEMPLATE_BASE_UNITS.cy * dScale;
    const int nLargest = std::max(SMALLEST_PIXEL_SIZE, static_cast<int>(std::lround(3 * dTargetY)));

    // The desktop's sans runs wider than the font the templates were drawn
    // with; its semi-condensed face (where the family has one) comes closer.
    bool bFound = false;
    double dBest = 0;
    CDialogFont best;
    CDialogFont smallest;
    for (const int nStretch : {int(QFont::Unstretched), int(QFont::SemiCondensed)}) {
        for (int nPixels = SMALLEST_PIXEL_SIZE; nPixels <= nLargest; ++nPixels) {
            QFont font = desktop;
            font.setPixelSize(nPixels);
            font.setStretch(nStretch);
            const CSize units = BaseUnitsOf(font);
            if (smallest.baseUnits.cx == 0 || units.cx + units.cy < smallest.baseUnits.cx + smallest.baseUnits.cy)
                smallest = CDialogFont{font, units};
            if (!Fits(cx, cy, units, maxClient))
                continue;
            const double dDistance = Distance(units, dTargetX, dTargetY);
            if (!bFound || dDistance < dBest) {
                bFound = true;
                dBest = dDistance;
                best = CDialogFont{font, units};
            }
        }
    }
    return bFound ? best : smallest;
}

QFont EmphasisFontFor(const QFont& dialogFont)
{
    QFont font = dialogFont;
    font.setPixelSize(std::max(1, MulDiv(dialogFont.pixelSize(), 9, TEMPLATE_POINT_SIZE)));
    font.setBold(true);
    return font;
}
