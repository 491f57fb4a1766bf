// Linux (X11): the hand-off bus against a private Xvfb server, with windows
// of stand-in serial test programs on connections of their own.
#include "platform/linux/X11HandoffBus.h"

#include "FakeTestProgramWindow.h"
#include "XvfbServer.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status, ...) that clash with names
// in the headers above.
#include <X11/Xlib.h>

namespace {

constexpr char COM5_TITLE[] = "quellbrook serial test program - COM5";
constexpr char CHURN_TITLE[] = "Quellbrook Sorrelhatch - churn";

// Stands in for the program's own X error handler while a test runs: an error
// of the bus's requests must be dealt with inside the bus, never reach it.
int FailOnXError(Display*, XErrorEvent* pError)
{
    ADD_FAILURE() << "X error " << static_cast<int>(pError->error_code) << " of request "
                  << static_cast<int>(pError->request_code) << " on resource 0x" << std::hex << pError->resourceid
                  << " reached the program's error handler";
    return 0;
}

// Likewise for a broken connection: the bus must come through it on its own.
int FailOnXIOError(Display*)
{
    ADD_FAILURE() << "a broken X connection reached the program's I/O error handler";
    return 0;
}

std::vector<uint64_t> Ids(const std::vector<CTopWindow>& windows)
{
    std::vector<uint64_t> ids;
    for (const CTopWindow& window : windows)
        ids.push_back(window.hWnd);
    return ids;
}

const CTopWindow* Find(const std::vector<CTopWindow>& windows, uint64_t hWnd)
{
    for (const CTopWindow& window : windows) {
        if (window.hWnd == hWnd)
            return &window;
    }
    return nullptr;
}

// One line per message, so that a difference shows in full.
std::string Describe(const CReceivedClientMessage& message)
{
    std::ostringstream text;
    text << "to 0x" << std::hex << message.hWindow << std::dec << ' ' << message.strType << " format "
         << message.nFormat << " l[0]=" << message.nData0 << " l[1]=" << message.nData1;
    return text.str();
}

std::vector<std::string> Describe(const std::vector<CReceivedClientMessage>& messages)
{
    std::vector<std::string> lines;
    for (const CReceivedClientMessage& message : messages)
        lines.push_back(Describe(message));
    return lines;
}

std::string HandoffTo(uint64_t hWnd, long nWParam, long nLParam)
{
    return Describe(CReceivedClientMessage{hWnd, UM_PORT_HANDOFF_ATOM, 32, nWParam, nLParam});
}

class X11HandoffBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.IsRunning()) << m_server.Failure();
        m_fnPreviousErrorHandler = XSetErrorHandler(FailOnXError);
        m_fnPreviousIOErrorHandler = XSetIOErrorHandler(FailOnXIOError);
        m_bHandlersSet = true;
    }
    void TearDown() override
    {
        if (!m_bHandlersSet)
            return;
        XSetIOErrorHandler(m_fnPreviousIOErrorHandler);
        XSetErrorHandler(m_fnPreviousErrorHandler);
    }

    // A new window on the private server; it lives as long as the test.
    CFakeTestProgramWindow& NewWindow(int nFrames = 0, bool bWmState = true)
    {
        m_windows.push_back(std::make_unique<CFakeTestProgramWindow>(m_server.DisplayName(), nFrames, bWmState));
        if (!m_windows.back()->IsOpen())
            throw std::runtime_error("cannot connect to " + m_server.DisplayName());
        return *m_windows.back();
    }

    CXvfbServer m_server;
    bool m_bHandlersSet = false;
    XErrorHandler m_fnPreviousErrorHandler = nullptr;
    XIOErrorHandler m_fnPreviousIOErrorHandler = nullptr;
    std::vector<std::unique_ptr<CFakeTestProgramWindow>> m_windows;
};

