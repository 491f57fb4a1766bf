// Windows: the hand-off bus on EnumWindows and PostMessageA.
#include "platform/win32/WindowHandoffBus.h"

#include <windows.h>

namespace {

BOOL CALLBACK CollectWindow(HWND hWnd, LPARAM lParam)
{
    auto& windows = *reinterpret_cast<std::vector<CTopWindow>*>(lParam);
    // A title of at most 99 characters, as the test program's windows are
    // matched by the start of theirs.
    char szTitle[100] = {};
    ::GetWindowTextA(hWnd, szTitle, sizeof szTitle);
    windows.push_back(CTopWindow{reinterpret_cast<uint64_t>(hWnd), ::IsWindowVisible(hWnd) != 0, szTitle});
    return TRUE;
}

}  // namespace

std::vector<CTopWindow> CWindowHandoffBus::TopLevelWindows()
{
    std::vector<CTopWindow> windows;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

void CWindowHandoffBus::PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam)
{
    // Nothing is awaited: a window that is gone meanwhile simply gets nothing.
    (void)::PostMessageA(reinterpret_cast<HWND>(hWnd), UM_PORT_HANDOFF, static_cast<WPARAM>(wParam),
                         static_cast<LPARAM>(lParam));
}
