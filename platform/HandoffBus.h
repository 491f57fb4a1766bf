#pragma once
#include "platform/WindowMessages.h"

#include <cstdint>
#include <string>
#include <vector>

// A top-level window of the desktop as the port hand-off sees it.
struct CTopWindow {
    uint64_t hWnd = 0;  // the platform's handle
    bool bVisible = false;
    std::string strTitle;
};

// The desktop's top-level windows and the messages posted to them.
class IHandoffBus {
public:
    virtual ~IHandoffBus() = default;
    // Every top-level window, topmost first.
    virtual std::vector<CTopWindow> TopLevelWindows() = 0;
    // Posts UM_PORT_HANDOFF with wParam and lParam; nothing is awaited.
    virtual void PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam) = 0;
};

inline constexpr char UM_PORT_HANDOFF_ATOM[] = "UM_PORT_HANDOFF";
