#pragma once
// Windows: the dialog host on the dialog manager. Builds each window in
// memory from its template, runs it with DialogBoxIndirectParamA, and turns
// the window's messages into calls of the window logic.
#include "ui/DialogHost.h"
#include "ui/DialogTemplates.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

// From <windows.h>, which this header keeps out of those who include it.
struct HWND__;
struct HFONT__;

class CWin32DialogHost : public IDialogHost {
public:
    // hParent owns the window, as the nested modal runs are owned by theirs.
    CWin32DialogHost(const CDialogTemplate& dialogTemplate, IDialogLogic& logic, HWND__* hParent = nullptr);
    ~CWin32DialogHost() override;
    CWin32DialogHost(const CWin32DialogHost&) = delete;
    CWin32DialogHost& operator=(const CWin32DialogHost&) = delete;

    // The whole life of the window: made from its template, the logic's
    // initialisation, the modal run until EndDialog, the logic's destruction
    // step. Returns the result given to EndDialog, -1 when the window could
    // not be made.
    int Exec();

    // The window while it runs, else null.
    HWND__* Window() const { return m_hDlg; }
    // Called once the modal run is up and the window shows.
    std::function<void()> onOpened;
    // Called for each window RunModal opens from this one (and from those),
    // once it shows.
    std::function<void(CWin32DialogHost& inner)> onNestedOpened;

    // IDialogHost
    void SetWindowTitle(const std::string& strTitle) override;
    void SetText(int nId, const std::string& strText) override;
    std::string GetText(int nId) override;
    void Enable(int nId, bool bEnable) override;
    void Show(int nId, bool bShow) override;
    void SetTooltip(int nId, const std::string& strTip) override;
    void SetFocus(int nId) override;
    void SetLinkText(int nId, const std::string& strText) override;
    void CheckRadioButton(int nFirst, int nLast, int nCheck) override;
    int GetCheckedRadioButton(int nFirst, int nLast) override;
    void MessageBox(const CMessage& message) override;
    void PostMessage(unsigned nMessage) override;
    int StartTimer(int nId, unsigned nPeriodMs) override;
    void StopTimer(int nId) override;
    bool HasSystemMenu() override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(int nCommand, const std::string& strText) override;
    void EnableSystemMenuItem(int nCommand, bool bEnable) override;
    void SetWaitCursor(bool bWait) override;
    void RepaintNow() override;
    void PaintAndHandleOneMessage() override;
    CSize ScreenSize() override;
    CRect WindowRect() override;
    void MoveWindow(int x, int y) override;
    CRect ControlRect(int nId) override;
    void MoveControl(int nId, const CRect& rect) override;
    int RunModal(int nTemplateId, IDialogLogic& dialog) override;
    void EndDialog(int nResult) override;

private:
    static intptr_t __stdcall DialogProc(HWND__* hDlg, unsigned nMessage, uintptr_t wParam, intptr_t lParam);

    struct CControl {
        const CControlTemplate* pTemplate = nullptr;
        HWND__* hWnd = nullptr;
        CControlLook look;  // as last painted
    };

    intptr_t OnWindowMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam);
    void OnInitDialog();
    void OnCommand(int nId, unsigned nCode, HWND__* hFrom);
    bool OnSystemCommand(unsigned nCommand, uintptr_t wParam);
    intptr_t OnLinkNotify(int nId, const void* pLink);
    intptr_t OnCtlColorStatic(uintptr_t wParam, intptr_t lParam);
    void OnContextMenu(HWND__* hFrom, intptr_t lParam);
    void OnDestroy();

    CControl* Find(int nId);
    bool IsSystemCommandGreyed(unsigned nCommand);
    bool IsCancelAvailable();
    void SetWindowIcons();

    // Every call into the logic goes through here, so that the colours
    // follow whatever state the call left, and the input hold of a long
    // handler ends with it.
    template <class F>
    void CallLogic(F&& call);
    void ApplyLooks();
    void EndInputHold();

    const CDialogTemplate& m_template;
    IDialogLogic& m_logic;
    HWND__* m_hParent;
    HWND__* m_hDlg = nullptr;
    HWND__* m_hTooltip = nullptr;
    HFONT__* m_hDialogFont = nullptr;    // the dialog manager's
    HFONT__* m_hEmphasisFont = nullptr;  // ours: the dialog's font in bold
    std::map<int, CControl> m_controls;
    std::set<int> m_timers;
    std::set<unsigned> m_postedMessages;  // private messages the logic has posted
    std::set<unsigned> m_menuCommands;    // system-menu items the logic has added
    int m_nWaitCursors = 0;
    int m_nLogicDepth = 0;
    bool m_bHoldingInput = false;  // while a handler lets the window handle its messages
    bool m_bDestroyed = false;
};
