#pragma once
// Qt: the dialog host on Qt Widgets. Builds a window from a dialog template,
// each control at its dialog-unit rectangle, and turns the window's input,
// timers and posted messages into calls of the window logic.
#include "ui/DialogHost.h"
#include "ui/DialogTemplates.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QRect>
#include <QSize>

class QDialog;
class QMenu;
class CInputHold;
class QMessageBox;
class QTimer;
class QWidget;
class CHostDialog;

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

    // Hooks for tests and the program's own end-to-end runs.
    // Called once the modal run is up and the window shows.
    std::function<void()> onOpened;
    // Called for each window that RunModal opens from this one, once it shows.
    std::function<void(CQtDialogHost& inner)> onNestedOpened;
    // When set, called instead of showing a message box (nested windows too).
    std::function<void(const CMessage&)> onMessageBox;

    // What tests look at.
    QDialog* Dialog() const;
    QWidget* Control(int nId) const;  // nullptr for an unknown id
    // The widget of the template's nIndex-th control, those without an id too.
    QWidget* TemplateControl(size_t nIndex) const;
    QMenu* SystemMenu() const;
    QTimer* Timer(int nId) const;     // nullptr when not running
    CSize BaseUnits() const { return CSize{m_nBaseUnitX, m_nBaseUnitY}; }
    const QFont& DialogFont() const { return m_fontDialog; }
    const QFont& EmphasisFont() const { return m_fontEmphasis; }
    int TemplateId() const { return m_template.nId; }
    // A template rectangle in this window's pixels.
    CRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;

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
    friend class CHostDialog;

    struct CControl {
        const CControlTemplate* pTemplate = nullptr;
        QWidget* pWidget = nullptr;
        std::string strText;  // as the logic set it, before any '&' processing
        CControlLook look;    // as last applied
        size_t nRadioGroup = 0;
    };

    void BuildControl(const CControlTemplate& control, size_t nRadioGroup);
    CControl* Find(int nId);
    void ShowText(CControl& control);
    void FitWidthToText(CControl& control);

    // Every call into the logic goes through here, so the colours follow
    // whatever state the call left.
    template <class F> void CallLogic(F&& call);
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
    int m_nBaseUnitX = 0;
    int m_nBaseUnitY = 0;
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
};
