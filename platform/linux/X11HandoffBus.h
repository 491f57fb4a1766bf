#pragma once
// Linux (X11): the desktop's top-level windows and the port hand-off message,
// through Xlib.
#include "platform/HandoffBus.h"

#include <cstdint>
#include <string>
#include <vector>

// Xlib's Display, declared here so that users of this header do not get
// Xlib's macros (None, Bool, Status, ...).
struct _XDisplay;

// A connection to one X display, made when the object is constructed and
// closed when it is destroyed. Without a display name, or when no X server
// answers, there is no connection: no window is listed and nothing is posted.
// If the server goes away later, the object carries on as if it had never
// connected instead of letting Xlib end the process.
class CX11HandoffBus : public IHandoffBus {
public:
    // Connects to the display named by $DISPLAY; none when it is unset or empty.
    CX11HandoffBus();
    // Connects to the display strDisplay (such as ":0"); none when it is empty.
    explicit CX11HandoffBus(const std::string& strDisplay);
    ~CX11HandoffBus() override;

    CX11HandoffBus(const CX11HandoffBus&) = delete;
    CX11HandoffBus& operator=(const CX11HandoffBus&) = delete;

    bool IsConnected() const { return m_hDisplay != nullptr && !m_bConnectionLost; }

    // The children of the root window, topmost first, each as its client
    // window (the one carrying WM_STATE, for window managers put a frame
    // around it); visible when viewable; title from _NET_WM_NAME, else WM_NAME,
    // as UTF-8.
    std::vector<CTopWindow> TopLevelWindows() override;

    // Sends a ClientMessage of type UM_PORT_HANDOFF, format 32, with
    // l[0] = wParam and l[1] = lParam to the window hWnd only.
    void PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam) override;

private:
    void Connect(const std::string& strDisplay);
    static void OnConnectionLost(_XDisplay* hDisplay, void* pBus);

    unsigned long ClientWindowOf(unsigned long hTopLevel);
    bool HasWmState(unsigned long hWindow);
    std::string TitleOf(unsigned long hWindow);

    _XDisplay* m_hDisplay = nullptr;
    bool m_bConnectionLost = false;
    unsigned long m_hRoot = 0;
    unsigned long m_nAtomHandoff = 0;
    unsigned long m_nAtomWmState = 0;
    unsigned long m_nAtomNetWmName = 0;
    unsigned long m_nAtomUtf8String = 0;
};
