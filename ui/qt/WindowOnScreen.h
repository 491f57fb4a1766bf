#pragma once
// Qt: a window's frame kept inside the part of the screen that windows may
// take, so that its title bar and buttons can always be reached.
#include <QMargins>
#include <QPoint>
#include <QRect>

class QStyle;

// The frame a window manager is expected to put around a window it has not
// framed yet: a title bar and a border as the style draws them.
QMargins ExpectedFrameMargins(const QStyle& style);

// Where the top-left corner of frame goes so that all of it lies in
// available, moved as little as possible. A frame larger than available
// keeps its top-left corner, and so its title bar, inside.
QPoint PlaceInside(const QRect& frame, const QRect& available);
