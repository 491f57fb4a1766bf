#pragma once
// Qt: the dialog host on Qt Widgets. Builds a window from a dialog template,
// each control at its dialog-unit rectangle, and turns the window's input,
// timers and posted messages into calls of the window logic. What tests look
// at inside it they reach through a probe of their own (a friend below).
#include "ui/DialogHost.h"
#include "ui/DialogTemplates.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class CHostDialog;
class CInputHold;
class QAction;
class QMenu;
class QTimer;
class QWidget;

class CQtDialogHost : public IDialogHost {
public:
    // Builds the window (hidden) from the template; pParent makes it a
    // window owned by another one, as the nested modal runs are.
    CQtDialogHost(const CDialogTemplate& dialogTemplate, IDialogLogic& logic, QWidget* pParent = nullptr);
    ~CQtDialogHost() override;
    CQtDialogHost(const CQtDialogHost&) = delete;
    CQtDialogHost& operator=(const CQtDialogHost&) = delete;

    // The whole life of the window: the logic's initialisation, the modal
    // run until EndDialog, the logic's destruction step. Returns the result
    // given to EndDialog.
    int Exec();

    // The only hooks production code sets: the window program hands them on
    // from its CWindowProgramHooks, through which its end-to-end runs and the
    // benchmark drive the real program. Unset, the window runs as it is.
    // Called once the modal run is up and the window shows.
    std::function<void()> onOpened;
    // When set, called instead of showing a message box (nested windows too).
    std::function<void(const CMessage&)> onMessageBox;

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
    bool HasSystemMenu() override { return true; }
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
    friend class CHostDialog;         // reports the window's input
    friend class CQtDialogHostProbe;  // the tests' view inside (tests/qt)

    struct CControl {
        const CControlTemplate* pTemplate = nullptr;
        QWidget* pWidget = nullptr;
        std::string strText;  // as the logic set it, before any '&' processing
        CControlLook look;    // as last applied
        size_t nRadioGroup = 0;
    };

    // A template rectangle in this window's pixels.
    CRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;
    void BuildControl(const CControlTemplate& control, size_t nRadioGroup);
    CControl* Find(int nId);
    void ShowText(CControl& control);
    void FitWidthToText(CControl& control);

    // Every call into the logic goes through here, so the colours follow
    // whatever state the call left.
    template <class F>
    void CallLogic(F&& call);
    void ApplyLooks();

    // Input as the window system reports it.
    void OnButtonClicked(int nId);
    void OnRadioChosen(int nId);
    void OnRadioArrow(int nId, int nStep);
    void OnCancelKey();
    void OnEnterKey();
    void OnCloseRequest();
    void OnSystemCommand(int nCommand);
    void OnPosted(unsigned nMessage);
    void OnLinkMouse(int nId, unsigned nMouseMessage);
    void OnLinkFocus(int nId);
    void AddSystemMenuItem(int nCommand, const QString& text);
    // The system menu's items of nCommand; greyed when any of them is.
    QList<QAction*> SystemMenuItems(int nCommand) const;
    bool IsSystemCommandGreyed(int nCommand) const;
    void PopUpSystemMenu(const QPoint& globalPos);
    void PopUpSystemMenuFromKeyboard();
    void EndInputHold();
    QSize FrameSize() const;
    QRect AvailableArea() const;
    void KeepFramedWindowInside();
    bool IsCancelAvailable();
    void UpdateRadioTabStops(size_t nGroup);

    const CDialogTemplate& m_template;
    IDialogLogic& m_logic;
    QFont m_fontDialog;
    QFont m_fontEmphasis;
    CSize m_baseUnits{};
    std::unique_ptr<CHostDialog> m_pDialog;
    QMenu* m_pSystemMenu = nullptr;  // owned by the dialog
    std::map<int, CControl> m_controls;
    std::vector<QWidget*> m_templateWidgets;  // in template order, owned by the dialog
    std::vector<std::vector<int>> m_radioGroups;
    std::map<int, QTimer*> m_timers;  // owned by the dialog
    int m_nWaitCursors = 0;
    int m_nLogicDepth = 0;
    std::unique_ptr<CInputHold> m_pInputHold;  // while a handler lets the window handle its messages
    bool m_bEndingInputHold = false;
    bool m_bKeepInside = false;  // placed by the logic, the frame not yet known
    bool m_bEnded = false;
    bool m_bDestroyed = false;
    int m_nResult = 0;
    // Tests see each window RunModal opens from this one, once it shows.
    std::function<void(CQtDialogHost& inner)> m_onNestedOpened;
};
