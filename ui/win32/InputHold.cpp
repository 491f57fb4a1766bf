// Windows: the input held back during a long operation.
#include "ui/win32/InputHold.h"

#include <windows.h>

namespace {

// Tests only the message number, not which window it is for.
bool IsMouseButton(UINT nMessage)
{
    // The lower bound is exclusive, so plain moves pass while buttons and the wheel, up to
    // WM_MOUSELAST, are held.
    return nMessage > WM_MOUSEMOVE && nMessage <= WM_MOUSELAST;
}

bool IsFrameMouseButton(UINT nMessage)
{
    // The same split on the frame: WM_NCMOUSEMOVE passes.
    return nMessage > WM_NCMOUSEMOVE && nMessage <= WM_NCXBUTTONDBLCLK;
}

bool IsKey(UINT nMessage)
{
    return nMessage >= WM_KEYFIRST && nMessage <= WM_KEYLAST;
}

void DropQueued(UINT nFirst, UINT nLast)
{
    MSG msg;
    // Removes every queued message in the range, for any window of this thread, until the range is
    // empty.
    while (::PeekMessageA(&msg, nullptr, nFirst, nLast, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not input: it stays for whoever ends the program.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
    }
}

}  // namespace

bool IsHeldInput(const MSG& msg)
{
    const UINT n = msg.message;
    return IsKey(n) || IsMouseButton(n) || IsFrameMouseButton(n) || n == WM_SYSCOMMAND || n == WM_CONTEXTMENU;
}

void DropQueuedInput()
{
    // Each range matches one test in IsHeldInput, so exactly the held kinds are dropped and mouse
    // moves stay queued.
    DropQueued(WM_KEYFIRST, WM_KEYLAST);
    DropQueued(WM_MOUSEMOVE + 1, WM_MOUSELAST);
    DropQueued(WM_NCMOUSEMOVE + 1, WM_NCXBUTTONDBLCLK);
    DropQueued(WM_SYSCOMMAND, WM_SYSCOMMAND);
    DropQueued(WM_CONTEXTMENU, WM_CONTEXTMENU);
}