TEST_F(X11HandoffBusTest, ListsAMappedWindowAsVisibleWithItsTitle)
{
    CFakeTestProgramWindow& window = NewWindow();
    window.SetNetWmName(COM5_TITLE);
    window.Map();

    CX11HandoffBus bus(m_server.DisplayName());
    ASSERT_TRUE(bus.IsConnected());
    const std::vector<CTopWindow> windows = bus.TopLevelWindows();

    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].hWnd, window.Id());
    EXPECT_TRUE(windows[0].bVisible);
    EXPECT_EQ(windows[0].strTitle, COM5_TITLE);
}

TEST_F(X11HandoffBusTest, VisibleMeansViewable)
{
    struct CCase {
        const char* szCase;
        int nFrames;
        bool bMap;
        bool bUnmapClient;
        bool bUnmapTopLevel;
        bool bVisible;
    };
    const CCase cases[] = {
        {"never mapped", 0, false, false, false, false},
        {"mapped", 0, true, false, false, true},
        {"mapped, then unmapped", 0, true, true, false, false},
        {"mapped inside a mapped frame", 1, true, false, false, true},
        {"never mapped, inside a mapped frame", 1, false, false, false, false},
        {"mapped inside a frame that is unmapped", 2, true, false, true, false},
    };
    std::vector<const CFakeTestProgramWindow*> created;
    for (const CCase& c : cases) {
        CFakeTestProgramWindow& window = NewWindow(c.nFrames);
        window.SetNetWmName(COM5_TITLE);
        if (c.bMap)
            window.Map();
        if (c.bUnmapClient)
            window.Unmap();
        if (c.bUnmapTopLevel)
            window.UnmapTopLevel();
        created.push_back(&window);
    }

    CX11HandoffBus bus(m_server.DisplayName());
    const std::vector<CTopWindow> windows = bus.TopLevelWindows();

    EXPECT_EQ(windows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].szCase);
        const CTopWindow* pListed = Find(windows, created[i]->Id());
        ASSERT_NE(pListed, nullptr);
        EXPECT_EQ(pListed->bVisible, cases[i].bVisible);
        EXPECT_EQ(pListed->strTitle, COM5_TITLE);
    }
}

TEST_F(X11HandoffBusTest, ListsTheStackTopmostFirst)
{
    CFakeTestProgramWindow& bottom = NewWindow();
    CFakeTestProgramWindow& framed = NewWindow(1);
    CFakeTestProgramWindow& hidden = NewWindow();
    CFakeTestProgramWindow& top = NewWindow();
    for (CFakeTestProgramWindow* pWindow : {&bottom, &framed, &top})
        pWindow->Map();

    CX11HandoffBus bus(m_server.DisplayName());
    EXPECT_EQ(Ids(bus.TopLevelWindows()), (std::vector<uint64_t>{top.Id(), hidden.Id(), framed.Id(), bottom.Id()}));

    bottom.Raise();
    EXPECT_EQ(Ids(bus.TopLevelWindows()), (std::vector<uint64_t>{bottom.Id(), top.Id(), hidden.Id(), framed.Id()}));

    framed.Raise();
    EXPECT_EQ(Ids(bus.TopLevelWindows()), (std::vector<uint64_t>{framed.Id(), bottom.Id(), top.Id(), hidden.Id()}));
}

