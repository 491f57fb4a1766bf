#pragma once
// Windows: the desktop's top-level windows and the port hand-off message.
#include "platform/HandoffBus.h"

// EnumWindows gives the top-level windows in their z-order, topmost first;
// the message is posted with PostMessageA, never sent.
class CWindowHandoffBus : public IHandoffBus {
public:
    std::vector<CTopWindow> TopLevelWindows() override;
    void PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam) override;
};
