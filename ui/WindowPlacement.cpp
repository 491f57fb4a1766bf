/*
 * Positions the host's window from its screen and window sizes: a 1920 x 1080 screen and a 400 x
 * 200 window give (760, 220).
 */
#include "ui/WindowPlacement.h"

void PlaceCentredHigh(IDialogHost& host)
{
    const CSize screen = host.ScreenSize();
    const CRect window = host.WindowRect();
    host.MoveWindow((screen.cx - window.Width()) / 2, (screen.cy - window.Height()) / 4);
    host.RepaintNow();
}
