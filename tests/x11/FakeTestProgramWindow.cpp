// Linux (X11) test helper: a window of a stand-in serial test program.
#include "FakeTestProgramWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// ICCCM WM_STATE value of a window in its normal (not iconic) state.
constexpr long NORMAL_STATE = 1;

}  // namespace

// Opens a display connection of its own; if that fails, every handle stays 0 and IsOpen reports
// false.
CFakeTestProgramWindow::CFakeTestProgramWindow(const std::string& strDisplay, int nFrames, bool bWmState)
{
    m_hDisplay = XOpenDisplay(strDisplay.c_str());
    if (m_hDisplay == nullptr)
        return;
    const Window hRoot = DefaultRootWindow(m_hDisplay);
    const unsigned long nBlack = BlackPixel(m_hDisplay, DefaultScreen(m_hDisplay));
    Window hParent = hRoot;
    // Each frame is a child of the one before it, so the first frame is at the top level and the
    // last is the window's parent; the 400x300 frames hold the 300x200 window.
    for (int i = 0; i < nFrames; ++i) {
        hParent = XCreateSimpleWindow(m_hDisplay, hParent, 0, 0, 400, 300, 0, nBlack, nBlack);
        if (i == 0)
            m_hTopLevel = hParent;
        XStoreName(m_hDisplay, hParent, "frame");
        XMapWindow(m_hDisplay, hParent);
    }
    m_hWindow = XCreateSimpleWindow(m_hDisplay, hParent, 0, 0, 300, 200, 0, nBlack, nBlack);
    if (nFrames <= 0)
        m_hTopLevel = m_hWindow;
    // WM_STATE is set only on a framed window; an unframed one never gets it, whatever bWmState
    // says.
    if (nFrames > 0 && bWmState) {
        // WM_STATE's two 32-bit items: the state and the icon window, here None.
        const long state[2] = {NORMAL_STATE, None};
        const Atom nWmState = InternAtom("WM_STATE");
        XChangeProperty(m_hDisplay, m_hWindow, nWmState, nWmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
    }
    // Waits for the server so that the windows exist before a caller looks for them from another
    // connection.
    XSync(m_hDisplay, False);
}

CFakeTestProgramWindow::~CFakeTestProgramWindow()
{
    if (m_hDisplay != nullptr)
        XCloseDisplay(m_hDisplay);  // destroys the windows with the connection
}

unsigned long CFakeTestProgramWindow::InternAtom(const char* szName)
{
    return XInternAtom(m_hDisplay, szName, False);
}

// Format 8 with the string's size as the count stores exactly its bytes, with no trailing NUL; the
// XSync makes the change visible before returning.
void CFakeTestProgramWindow::SetTextProperty(const char* szProperty, const char* szType, const std::string& strValue)
{
    XChangeProperty(m_hDisplay, m_hWindow, InternAtom(szProperty), InternAtom(szType), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strValue.data()), static_cast<int>(strValue.size()));
    XSync(m_hDisplay, False);
}

void CFakeTestProgramWindow::SetNetWmName(const std::string& strTitle)
{
    SetTextProperty("_NET_WM_NAME", "UTF8_STRING", strTitle);
}

void CFakeTestProgramWindow::SetWmName(const std::string& strTitle)
{
    SetTextProperty("WM_NAME", "STRING", strTitle);
}

void CFakeTestProgramWindow::Map()
{
    XMapWindow(m_hDisplay, m_hWindow);
    XSync(m_hDisplay, False);
}

void CFakeTestProgramWindow::Unmap()
{
    XUnmapWindow(m_hDisplay, m_hWindow);
    XSync(m_hDisplay, False);
}

void CFakeTestProgramWindow::UnmapTopLevel()
{
    XUnmapWindow(m_hDisplay, m_hTopLevel);
    XSync(m_hDisplay, False);
}

// Raise and Destroy act on the top level, so a framed window moves or goes together with all its
// frames.
void CFakeTestProgramWindow::Raise()
{
    XRaiseWindow(m_hDisplay, m_hTopLevel);
    XSync(m_hDisplay, False);
}

void CFakeTestProgramWindow::FocusAndPoint()
{
    XSetInputFocus(m_hDisplay, m_hWindow, RevertToParent, CurrentTime);
    // Moves the pointer to 10,10 measured from the window's own origin.
    XWarpPointer(m_hDisplay, None, m_hWindow, 0, 0, 0, 0, 10, 10);
    XSync(m_hDisplay, False);
}

void CFakeTestProgramWindow::Destroy()
{
    XDestroyWindow(m_hDisplay, m_hTopLevel);
    XSync(m_hDisplay, False);
}

std::vector<CReceivedClientMessage> CFakeTestProgramWindow::ReceivedMessages()
{
    // The round trip brings in every event the server queued for this
    // connection before it, so whatever was sent before this call is here.
    XSync(m_hDisplay, False);
    while (XPending(m_hDisplay) > 0) {
        XEvent event{};
        XNextEvent(m_hDisplay, &event);
        // Events of other types are taken from the queue and discarded.
        if (event.type != ClientMessage)
            continue;
        CReceivedClientMessage message;
        message.hWindow = event.xclient.window;
        char* szType = XGetAtomName(m_hDisplay, event.xclient.message_type);
        if (szType != nullptr) {
            message.strType = szType;
            XFree(szType);
        }
        message.nFormat = event.xclient.format;
        message.nData0 = event.xclient.data.l[0];
        message.nData1 = event.xclient.data.l[1];
        // Messages build up in m_received across calls, so each call returns everything received
        // since construction, not only the new messages.
        m_received.push_back(message);
    }
    return m_received;
}
