#pragma once
// Windows: what the native window tests share: a user who acts inside
// whatever modal loop the thread is in, and ways to find and read the
// windows the host opens.
#include "ui/DialogHost.h"

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#undef MessageBox
#undef PostMessage

// A step of what the user does: it waits until its condition holds, then
// acts once.
struct CUserStep {
    std::function<bool()> until;
    std::function<void()> act;
};

// Plays the steps in order on a timer of a hidden window of its own. Each
// modal loop (the dialog's, a message box's, a nested window's) dispatches
// that timer, as it would the user's input; a fault that never lets a step's
// condition hold is caught by the test runner's time limit.
class CUser {
public:
    explicit CUser(std::vector<CUserStep> steps) : m_steps(std::move(steps))
    {
        const HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
        WNDCLASSA windowClass{};
        if (!::GetClassInfoA(hInstance, CLASS_NAME, &windowClass)) {
            windowClass.lpfnWndProc = &CUser::WindowProc;
            windowClass.hInstance = hInstance;
            windowClass.lpszClassName = CLASS_NAME;
            ::RegisterClassA(&windowClass);
        }
        m_hWnd = ::CreateWindowExA(0, CLASS_NAME, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, hInstance, nullptr);
        ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::SetTimer(m_hWnd, 1, 10, nullptr);
    }
    ~CUser() { ::DestroyWindow(m_hWnd); }
    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    bool Done() const { return m_nNext == m_steps.size(); }

private:
    static constexpr const char* CLASS_NAME = "LtsmTestUser";

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pUser = reinterpret_cast<CUser*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
        if (nMessage == WM_TIMER && pUser) {
            pUser->Tick();
            return 0;
        }
        return ::DefWindowProcA(hWnd, nMessage, wParam, lParam);
    }

    void Tick()
    {
        // A step's action may open a box whose loop ticks again: each step
        // is taken before it acts.
        if (Done() || !m_steps[m_nNext].until())
            return;
        const CUserStep& step = m_steps[m_nNext++];
        step.act();
    }

    std::vector<CUserStep> m_steps;
    size_t m_nNext = 0;
    HWND m_hWnd = nullptr;
};

inline std::string TextOf(HWND hWnd)
{
    char szText[1024] = {};
    ::GetWindowTextA(hWnd, szText, sizeof szText);
    return szText;
}

inline std::string ClassOf(HWND hWnd)
{
    char szClass[64] = {};
    ::GetClassNameA(hWnd, szClass, sizeof szClass);
    return szClass;
}

// A press of a button as a user's click arrives: posted, taken by the
// window's own loop.
inline void Click(HWND hDlg, int nId)
{
    ::PostMessageA(::GetDlgItem(hDlg, nId), BM_CLICK, 0, 0);
}

// The visible dialog window of this thread that hOwner owns, if any.
inline HWND FindOwnedDialog(HWND hOwner)
{
    struct CSearch {
        HWND hOwner;
        HWND hFound;
    } search{hOwner, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto& s = *reinterpret_cast<CSearch*>(lParam);
            if (ClassOf(hWnd) == "#32770" && ::IsWindowVisible(hWnd) && ::GetWindow(hWnd, GW_OWNER) == s.hOwner) {
                s.hFound = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

// A message box as the user sees it.
struct CShownBox {
    std::string strCaption;
    std::string strText;
    HICON hIcon = nullptr;
};

inline CShownBox ReadMessageBox(HWND hBox)
{
    CShownBox box{TextOf(hBox), "", nullptr};
    for (HWND hChild = ::GetWindow(hBox, GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        if (ClassOf(hChild) != "Static")
            continue;
        if ((::GetWindowLongA(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            box.hIcon = reinterpret_cast<HICON>(::SendMessageA(hChild, STM_GETICON, 0, 0));
        else if (!TextOf(hChild).empty())
            box.strText = TextOf(hChild);
    }
    return box;
}

// How the window paints a static: what its answer to WM_CTLCOLORSTATIC
// leaves in a device context that holds the static's own font.
struct CStaticPaint {
    bool bBold = false;
    COLORREF crText = 0;
    bool bTransparent = false;
};

inline CStaticPaint PaintOf(HWND hDlg, int nId)
{
    const HWND hStatic = ::GetDlgItem(hDlg, nId);
    const HDC hDc = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ hOld = ::SelectObject(hDc, reinterpret_cast<HFONT>(::SendMessageA(hStatic, WM_GETFONT, 0, 0)));
    ::SendMessageA(hDlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hDc), reinterpret_cast<LPARAM>(hStatic));
    LOGFONTA font{};
    ::GetObjectA(::GetCurrentObject(hDc, OBJ_FONT), sizeof font, &font);
    const CStaticPaint paint{font.lfWeight >= FW_BOLD, ::GetTextColor(hDc), ::GetBkMode(hDc) == TRANSPARENT};
    ::SelectObject(hDc, hOld);
    ::DeleteDC(hDc);
    return paint;
}

inline bool IsMenuItemGreyed(HWND hDlg, UINT nCommand)
{
    return (::GetMenuState(::GetSystemMenu(hDlg, FALSE), nCommand, MF_BYCOMMAND) & MF_GRAYED) != 0;
}
