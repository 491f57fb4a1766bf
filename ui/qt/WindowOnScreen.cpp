// Qt: a window's frame kept inside the screen's available area.
#include "ui/qt/WindowOnScreen.h"

#include <QStyle>

#include <algorithm>

QMargins ExpectedFrameMargins(const QStyle& style)
{
    const int nBorder = style.pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    return QMargins(nBorder, nBorder + style.pixelMetric(QStyle::PM_TitleBarHeight), nBorder, nBorder);
}

QPoint PlaceInside(const QRect& frame, const QRect& available)
{
    // The far edge first, then the near one: the near one wins when the
    // frame is the larger.
    const int x = std::max(std::min(frame.x(), available.right() + 1 - frame.width()), available.x());
    const int y = std::max(std::min(frame.y(), available.bottom() + 1 - frame.height()), available.y());
    return QPoint(x, y);
}
