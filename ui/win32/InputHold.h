#pragma once
// Windows: the user's input held back while a long operation lets the
// window handle its messages one at a time.
struct tagMSG;  // MSG, from <windows.h>

// What can act: keys, mouse buttons and wheel in the client area and on the
// frame, the system commands and context-menu requests they turn into.
// Taken while the pages go, any of them could open a menu or move the window
// by its frame: a nested modal loop that would stall the Base in the middle
// of a page. Mouse moves only repaint and are left alone.
bool IsHeldInput(const tagMSG& msg);

// Drops the held input still queued for this thread, so that a click on a
// greyed button does not become a press once the button is enabled again,
// nor a key pressed meanwhile answer the box that reports the end.
void DropQueuedInput();
