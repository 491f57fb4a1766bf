#pragma once
#include "ui/DialogHost.h"

// Places the window, its size unchanged, centred across the screen and a
// quarter of the free height from the top, then repaints it.
void PlaceCentredHigh(IDialogHost& host);