TEST_F(X11HandoffBusTest, TitleComesFromNetWmNameElseWmName)
{
    struct CCase {
        const char* szCase;
        std::optional<std::string> strNetWmName;
        std::optional<std::string> strWmName;
        std::string strTitle;
    };
    const std::vector<CCase> cases = {
        {"_NET_WM_NAME only", "Quellbrook Sorrelhatch - COM3", std::nullopt, "Quellbrook Sorrelhatch - COM3"},
        {"WM_NAME only", std::nullopt, "Quellbrook Serial Test Program", "Quellbrook Serial Test Program"},
        {"_NET_WM_NAME wins over WM_NAME", COM5_TITLE, "Quellbrook Sorrelhatch", COM5_TITLE},
        {"no title", std::nullopt, std::nullopt, ""},
        {"_NET_WM_NAME in UTF-8 passes as it is", "Caf\xC3\xA9 \xE2\x80\x93 COM7", std::nullopt,
         "Caf\xC3\xA9 \xE2\x80\x93 COM7"},
        {"WM_NAME in ISO 8859-1 becomes UTF-8", std::nullopt, "Caf\xE9 COM7", "Caf\xC3\xA9 COM7"},
        {"a long title is read whole", std::string(9000, 'n') + " COM9", "short", std::string(9000, 'n') + " COM9"},
        {"a long WM_NAME is read whole", std::nullopt, std::string(5000, 'w') + "!", std::string(5000, 'w') + "!"},
    };
    std::vector<uint64_t> ids;
    for (const CCase& c : cases) {
        CFakeTestProgramWindow& window = NewWindow();
        if (c.strNetWmName)
            window.SetNetWmName(*c.strNetWmName);
        if (c.strWmName)
            window.SetWmName(*c.strWmName);
        window.Map();
        ids.push_back(window.Id());
    }

    CX11HandoffBus bus(m_server.DisplayName());
    const std::vector<CTopWindow> windows = bus.TopLevelWindows();

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].szCase);
        const CTopWindow* pListed = Find(windows, ids[i]);
        ASSERT_NE(pListed, nullptr);
        EXPECT_EQ(pListed->strTitle, cases[i].strTitle);
    }
}

// A window manager puts each program's window into a frame of its own and
// marks the program's window with WM_STATE; the frames are titled "frame".
TEST_F(X11HandoffBusTest, ResolvesEachTopLevelWindowToItsClient)
{
    struct CCase {
        const char* szCase;
        int nFrames;
        bool bWmState;
        bool bClientListed;  // else the top-level window itself
    };
    const CCase cases[] = {
        {"no frame", 0, false, true},
        {"client directly inside its frame", 1, true, true},
        {"client two levels down", 2, true, true},
        {"client three levels down", 3, true, true},
        {"no window of the subtree carries WM_STATE", 2, false, false},
    };
    std::vector<const CFakeTestProgramWindow*> created;
    for (const CCase& c : cases) {
        CFakeTestProgramWindow& window = NewWindow(c.nFrames, c.bWmState);
        window.SetNetWmName(std::string(COM5_TITLE) + " / " + c.szCase);
        window.Map();
        created.push_back(&window);
    }

    CX11HandoffBus bus(m_server.DisplayName());
    const std::vector<CTopWindow> windows = bus.TopLevelWindows();

    ASSERT_EQ(windows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].szCase);
        // Created last is topmost.
        const CTopWindow& listed = windows[std::size(cases) - 1 - i];
        if (cases[i].bClientListed) {
            EXPECT_EQ(listed.hWnd, created[i]->Id());
            EXPECT_EQ(listed.strTitle, std::string(COM5_TITLE) + " / " + cases[i].szCase);
        } else {
            EXPECT_EQ(listed.hWnd, created[i]->TopLevelId());
            EXPECT_EQ(listed.strTitle, "frame");
        }
        EXPECT_TRUE(listed.bVisible);
    }
}

