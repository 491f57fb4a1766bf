// Windows: a window's frame kept inside the work area.
#include "ui/win32/WindowOnScreen.h"

#include <algorithm>

CPoint PlaceInside(const CRect& frame, const CRect& workArea)
{
    // The far edge first, then the near one: the near one wins when the
    // frame is the larger.
    const int x = std::max(std::min(frame.left, workArea.right - frame.Width()), workArea.left);
    const int y = std::max(std::min(frame.top, workArea.bottom - frame.Height()), workArea.top);
    return CPoint{x, y};
}
