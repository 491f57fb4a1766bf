// The port hand-off on the desktop's own windows: the window list in its
// z-order, and the serial test program's stand-in (another process) told to
// let go of the port it holds and to take it back.
#include "platform/win32/WindowHandoffBus.h"
#include "platform/win32/TickCountClock.h"
#include "serial/PortHandoff.h"
#include "tests/support/TempDir.h"
#include "tests/win32/ChildProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A top-level window of the test's own.
class CTestWindow {
public:
    CTestWindow(const std::string& strTitle, bool bVisible)
    {
        m_hWnd = ::CreateWindowExA(0, "STATIC", strTitle.c_str(), WS_OVERLAPPED, 0, 0, 200, 50, nullptr, nullptr,
                                   ::GetModuleHandleA(nullptr), nullptr);
        if (bVisible)
            ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    }
    ~CTestWindow() { ::DestroyWindow(m_hWnd); }
    CTestWindow(const CTestWindow&) = delete;
    CTestWindow& operator=(const CTestWindow&) = delete;

    HWND Handle() const { return m_hWnd; }
    uint64_t Id() const { return reinterpret_cast<uint64_t>(m_hWnd); }

private:
    HWND m_hWnd = nullptr;
};

// Where a window stands in the list; -1 when it is missing.
long IndexOf(const std::vector<CTopWindow>& windows, uint64_t hWnd)
{
    const auto it = std::find_if(windows.begin(), windows.end(), [&](const CTopWindow& w) { return w.hWnd == hWnd; });
    return it == windows.end() ? -1 : static_cast<long>(it - windows.begin());
}

// The serial test program's stand-in in a process of its own, and the lines
// it reports ("ready", then "<wParam> <lParam>" per hand-off message). Other
// tests may run at once and hand off ports of their own to every matching
// window: a test reads only the lines of its own port.
class CStandin {
public:
    CStandin(const std::string& strTitle, int nPort, const std::string& strHold = "", bool bHidden = false)
        : m_strReport(TestProgramDir() + "standin-" + std::to_string(::GetCurrentProcessId()) + "-"
                      + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt"),
          m_strPort(std::to_string(nPort))
    {
        ::DeleteFileA(m_strReport.c_str());
        std::string arguments = "--title " + Quoted(strTitle) + " --report " + Quoted(m_strReport);
        if (!strHold.empty())
            arguments += " --hold " + Quoted(strHold) + " --port " + m_strPort;
        if (bHidden)
            arguments += " --hidden";
        m_program = std::make_unique<CChildProgram>("serial-test-standin.exe", arguments);
    }
    ~CStandin()
    {
        m_program.reset();
        ::DeleteFileA(m_strReport.c_str());
    }
    CStandin(const CStandin&) = delete;
    CStandin& operator=(const CStandin&) = delete;

    // "ready" and the lines of this test's port; every line for port 0 (a
    // window no hand-off should reach).
    std::string Report() const
    {
        std::istringstream all(ReadWholeFile(m_strReport));
        std::string ours;
        for (std::string line; std::getline(all, line);)
            if (m_strPort == "0" || line == "ready" || line.ends_with(" " + m_strPort))
                ours += line + "\n";
        return ours;
    }
    bool WaitForReport(const std::string& strText) const
    {
        return WaitUntil([&] { return Report() == strText; });
    }
    bool WaitForReady() const { return m_program->Started() && WaitForReport("ready\n"); }

    // Its window, found by title.
    HWND Window(const std::string& strTitle) const { return ::FindWindowA("LtsmSerialTestStandin", strTitle.c_str()); }

private:
    std::string m_strReport;
    std::string m_strPort;
    std::unique_ptr<CChildProgram> m_program;
};

bool IsHeldByAnother(const std::string& path)
{
    const HANDLE hFile = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(hFile);
    return false;
}

}  // namespace

