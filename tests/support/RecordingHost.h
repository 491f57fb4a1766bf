#pragma once
#include "ui/DialogHost.h"
#include "ui/DialogTemplates.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A dialog host that keeps every control's state, every message box and
// every posted message, and delivers messages and ticks when the test says.
class CRecordingHost : public IDialogHost {
public:
    struct CControl {
        std::string strText;
        bool bEnabled = true;
        bool bVisible = true;
        std::string strTooltip;
        CRect rect;
        bool bLink = false;
    };

    explicit CRecordingHost(const CDialogTemplate& dialogTemplate);

    // Opens the dialog: its initialisation runs on this host.
    bool Open(IDialogLogic& logic);

    // What the user and the platform do.
    void Click(int nId);   // only when the control is enabled and visible
    void Tick();           // one timer tick, when the timer runs
    bool DeliverPosted();  // one posted message; false when none
    void DeliverAllPosted();
    void SystemCommand(int nCommand);  // only when the item is enabled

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
    bool HasSystemMenu() override { return bSystemMenu; }
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(int nCommand, const std::string& strText) override;
    void EnableSystemMenuItem(int nCommand, bool bEnable) override;
    void SetWaitCursor(bool bWait) override;
    void RepaintNow() override;
    void PaintAndHandleOneMessage() override;
    CSize ScreenSize() override { return screen; }
    CRect WindowRect() override { return window; }
    void MoveWindow(int x, int y) override;
    CRect ControlRect(int nId) override;
    void MoveControl(int nId, const CRect& rect) override;
    int RunModal(int nTemplateId, IDialogLogic& dialog) override;
    void EndDialog(int nResult) override;

    CControl& Control(int nId);
    CControlLook OnCtlColorOf(int nId) { return pLogic->OnCtlColor(nId); }
    bool IsEnabled(int nId) { return Control(nId).bEnabled; }

    IDialogLogic* pLogic = nullptr;
    std::map<int, CControl> controls;
    std::string strTitle;
    int nChecked = 0;
    int nFocus = 0;
    std::vector<CMessage> messageBoxes;
    std::deque<unsigned> posted;
    std::map<int, unsigned> timers;
    bool bSystemMenu = true;
    std::vector<std::pair<int, std::string>> systemMenu;  // command 0 is a separator
    std::map<int, bool> systemMenuEnabled{{0xF060, true}};
    int nWaitCursor = 0;  // shows minus hides
    int nRepaints = 0;
    int nPumped = 0;
    bool bEnded = false;
    int nEndResult = 0;
    std::vector<int> modalRuns;
    CSize screen{1280, 1024};
    CRect window{0, 0, 971, 637};
    std::vector<std::string> log;  // every change, in order

    // Called while a message box is up, and for the inner host of a modal run.
    std::function<void(const CMessage&)> onMessageBox;
    std::function<void(CRecordingHost& inner, IDialogLogic& dialog)> onModal;
    // Called when the transfer lets the window handle one message.
    std::function<void()> onPump;
};
