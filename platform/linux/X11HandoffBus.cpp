// Linux (X11): the desktop's top-level windows and the port hand-off message,
// through Xlib.
#include "platform/linux/X11HandoffBus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <utility>

namespace {

// X window ids fit in 29 bits; 0 and 1 are not windows but tell XSendEvent to
// deliver to the window under the pointer or to the focus window.
constexpr uint64_t FIRST_WINDOW_ID = 2;
constexpr uint64_t LAST_WINDOW_ID = 0x1FFFFFFF;

// A property is read in pieces of this many 32-bit units.
constexpr long PROPERTY_CHUNK = 1024;

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

int IgnoreXIOError(Display*)
{
    return 0;
}

// Windows of other programs come and go while they are walked or posted to,
// and Xlib reports a request on a vanished window to an error handler whose
// default prints it and ends the process; a broken connection (the X server
// ended) goes to an I/O error handler whose default ends it too. Both handlers
// are one for the whole process (Xlib has no per-connection ones), so the trap
// replaces them only for the span of the bus's own Xlib calls and then puts
// the previous ones back. The XSync before the restore makes the server's
// answers to every request of the span, errors included, arrive while the
// replacements are in place; otherwise an error could surface later under the
// program's handlers. (Around XCloseDisplay, which syncs itself, there is no
// display left to sync.) The replacements just return: a failed request says
// so by its own result, and a broken connection is then recorded by the bus's
// per-connection exit handler.
class CXErrorTrap {
public:
    CXErrorTrap(Display* hDisplayToSync, const bool& bConnectionLost)
        : m_hDisplay(hDisplayToSync), m_bConnectionLost(bConnectionLost), m_fnPrevious(XSetErrorHandler(IgnoreXError)),
          m_fnPreviousIO(XSetIOErrorHandler(IgnoreXIOError))
    {
    }
    ~CXErrorTrap()
    {
        if (m_hDisplay != nullptr && !m_bConnectionLost)
            XSync(m_hDisplay, False);
        XSetIOErrorHandler(m_fnPreviousIO);
        XSetErrorHandler(m_fnPrevious);
    }
    CXErrorTrap(const CXErrorTrap&) = delete;
    CXErrorTrap& operator=(const CXErrorTrap&) = delete;

private:
    Display* m_hDisplay;
    const bool& m_bConnectionLost;
    XErrorHandler m_fnPrevious;
    XIOErrorHandler m_fnPreviousIO;
};

// The children of hWindow, bottom of the stack first; empty when it has none
// or no longer exists.
std::vector<Window> ChildrenOf(Display* hDisplay, Window hWindow)
{
    Window hRoot = 0;
    Window hParent = 0;
    Window* pChildren = nullptr;
    unsigned int nChildren = 0;
    std::vector<Window> children;
    if (XQueryTree(hDisplay, hWindow, &hRoot, &hParent, &pChildren, &nChildren) != 0 && pChildren != nullptr)
        children.assign(pChildren, pChildren + nChildren);
    if (pChildren != nullptr)
        XFree(pChildren);
    return children;
}

// A whole 8-bit property of type nType (any type when nType is AnyPropertyType);
// false when the window has no such property or no longer exists.
bool ReadTextProperty(Display* hDisplay, Window hWindow, Atom nProperty, Atom nType, Atom& nActualType,
                      std::string& strValue)
{
    strValue.clear();
    long nOffset = 0;
    for (;;) {
        int nFormat = 0;
        unsigned long nItems = 0;
        unsigned long nBytesAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(hDisplay, hWindow, nProperty, nOffset, PROPERTY_CHUNK, False, nType, &nActualType,
                               &nFormat, &nItems, &nBytesAfter, &pData)
            != Success) {
            return false;
        }
        // A type other than the one asked for comes back with no data.
        const bool bUsable = nActualType != None && nFormat == 8 && (nType == AnyPropertyType || nActualType == nType);
        if (bUsable && pData != nullptr)
            strValue.append(reinterpret_cast<const char*>(pData), nItems);
        if (pData != nullptr)
            XFree(pData);
        if (!bUsable)
            return false;
        if (nBytesAfter == 0)
            return true;
        nOffset += PROPERTY_CHUNK;
    }
}

// WM_NAME of type STRING is ISO 8859-1; titles are handed on as UTF-8 like
// _NET_WM_NAME.
std::string Latin1ToUtf8(const std::string& strLatin1)
{
    std::string strUtf8;
    strUtf8.reserve(strLatin1.size());
    for (const char c : strLatin1) {
        const auto nByte = static_cast<unsigned char>(c);
        if (nByte < 0x80) {
            strUtf8 += c;
        } else {
            strUtf8 += static_cast<char>(0xC0 | (nByte >> 6));
            strUtf8 += static_cast<char>(0x80 | (nByte & 0x3F));
        }
    }
    return strUtf8;
}

}  // namespace

CX11HandoffBus::CX11HandoffBus()
{
    const char* szDisplay = std::getenv("DISPLAY");
    Connect(szDisplay != nullptr ? szDisplay : "");
}

CX11HandoffBus::CX11HandoffBus(const std::string& strDisplay)
{
    Connect(strDisplay);
}

CX11HandoffBus::~CX11HandoffBus()
{
    if (m_hDisplay == nullptr)
        return;
    // XCloseDisplay syncs (unless the connection is known broken), so the
    // answers still due arrive under the trap; the server may be gone by now.
    CXErrorTrap trap(nullptr, m_bConnectionLost);
    XCloseDisplay(m_hDisplay);
}

