#pragma once
// Linux (X11) test helper: a desktop for one test, a private Xvfb with the
// openbox window manager on it, and what a user sees and does there.
#include "XvfbServer.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <initializer_list>
#include <memory>
#include <string>

struct _XDisplay;

struct CScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool Contains(const CScreenRect& other) const
    {
        return other.x >= x && other.y >= y && other.x + other.width <= x + width
            && other.y + other.height <= y + height;
    }
};

std::ostream& operator<<(std::ostream& out, const CScreenRect& rect);

class COpenboxDesktop {
public:
    // A screen of nWidth x nHeight managed by openbox; Failure() says why
    // when it is not running.
    COpenboxDesktop(int nWidth, int nHeight);
    ~COpenboxDesktop();
    COpenboxDesktop(const COpenboxDesktop&) = delete;
    COpenboxDesktop& operator=(const COpenboxDesktop&) = delete;

    bool IsRunning() const { return m_hDisplay != nullptr; }
    // Xvfb or openbox is not installed, which alone excuses a test.
    bool IsMissingAProgram() const { return m_bMissingAProgram; }
    const std::string& Failure() const { return m_strFailure; }
    const std::string& DisplayName() const { return m_pServer->DisplayName(); }

    CScreenRect Screen();
    // Where windows may go: the screen without the panels (_NET_WORKAREA).
    CScreenRect WorkArea();

    // The client window titled strTitle once the window manager has framed
    // it; 0 when none is within nTimeoutMs.
    unsigned long WaitForWindow(const std::string& strTitle, int nTimeoutMs);
    CScreenRect ClientRect(unsigned long hWindow);
    // The client with the frame the window manager drew around it: title
    // bar and borders.
    CScreenRect FrameRect(unsigned long hWindow);
    unsigned long ActiveWindow();
    // Whether hWindow is (or within nTimeoutMs becomes) the active window.
    bool WaitUntilActive(unsigned long hWindow, int nTimeoutMs);

    // A pop-up menu of the program whose windows are of class strClass,
    // once shown; 0 when none is within nTimeoutMs.
    unsigned long WaitForPopupMenu(const std::string& strClass, int nTimeoutMs);
    bool WaitUntilNoPopupMenu(const std::string& strClass, int nTimeoutMs);

    // Keys by their keysym names, pressed in order and released in reverse.
    void PressKeys(std::initializer_list<const char*> keys);
    void Click(int x, int y, unsigned nButton);

private:
    unsigned long PopupMenu(const std::string& strClass);
    unsigned long InternAtom(const char* pszName);

    std::unique_ptr<CXvfbServer> m_pServer;
    CTestDir m_dir;
    bool m_bMissingAProgram = false;
    std::string m_strFailure;
    _XDisplay* m_hDisplay = nullptr;
    std::unique_ptr<CChildProcess> m_pWindowManager;
};
