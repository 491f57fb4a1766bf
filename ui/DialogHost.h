#pragma once
#include "platform/Message.h"

#include <cstdint>
#include <string>

// A rectangle in the host's pixels.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CRect&) const = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
};

class IDialogLogic;

// How one control is painted: the default look, or bold with its own colour
// on a transparent background.
struct CControlLook {
    bool bEmphasis = false;
    uint32_t crText = 0;  // RGB as 0x00BBGGRR, used with bEmphasis

    bool operator==(const CControlLook&) const = default;
};

constexpr uint32_t RGB(unsigned r, unsigned g, unsigned b)
{
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}

// The window system as the window logic sees it: one open dialog, its
// controls addressed by the ids of its template.
class IDialogHost {
public:
    virtual ~IDialogHost() = default;

    virtual void SetWindowTitle(const std::string& strTitle) = 0;
    virtual void SetText(int nId, const std::string& strText) = 0;
    virtual std::string GetText(int nId) = 0;
    virtual void Enable(int nId, bool bEnable) = 0;
    virtual void Show(int nId, bool bShow) = 0;
    virtual void SetTooltip(int nId, const std::string& strTip) = 0;
    virtual void SetFocus(int nId) = 0;
    // Sets a read-only text field's text and makes all of it one link that
    // reports presses through IDialogLogic::OnLink.
    virtual void SetLinkText(int nId, const std::string& strText) = 0;

    // Checks nCheck and clears the others of nFirst..nLast; nCheck 0 clears all.
    virtual void CheckRadioButton(int nFirst, int nLast, int nCheck) = 0;
    // The checked button of nFirst..nLast, 0 when none.
    virtual int GetCheckedRadioButton(int nFirst, int nLast) = 0;

    // A modal message box with an OK button; messages keep arriving only as
    // the platform's modal loop lets them.
    virtual void MessageBox(const CMessage& message) = 0;

    // Posts a private message to the window; it is handled after the current
    // handler returns and before any later input or timer tick.
    virtual void PostMessage(unsigned nMessage) = 0;

    // Nonzero when the timer was made.
    virtual int StartTimer(int nId, unsigned nPeriodMs) = 0;
    virtual void StopTimer(int nId) = 0;

    virtual bool HasSystemMenu() = 0;
    virtual void AppendSystemMenuSeparator() = 0;
    virtual void AppendSystemMenuItem(int nCommand, const std::string& strText) = 0;
    // Greys (false) or enables (true) a system-menu command.
    virtual void EnableSystemMenuItem(int nCommand, bool bEnable) = 0;

    virtual void SetWaitCursor(bool bWait) = 0;

    // Paints the whole window at once.
    virtual void RepaintNow() = 0;
    // Queues a paint request, then takes and handles one queued message,
    // waiting for one if none is there. The caller is in the middle of a
    // long operation: from the first call until its handler returns (or it
    // opens a box or window of its own), the user's input is dropped.
    virtual void PaintAndHandleOneMessage() = 0;

    // Placement, in pixels.
    virtual CSize ScreenSize() = 0;
    virtual CRect WindowRect() = 0;
    virtual void MoveWindow(int x, int y) = 0;
    // A control's rectangle in the window's client co-ordinates.
    virtual CRect ControlRect(int nId) = 0;
    virtual void MoveControl(int nId, const CRect& rect) = 0;

    // Runs another dialog modally on its template; returns its result.
    virtual int RunModal(int nTemplateId, IDialogLogic& dialog) = 0;
    // Ends this dialog's modal run.
    virtual void EndDialog(int nResult) = 0;
};

// How the window logic answers its dialog's events.
class IDialogLogic {
public:
    virtual ~IDialogLogic() = default;
    // The dialog has been made from its template; host is valid until it ends.
    virtual bool OnInitDialog(IDialogHost& host) = 0;
    // A button was pressed (or the cancel key, as IDCANCEL).
    virtual void OnCommand(int nId) = 0;
    virtual void OnTimer(int) {}
    virtual void OnMessage(unsigned) {}
    virtual void OnSysCommand(int) {}
    virtual void OnDestroy() {}
    // How a control is painted.
    virtual CControlLook OnCtlColor(int) { return {}; }
    // A mouse message on a link of control nId; strLinkText is the link's text.
    virtual void OnLink(int, unsigned, const std::string&) {}
    // Control nId took the keyboard focus.
    virtual void OnControlFocus(int) {}
};