void CX11HandoffBus::Connect(const std::string& strDisplay)
{
    // An empty name would make Xlib fall back to $DISPLAY; here it means none.
    if (strDisplay.empty())
        return;
    m_hDisplay = XOpenDisplay(strDisplay.c_str());
    if (m_hDisplay == nullptr)
        return;
    // After the I/O error handler, Xlib calls this per-connection one, whose
    // default ends the process; this one marks the connection as gone.
    XSetIOErrorExitHandler(m_hDisplay, OnConnectionLost, this);
    m_hRoot = DefaultRootWindow(m_hDisplay);
    CXErrorTrap trap(m_hDisplay, m_bConnectionLost);

    char szHandoff[sizeof UM_PORT_HANDOFF_ATOM];
    std::copy(std::begin(UM_PORT_HANDOFF_ATOM), std::end(UM_PORT_HANDOFF_ATOM), szHandoff);
    char szWmState[] = "WM_STATE";
    char szNetWmName[] = "_NET_WM_NAME";
    char szUtf8String[] = "UTF8_STRING";
    char* names[] = {szHandoff, szWmState, szNetWmName, szUtf8String};
    Atom atoms[4] = {};
    if (XInternAtoms(m_hDisplay, names, 4, False, atoms) == 0 || m_bConnectionLost) {
        m_bConnectionLost = true;
        return;
    }
    m_nAtomHandoff = atoms[0];
    m_nAtomWmState = atoms[1];
    m_nAtomNetWmName = atoms[2];
    m_nAtomUtf8String = atoms[3];
}

void CX11HandoffBus::OnConnectionLost(_XDisplay*, void* pBus)
{
    static_cast<CX11HandoffBus*>(pBus)->m_bConnectionLost = true;
}

std::vector<CTopWindow> CX11HandoffBus::TopLevelWindows()
{
    std::vector<CTopWindow> windows;
    if (!IsConnected())
        return windows;
    {
        CXErrorTrap trap(m_hDisplay, m_bConnectionLost);
        const std::vector<Window> children = ChildrenOf(m_hDisplay, m_hRoot);
        // XQueryTree lists the stack bottom first.
        for (auto it = children.rbegin(); it != children.rend() && !m_bConnectionLost; ++it) {
            const Window hClient = ClientWindowOf(*it);
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_hDisplay, hClient, &attributes) == 0)
                continue;  // gone since the tree was read
            CTopWindow window;
            window.hWnd = hClient;
            window.bVisible = attributes.map_state == IsViewable;
            window.strTitle = TitleOf(hClient);
            windows.push_back(std::move(window));
        }
    }
    if (m_bConnectionLost)
        windows.clear();
    return windows;
}

void CX11HandoffBus::PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam)
{
    if (!IsConnected() || hWnd < FIRST_WINDOW_ID || hWnd > LAST_WINDOW_ID)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = m_hDisplay;
    event.xclient.window = static_cast<Window>(hWnd);
    event.xclient.message_type = m_nAtomHandoff;
    event.xclient.format = 32;
    event.xclient.data.l[0] = wParam;
    event.xclient.data.l[1] = lParam;
    // The trap's XSync also sends the event on its way, as XFlush would, and
    // takes the BadWindow of a window closed in the meantime; it waits for the
    // X server only, never for the receiving program.
    CXErrorTrap trap(m_hDisplay, m_bConnectionLost);
    XSendEvent(m_hDisplay, static_cast<Window>(hWnd), False, NoEventMask, &event);
}

// The window in hTopLevel's subtree that carries WM_STATE, nearest to it
// first: a window manager puts its frame at the top level and the program's
// own window somewhere inside. hTopLevel itself when none does, as when no
// window manager runs.
unsigned long CX11HandoffBus::ClientWindowOf(unsigned long hTopLevel)
{
    std::deque<Window> pending{hTopLevel};
    while (!pending.empty() && !m_bConnectionLost) {
        const Window hWindow = pending.front();
        pending.pop_front();
        if (HasWmState(hWindow))
            return hWindow;
        const std::vector<Window> children = ChildrenOf(m_hDisplay, hWindow);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return hTopLevel;
}

bool CX11HandoffBus::HasWmState(unsigned long hWindow)
{
    Atom nType = None;
    int nFormat = 0;
    unsigned long nItems = 0;
    unsigned long nBytesAfter = 0;
    unsigned char* pData = nullptr;
    const int nResult = XGetWindowProperty(m_hDisplay, hWindow, m_nAtomWmState, 0, 0, False, AnyPropertyType, &nType,
                                           &nFormat, &nItems, &nBytesAfter, &pData);
    if (pData != nullptr)
        XFree(pData);
    return nResult == Success && nType != None;
}

std::string CX11HandoffBus::TitleOf(unsigned long hWindow)
{
    std::string strTitle;
    Atom nType = None;
    if (ReadTextProperty(m_hDisplay, hWindow, m_nAtomNetWmName, m_nAtomUtf8String, nType, strTitle))
        return strTitle;
    if (!ReadTextProperty(m_hDisplay, hWindow, XA_WM_NAME, AnyPropertyType, nType, strTitle))
        return {};
    // Other encodings (UTF8_STRING, COMPOUND_TEXT) are passed on as they are;
    // their ASCII is ASCII.
    return nType == XA_STRING ? Latin1ToUtf8(strTitle) : strTitle;
}
