#pragma once
// Windows: a window's frame kept inside the screen's work area, so that its
// title bar and buttons can always be reached.
#include "ui/DialogHost.h"

struct CPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CPoint&) const = default;
};

// Where the top-left corner of frame goes so that all of it lies in
// workArea, moved as little as possible. A frame larger than the work area
// keeps its top-left corner, and so its title bar, inside.
CPoint PlaceInside(const CRect& frame, const CRect& workArea);