TEST_F(X11HandoffBusTest, PostHandoffReachesExactlyTheGivenWindow)
{
    CFakeTestProgramWindow& first = NewWindow();
    CFakeTestProgramWindow& framed = NewWindow(1);
    CFakeTestProgramWindow& bystander = NewWindow();
    for (CFakeTestProgramWindow* pWindow : {&first, &framed, &bystander}) {
        pWindow->SetNetWmName(COM5_TITLE);
        pWindow->Map();
    }
    CX11HandoffBus bus(m_server.DisplayName());
    // Post to the handles as listed, as the hand-off does.
    const std::vector<CTopWindow> windows = bus.TopLevelWindows();
    ASSERT_EQ(Ids(windows), (std::vector<uint64_t>{bystander.Id(), framed.Id(), first.Id()}));
    const uint64_t hFirst = windows[2].hWnd;
    const uint64_t hFramed = windows[1].hWnd;

    struct CPost {
        uint64_t hWnd;
        int32_t nWParam;
        int32_t nLParam;
    };
    const CPost posts[] = {
        {hFirst, PORT_RELEASE, 5},    {hFramed, PORT_RELEASE, 5},  {hFirst, PORT_RESUME, 5},
        {hFramed, PORT_RELEASE, 100}, {hFramed, PORT_RESUME, 100},
    };
    for (const CPost& post : posts)
        bus.PostHandoff(post.hWnd, post.nWParam, post.nLParam);

    EXPECT_EQ(
        Describe(first.ReceivedMessages()),
        (std::vector<std::string>{HandoffTo(first.Id(), PORT_RELEASE, 5), HandoffTo(first.Id(), PORT_RESUME, 5)}));
    EXPECT_EQ(
        Describe(framed.ReceivedMessages()),
        (std::vector<std::string>{HandoffTo(framed.Id(), PORT_RELEASE, 5), HandoffTo(framed.Id(), PORT_RELEASE, 100),
                                  HandoffTo(framed.Id(), PORT_RESUME, 100)}));
    EXPECT_TRUE(bystander.ReceivedMessages().empty());
}

// XSendEvent reads 0 as "the window under the pointer" and 1 as "the focus
// window", and X window ids have 32 bits on the wire.
TEST_F(X11HandoffBusTest, PostHandoffToAHandleThatIsNoWindowReachesNobody)
{
    CFakeTestProgramWindow& window = NewWindow();
    window.SetNetWmName(COM5_TITLE);
    window.Map();
    window.FocusAndPoint();
    CFakeTestProgramWindow& unmapped = NewWindow();
    CX11HandoffBus bus(m_server.DisplayName());

    const uint64_t handles[] = {0, 1, window.Id() | (uint64_t{1} << 32), unmapped.Id() + 0x10000, 0xFFFFFFFF};
    for (const uint64_t hWnd : handles)
        bus.PostHandoff(hWnd, PORT_RELEASE, 5);
    EXPECT_TRUE(window.ReceivedMessages().empty());
    EXPECT_TRUE(unmapped.ReceivedMessages().empty());

    // The window does take a post to its own handle.
    bus.PostHandoff(window.Id(), PORT_RELEASE, 5);
    EXPECT_EQ(Describe(window.ReceivedMessages()), (std::vector<std::string>{HandoffTo(window.Id(), PORT_RELEASE, 5)}));
}

TEST_F(X11HandoffBusTest, WindowClosedBetweenListingAndPostingIsHarmless)
{
    CFakeTestProgramWindow& closing = NewWindow(1);
    CFakeTestProgramWindow& staying = NewWindow();
    for (CFakeTestProgramWindow* pWindow : {&closing, &staying}) {
        pWindow->SetNetWmName(COM5_TITLE);
        pWindow->Map();
    }
    {
        CX11HandoffBus bus(m_server.DisplayName());
        const std::vector<CTopWindow> windows = bus.TopLevelWindows();
        ASSERT_EQ(Ids(windows), (std::vector<uint64_t>{staying.Id(), closing.Id()}));

        closing.Destroy();
        for (const CTopWindow& window : windows)
            bus.PostHandoff(window.hWnd, PORT_RELEASE, 5);

        EXPECT_EQ(Describe(staying.ReceivedMessages()),
                  (std::vector<std::string>{HandoffTo(staying.Id(), PORT_RELEASE, 5)}));
        EXPECT_EQ(Ids(bus.TopLevelWindows()), (std::vector<uint64_t>{staying.Id()}));
        // Closing the connection reads whatever the server still had to say.
    }
    EXPECT_TRUE(closing.ReceivedMessages().empty());
}