TEST(WindowHandoffBus, ListsTheTopLevelWindowsTopmostFirst)
{
    CTestWindow lower("ltsm z-order lower", true);
    CTestWindow upper("ltsm z-order upper", true);
    CWindowHandoffBus bus;

    for (const CTestWindow* pTop : {&upper, &lower, &upper}) {
        ASSERT_TRUE(::SetWindowPos(pTop->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        const auto windows = bus.TopLevelWindows();
        const CTestWindow* pOther = pTop == &upper ? &lower : &upper;
        ASSERT_GE(IndexOf(windows, pTop->Id()), 0);
        ASSERT_GE(IndexOf(windows, pOther->Id()), 0);
        EXPECT_LT(IndexOf(windows, pTop->Id()), IndexOf(windows, pOther->Id()));
    }
}

TEST(WindowHandoffBus, TellsVisibilityAndTheTitleUpTo99Characters)
{
    const std::string longTitle = "Quellbrook Serial Test Program " + std::string(120, 'x');
    CTestWindow shown(longTitle, true);
    CTestWindow hidden("Quellbrook Sorrelhatch hidden", false);
    CWindowHandoffBus bus;
    const auto windows = bus.TopLevelWindows();

    const long nShown = IndexOf(windows, shown.Id());
    const long nHidden = IndexOf(windows, hidden.Id());
    ASSERT_GE(nShown, 0);
    ASSERT_GE(nHidden, 0);
    EXPECT_TRUE(windows[nShown].bVisible);
    EXPECT_EQ(windows[nShown].strTitle, longTitle.substr(0, 99));
    EXPECT_FALSE(windows[nHidden].bVisible);
    EXPECT_EQ(windows[nHidden].strTitle, "Quellbrook Sorrelhatch hidden");
}

TEST(WindowHandoffBus, TheSerialTestProgramLetsGoOfThePortAndTakesItBack)
{
    const CTestDir dir;  // outlives the stand-in, which holds the port again at the end
    std::string port = dir.File("port");
    std::replace(port.begin(), port.end(), '/', '\\');
    const std::string title = "quellbrook serial test program - COM7";  // matched without regard to case
    CStandin standin(title, 7, port);
    ASSERT_TRUE(standin.WaitForReady()) << standin.Report();
    ASSERT_TRUE(IsHeldByAnother(port));

    CWindowHandoffBus bus;
    CTickCountClock clock;
    CTestProgramHandoff handoff(bus, clock);
    handoff.ReleaseTestProgramPort(7);
    EXPECT_EQ(handoff.LentPort(), 7);
    ASSERT_TRUE(standin.WaitForReport("ready\n1001 7\n")) << standin.Report();
    EXPECT_FALSE(IsHeldByAnother(port)) << "the stand-in reported the release but holds the port";

    handoff.ResumeTestProgramPort();
    ASSERT_TRUE(standin.WaitForReport("ready\n1001 7\n1002 7\n")) << standin.Report();
    EXPECT_TRUE(IsHeldByAnother(port));
}

TEST(WindowHandoffBus, AHiddenWindowOrAnotherTitleGetsNothing)
{
    const std::string hiddenTitle = "Quellbrook Sorrelhatch (hidden)";
    const std::string otherTitle = "Notes on Quellbrook Serial Test Program";
    CStandin hidden(hiddenTitle, 0, "", true);
    CStandin other(otherTitle, 0, "");
    CStandin matching("Quellbrook Sorrelhatch", 3);
    ASSERT_TRUE(hidden.WaitForReady());
    ASSERT_TRUE(other.WaitForReady());
    ASSERT_TRUE(matching.WaitForReady());

    CWindowHandoffBus bus;
    CTickCountClock clock;
    CTestProgramHandoff handoff(bus, clock);
    handoff.ReleaseTestProgramPort(3);
    handoff.ResumeTestProgramPort();
    ASSERT_TRUE(matching.WaitForReport("ready\n1001 3\n1002 3\n")) << matching.Report();

    // A last message of the test's own to each of the two: a window's
    // messages arrive in the order they were posted, so once it is in,
    // anything posted before it is in too.
    for (const auto& [pStandin, title] : {std::pair{&hidden, hiddenTitle}, std::pair{&other, otherTitle}}) {
        const HWND hWnd = pStandin->Window(title);
        ASSERT_NE(hWnd, nullptr) << title;
        ASSERT_TRUE(::PostMessageA(hWnd, UM_PORT_HANDOFF, 9999, 0));
        EXPECT_TRUE(pStandin->WaitForReport("ready\n9999 0\n")) << title << ": " << pStandin->Report();
    }
}
