// Linux (X11) test helper: a private Xvfb with openbox on it.
#include "OpenboxDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Bound for the window manager to take the screen.
constexpr int WM_START_LIMIT_MS = 20000;
// A menu of one item is larger than this; the program's helper windows are smaller.
constexpr int MENU_MIN_SIZE = 16;

// The executable named strName on the PATH; empty when there is none.
std::string FindOnPath(const std::string& strName)
{
    // When PATH is unset the lookup falls back to a fixed pair of directories. Entries are tried
    // in their order, and the first executable match is returned.
    const char* pszPath = std::getenv("PATH");
    std::istringstream path(pszPath != nullptr ? pszPath : "/usr/bin:/bin");
    std::string strDir;
    while (std::getline(path, strDir, ':')) {
        // An empty PATH entry stands for the current directory. For example, "/usr/bin::/bin"
        // tries "./openbox" second.
        const std::string strFile = (strDir.empty() ? "." : strDir) + "/" + strName;
        if (access(strFile.c_str(), X_OK) == 0)
            return strFile;
    }
    return {};
}

// Polls bDone every few milliseconds until it holds or nTimeoutMs pass.
template <class F>
bool WaitFor(F bDone, int nTimeoutMs)
{
    // The deadline is fixed once on the steady clock, so a change to the wall clock cannot stretch
    // or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // The condition is checked before the deadline, so it gets at least one try even with a
        // timeout of 0, and one that already holds returns at once.
        if (bDone())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A property of 32-bit items (CARDINAL, WINDOW, ATOM); empty when missing.
std::vector<long> LongProperty(Display* hDisplay, Window hWindow, Atom property, Atom type)
{
    Atom actualType = None;
    int nFormat = 0;
    unsigned long nItems = 0;
    unsigned long nAfter = 0;
    unsigned char* pData = nullptr;
    std::vector<long> values;
    // This reads at most 64 items of 32 bits. A property of another type or format is dropped by
    // the check below, so the caller sees an empty vector.
    if (XGetWindowProperty(hDisplay, hWindow, property, 0, 64, False, type, &actualType, &nFormat, &nItems, &nAfter,
                           &pData)
            == Success
        && pData != nullptr) {
        if (actualType == type && nFormat == 32) {
            // Xlib hands format-32 data back as an array of C long whatever the width of long,
            // which is why it is read as long rather than as 32-bit integers.
            const long* pLongs = reinterpret_cast<const long*>(pData);
            values.assign(pLongs, pLongs + nItems);
        }
        // The buffer is freed whether or not its contents were used.
        XFree(pData);
    }
    return values;
}

std::string Utf8Property(Display* hDisplay, Window hWindow, Atom property, Atom type)
{
    Atom actualType = None;
    int nFormat = 0;
    unsigned long nItems = 0;
    unsigned long nAfter = 0;
    unsigned char* pData = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so at most 4096 bytes of title are read and a longer
    // title is cut.
    if (XGetWindowProperty(hDisplay, hWindow, property, 0, 1024, False, type, &actualType, &nFormat, &nItems, &nAfter,
                           &pData)
            == Success
        && pData != nullptr) {
        // Only format-8 data of the requested type counts. A title stored under another type gives
        // an empty string, which matches no title a caller asks for.
        if (actualType == type && nFormat == 8)
            text.assign(reinterpret_cast<const char*>(pData), nItems);
        XFree(pData);
    }
    return text;
}

std::vector<Window> ChildrenOf(Display* hDisplay, Window hWindow)
{
    Window hRoot = 0;
    Window hParent = 0;
    Window* pChildren = nullptr;
    unsigned int nChildren = 0;
    std::vector<Window> children;
    // XQueryTree returns 0 for a window that has gone, which gives an empty list. The children
    // come bottom to top in stacking order.
    if (XQueryTree(hDisplay, hWindow, &hRoot, &hParent, &pChildren, &nChildren) != 0 && pChildren != nullptr) {
        children.assign(pChildren, pChildren + nChildren);
        XFree(pChildren);
    }
    return children;
}

std::string ClassOf(Display* hDisplay, Window hWindow)
{
    XClassHint hint{};
    std::string strClass;
    if (XGetClassHint(hDisplay, hWindow, &hint) != 0) {
        if (hint.res_class != nullptr)
            strClass = hint.res_class;
        // XGetClassHint allocates both strings, so both are freed even though only res_class is
        // kept.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return strClass;
}

// Windows come and go while a test looks at them; a request on one that
// has gone is no fault of the test. (For the desktop's life: Xlib has one
// handler for the whole process.)
int IgnoreXError(Display*, XErrorEvent*)
{
    // Returning 0 drops the error. The failed request then gives its failure result (0 or an empty
    // property), which the callers above already treat as "nothing there".
    return 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CScreenRect& rect)
{
    // A 100 by 50 rectangle at 10,30 prints as "100x50 at 10,30".
    return out << rect.width << "x" << rect.height << " at " << rect.x << "," << rect.y;
}

COpenboxDesktop::COpenboxDesktop(int nWidth, int nHeight)
{
    // Both programs are looked up before the constructor gives up, so Failure() names each missing
    // package, joined by "; ".
    const std::string strOpenbox = FindOnPath("openbox");
    for (const auto& [strProgram, strPackage] :
         {std::pair{FindOnPath("Xvfb"), "xvfb"}, std::pair{strOpenbox, "openbox"}})
        if (strProgram.empty()) {
            m_bMissingAProgram = true;
            m_strFailure += std::string(m_strFailure.empty() ? "" : "; ") + "the " + strPackage
                + " package is not installed (scripts/install-deps.sh installs it)";
        }
    // The server object exists even when a program is missing, because DisplayName() dereferences
    // m_pServer unconditionally.
    m_pServer = std::make_unique<CXvfbServer>(nWidth, nHeight);
    // Returning here leaves m_hDisplay null, so IsRunning() is false and IsMissingAProgram() is
    // true.
    if (m_bMissingAProgram)
        return;
    if (!m_pServer->IsRunning()) {
        m_strFailure = m_pServer->Failure();
        return;
    }
    Display* hDisplay = XOpenDisplay(DisplayName().c_str());
    if (hDisplay == nullptr) {
        m_strFailure = "cannot connect to Xvfb " + DisplayName();
        return;
    }
    // The handler is installed before openbox starts and before any window query. It applies to
    // the whole process until the destructor puts Xlib's default back.
    XSetErrorHandler(IgnoreXError);
    // Openbox's output goes to files in m_dir, so the timeout message below can quote its stderr.
    m_pWindowManager = std::make_unique<CChildProcess>(std::vector<std::string>{strOpenbox, "--sm-disable"},
                                                       std::vector<std::string>{"DISPLAY=" + DisplayName()},
                                                       m_dir.File("openbox.out"), m_dir.File("openbox.err"));
    // Openbox has taken the screen once it names itself on the root window.
    const Atom check = XInternAtom(hDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    const Window hRoot = DefaultRootWindow(hDisplay);
    // The root property is polled for up to 20 seconds. Until it is set, windows are not yet
    // framed by openbox.
    if (!WaitFor([&] { return !LongProperty(hDisplay, hRoot, check, XA_WINDOW).empty(); }, WM_START_LIMIT_MS)) {
        m_strFailure = "openbox did not start: " + ReadText(m_dir.File("openbox.err"));
        // On timeout the connection is closed and m_hDisplay stays null. The destructor still
        // stops openbox and Xvfb.
        XCloseDisplay(hDisplay);
        return;
    }
    // This is set only on full success. Every method below uses m_hDisplay and needs IsRunning()
    // to be true.
    m_hDisplay = hDisplay;
}

COpenboxDesktop::~COpenboxDesktop()
{
    // Teardown runs in order: openbox first while its server still exists, then this connection,
    // then Xvfb itself.
    m_pWindowManager.reset();
    if (m_hDisplay != nullptr)
        XCloseDisplay(m_hDisplay);
    m_pServer.reset();
    XSetErrorHandler(nullptr);  // Xlib's own again
}

unsigned long COpenboxDesktop::InternAtom(const char* pszName)
{
    // Passing False creates the atom when it does not exist, so a valid atom comes back for any
    // name.
    return XInternAtom(m_hDisplay, pszName, False);
}

CScreenRect COpenboxDesktop::Screen()
{
    const int nScreen = DefaultScreen(m_hDisplay);
    return CScreenRect{0, 0, DisplayWidth(m_hDisplay, nScreen), DisplayHeight(m_hDisplay, nScreen)};
}

CScreenRect COpenboxDesktop::WorkArea()
{
    const std::vector<long> area =
        LongProperty(m_hDisplay, DefaultRootWindow(m_hDisplay), InternAtom("_NET_WORKAREA"), XA_CARDINAL);
    // _NET_WORKAREA holds four numbers per desktop, and only the first desktop's four are used.
    // When there are fewer than four, the whole screen stands in.
    if (area.size() < 4)
        return Screen();
    return CScreenRect{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                       static_cast<int>(area[3])};
}

unsigned long COpenboxDesktop::WaitForWindow(const std::string& strTitle, int nTimeoutMs)
{
    Window hFound = 0;
    const Atom netWmName = InternAtom("_NET_WM_NAME");
    const Atom utf8 = InternAtom("UTF8_STRING");
    const Atom extents = InternAtom("_NET_FRAME_EXTENTS");
    // The result of WaitFor is ignored. On timeout hFound is still 0, and that is what the caller
    // gets.
    WaitFor(
        [&] {
            // Managed windows sit in the window manager's frames, children
            // of the root's children.
            for (Window hFrame : ChildrenOf(m_hDisplay, DefaultRootWindow(m_hDisplay)))
                for (Window hClient : ChildrenOf(m_hDisplay, hFrame)) {
                    XWindowAttributes attributes{};
                    // A match needs four things: the exact title, frame extents (proof that
                    // openbox has framed the client), readable attributes, and a viewable map
                    // state. The first match in stacking order, bottom to top, wins.
                    if (Utf8Property(m_hDisplay, hClient, netWmName, utf8) == strTitle
                        && !LongProperty(m_hDisplay, hClient, extents, XA_CARDINAL).empty()
                        && XGetWindowAttributes(m_hDisplay, hClient, &attributes) != 0
                        && attributes.map_state == IsViewable) {
                        hFound = hClient;
                        return true;
                    }
                }
            return false;
        },
        nTimeoutMs);
    return hFound;
}

CScreenRect COpenboxDesktop::ClientRect(unsigned long hWindow)
{
    XWindowAttributes attributes{};
    // A window that has gone gives an all-zero rectangle.
    if (XGetWindowAttributes(m_hDisplay, hWindow, &attributes) == 0)
        return {};
    int x = 0;
    int y = 0;
    Window hChild = 0;
    // The client's origin is translated through its frame parents into root coordinates.
    XTranslateCoordinates(m_hDisplay, hWindow, DefaultRootWindow(m_hDisplay), 0, 0, &x, &y, &hChild);
    return CScreenRect{x, y, attributes.width, attributes.height};
}

CScreenRect COpenboxDesktop::FrameRect(unsigned long hWindow)
{
    CScreenRect rect = ClientRect(hWindow);
    // left, right, top, bottom
    const std::vector<long> extents = LongProperty(m_hDisplay, hWindow, InternAtom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    // The extents are left, right, top, bottom. For example, a client 100x50 at 10,30 with extents
    // {1,1,20,1} gives a frame 102x71 at 9,10. Without the property the client rectangle is
    // returned unchanged.
    if (extents.size() == 4) {
        rect.x -= static_cast<int>(extents[0]);
        rect.y -= static_cast<int>(extents[2]);
        rect.width += static_cast<int>(extents[0] + extents[1]);
        rect.height += static_cast<int>(extents[2] + extents[3]);
    }
    return rect;
}

unsigned long COpenboxDesktop::ActiveWindow()
{
    const std::vector<long> active =
        LongProperty(m_hDisplay, DefaultRootWindow(m_hDisplay), InternAtom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // When the root has no _NET_ACTIVE_WINDOW, the result is 0.
    return active.empty() ? 0 : static_cast<unsigned long>(active[0]);
}

bool COpenboxDesktop::WaitUntilActive(unsigned long hWindow, int nTimeoutMs)
{
    return WaitFor([&] { return ActiveWindow() == hWindow; }, nTimeoutMs);
}

unsigned long COpenboxDesktop::PopupMenu(const std::string& strClass)
{
    // A menu is a top-level window of the program that the window manager
    // leaves alone (override-redirect); of those, not the program's small
    // helper windows nor a tooltip.
    const Atom windowType = InternAtom("_NET_WM_WINDOW_TYPE");
    const Atom tooltip = InternAtom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    // Root children are scanned bottom to top, and the first one that qualifies is returned.
    for (Window hWindow : ChildrenOf(m_hDisplay, DefaultRootWindow(m_hDisplay))) {
        XWindowAttributes attributes{};
        // A window is skipped if its attributes are unreadable, it is managed by the window
        // manager, it is not viewable, it is under 16 pixels on either side, or it belongs to
        // another class.
        if (XGetWindowAttributes(m_hDisplay, hWindow, &attributes) == 0 || !attributes.override_redirect
            || attributes.map_state != IsViewable || attributes.width < MENU_MIN_SIZE
            || attributes.height < MENU_MIN_SIZE || ClassOf(m_hDisplay, hWindow) != strClass)
            continue;
        const std::vector<long> types = LongProperty(m_hDisplay, hWindow, windowType, XA_ATOM);
        // A window with no window type at all counts as a menu. Only windows that carry the
        // tooltip type are excluded.
        if (std::find(types.begin(), types.end(), static_cast<long>(tooltip)) == types.end())
            return hWindow;
    }
    return 0;
}

unsigned long COpenboxDesktop::WaitForPopupMenu(const std::string& strClass, int nTimeoutMs)
{
    Window hMenu = 0;
    // The assignment inside the condition keeps the menu that ended the wait. It stays 0 on
    // timeout.
    WaitFor([&] { return (hMenu = PopupMenu(strClass)) != 0; }, nTimeoutMs);
    return hMenu;
}

bool COpenboxDesktop::WaitUntilNoPopupMenu(const std::string& strClass, int nTimeoutMs)
{
    return WaitFor([&] { return PopupMenu(strClass) == 0; }, nTimeoutMs);
}

void COpenboxDesktop::PressKeys(std::initializer_list<const char*> keys)
{
    std::vector<KeyCode> codes;
    // All key codes are resolved before any key goes down, so the presses are sent back to back.
    for (const char* pszKey : keys)
        codes.push_back(XKeysymToKeycode(m_hDisplay, XStringToKeysym(pszKey)));
    for (KeyCode code : codes)
        XTestFakeKeyEvent(m_hDisplay, code, True, CurrentTime);
    // Keys are released in reverse order, so {"Shift_L", "F10"} sends Shift down, F10 down, F10
    // up, Shift up, which makes a chord.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(m_hDisplay, *it, False, CurrentTime);
    // XSync returns once the server has processed the fake events. It does not wait for the
    // program to react to them.
    XSync(m_hDisplay, False);
}

void COpenboxDesktop::Click(int x, int y, unsigned nButton)
{
    // The pointer moves first, so the button press goes to whatever lies under x,y in root
    // coordinates.
    XTestFakeMotionEvent(m_hDisplay, DefaultScreen(m_hDisplay), x, y, CurrentTime);
    XTestFakeButtonEvent(m_hDisplay, nButton, True, CurrentTime);
    XTestFakeButtonEvent(m_hDisplay, nButton, False, CurrentTime);
    XSync(m_hDisplay, False);
}