// Other programs open and close windows while the bus walks the tree, so a
// window (or its frame) listed by XQueryTree may be gone by the time it is
// examined. Each walk must carry on past it.
TEST_F(X11HandoffBusTest, WindowsClosingDuringTheWalkAreSkipped)
{
    CFakeTestProgramWindow& steady = NewWindow(1);
    steady.SetNetWmName(COM5_TITLE);
    steady.Map();

    std::atomic<bool> bStop{false};
    std::atomic<bool> bChurnConnected{false};
    std::thread churn([&, strDisplay = m_server.DisplayName()] {
        Display* hDisplay = XOpenDisplay(strDisplay.c_str());
        if (hDisplay == nullptr)
            return;
        bChurnConnected = true;
        const Window hRoot = DefaultRootWindow(hDisplay);
        const Atom nWmState = XInternAtom(hDisplay, "WM_STATE", False);
        const long state[2] = {1, 0};
        // One window is born and the oldest dies per round trip, so windows
        // keep going while the bus is between its requests about them.
        std::deque<Window> living;
        while (!bStop) {
            const Window hFrame = XCreateSimpleWindow(hDisplay, hRoot, 0, 0, 50, 50, 0, 0, 0);
            const Window hInner = XCreateSimpleWindow(hDisplay, hFrame, 0, 0, 40, 40, 0, 0, 0);
            const Window hClient = XCreateSimpleWindow(hDisplay, hInner, 0, 0, 30, 30, 0, 0, 0);
            XChangeProperty(hDisplay, hClient, nWmState, nWmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
            XStoreName(hDisplay, hClient, CHURN_TITLE);
            XMapSubwindows(hDisplay, hFrame);
            XMapWindow(hDisplay, hFrame);
            living.push_back(hFrame);
            if (living.size() > 8) {
                XDestroyWindow(hDisplay, living.front());
                living.pop_front();
            }
            XSync(hDisplay, False);
        }
        XCloseDisplay(hDisplay);
    });

    CX11HandoffBus bus(m_server.DisplayName());
    for (int nWalk = 0; nWalk < 400 && !HasFailure(); ++nWalk) {
        const std::vector<CTopWindow> windows = bus.TopLevelWindows();
        const CTopWindow* pSteady = Find(windows, steady.Id());
        // No ASSERT here: the churning thread must be stopped and joined.
        if (pSteady == nullptr) {
            ADD_FAILURE() << "the steady window is missing from walk " << nWalk;
            break;
        }
        EXPECT_TRUE(pSteady->bVisible);
        EXPECT_EQ(pSteady->strTitle, COM5_TITLE);
        // A churning window may be caught half built (untitled), never with
        // another window's title; the steady one's frame never stands in for it.
        for (const CTopWindow& window : windows) {
            if (window.hWnd != steady.Id()) {
                EXPECT_TRUE(window.strTitle.empty() || window.strTitle == CHURN_TITLE) << window.strTitle;
            }
        }
    }
    bStop = true;
    churn.join();
    EXPECT_TRUE(bChurnConnected);
    bus.PostHandoff(steady.Id(), PORT_RELEASE, 5);
    EXPECT_EQ(Describe(steady.ReceivedMessages()), (std::vector<std::string>{HandoffTo(steady.Id(), PORT_RELEASE, 5)}));
}

// Xlib has one error handler and one I/O error handler for the whole process;
// the bus borrows them for each of its calls and must give the program's back.
TEST_F(X11HandoffBusTest, PutsTheProgramsErrorHandlersBack)
{
    const auto ExpectProgramsHandlers = [](const char* szAfter) {
        SCOPED_TRACE(szAfter);
        EXPECT_EQ(XSetErrorHandler(FailOnXError), FailOnXError);
        EXPECT_EQ(XSetIOErrorHandler(FailOnXIOError), FailOnXIOError);
    };
    CFakeTestProgramWindow& closing = NewWindow(1);
    closing.SetNetWmName(COM5_TITLE);
    closing.Map();
    std::vector<CTopWindow> windows;
    {
        CX11HandoffBus bus(m_server.DisplayName());
        ExpectProgramsHandlers("connecting");
        windows = bus.TopLevelWindows();
        ASSERT_EQ(windows.size(), 1u);
        ExpectProgramsHandlers("listing");

        closing.Destroy();
        bus.PostHandoff(windows[0].hWnd, PORT_RELEASE, 5);
        ExpectProgramsHandlers("posting to a closed window");
        EXPECT_TRUE(bus.TopLevelWindows().empty());
        ExpectProgramsHandlers("listing again");
    }
    ExpectProgramsHandlers("disconnecting");
}

TEST_F(X11HandoffBusTest, DefaultConstructorConnectsToTheDisplayVariable)
{
    CFakeTestProgramWindow& window = NewWindow();
    window.SetNetWmName(COM5_TITLE);
    window.Map();
    const CScopedEnv display("DISPLAY", m_server.DisplayName());

    CX11HandoffBus bus;
    ASSERT_TRUE(bus.IsConnected());
    EXPECT_EQ(Ids(bus.TopLevelWindows()), (std::vector<uint64_t>{window.Id()}));
    bus.PostHandoff(window.Id(), PORT_RESUME, 7);
    EXPECT_EQ(Describe(window.ReceivedMessages()), (std::vector<std::string>{HandoffTo(window.Id(), PORT_RESUME, 7)}));
}

// Without an X server the utility still runs; the hand-off just finds nobody.
// A live server with a window stays reachable through DISPLAY throughout, so
// that a bus which fell back on it would be caught listing or posting.
TEST_F(X11HandoffBusTest, WithoutADisplayListsNothingAndPostsNothing)
{
    struct CCase {
        const char* szCase;
        std::optional<std::string> strDisplayVariable;  // the live server when unset in a case below
        bool bLiveServerInVariable;
        std::optional<std::string> strNamed;  // default constructor when none
    };
    const CCase cases[] = {
        {"DISPLAY unset", std::nullopt, false, std::nullopt},
        {"DISPLAY empty", "", false, std::nullopt},
        {"DISPLAY names no server", ":59999", false, std::nullopt},
        {"named display without a server", std::nullopt, true, ":59999"},
        {"empty display name", std::nullopt, true, ""},
    };
    CFakeTestProgramWindow& window = NewWindow();
    window.SetNetWmName(COM5_TITLE);
    window.Map();

    for (const CCase& c : cases) {
        SCOPED_TRACE(c.szCase);
        const CScopedEnv display("DISPLAY", c.bLiveServerInVariable ? m_server.DisplayName() : c.strDisplayVariable);
        const std::unique_ptr<CX11HandoffBus> pBus =
            c.strNamed ? std::make_unique<CX11HandoffBus>(*c.strNamed) : std::make_unique<CX11HandoffBus>();
        EXPECT_FALSE(pBus->IsConnected());
        EXPECT_TRUE(pBus->TopLevelWindows().empty());
        pBus->PostHandoff(window.Id(), PORT_RELEASE, 5);
        EXPECT_TRUE(window.ReceivedMessages().empty());
    }
}

// The X server goes away (the user logs out) while the utility runs. Xlib's
// default would end the process at the next request.
TEST_F(X11HandoffBusTest, LosingTheServerLeavesTheBusEmpty)
{
    CX11HandoffBus bus(m_server.DisplayName());
    {
        CFakeTestProgramWindow window(m_server.DisplayName());
        ASSERT_TRUE(window.IsOpen());
        window.Map();
        EXPECT_EQ(Ids(bus.TopLevelWindows()), (std::vector<uint64_t>{window.Id()}));
    }
    m_server.Stop();

    EXPECT_TRUE(bus.TopLevelWindows().empty());
    EXPECT_FALSE(bus.IsConnected());
    bus.PostHandoff(0x200001, PORT_RESUME, 5);
    EXPECT_TRUE(bus.TopLevelWindows().empty());
}

}  // namespace
