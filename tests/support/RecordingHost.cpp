/*
 * Runs a dialog logic without a window. Each IDialogHost call updates the control map, counters,
 * queues or menu state, and SetText, Enable and MessageBox also append a line to log. The test
 * supplies input through Click, Tick, DeliverPosted and SystemCommand. These forward to pLogic, so
 * Open must set it first, and they forward only when the control, timer, posted message or menu
 * item allows it. RunModal builds a second host from another template and hands it to onModal.
 */
#include "tests/support/RecordingHost.h"

#include "ui/ControlIds.h"

CRecordingHost::CRecordingHost(const CDialogTemplate& dialogTemplate)
{
    // Dialog units as pixels, doubled: the logic only moves what it reads.
    for (const CControlTemplate& c : dialogTemplate.controls) {
        // Entries with a negative id get no control, so Control on such an id throws.
        if (c.nId < 0)
            continue;
        CControl& control = controls[c.nId];
        control.strText = c.strText;
        // A control at 10, 5 of size 20 by 8 becomes the rectangle 20, 10, 60, 26.
        control.rect = CRect{2 * c.x, 2 * c.y, 2 * (c.x + c.cx), 2 * (c.y + c.cy)};
    }
    strTitle = dialogTemplate.strCaption;
}

bool CRecordingHost::Open(IDialogLogic& logic)
{
    pLogic = &logic;
    return logic.OnInitDialog(*this);
}

CRecordingHost::CControl& CRecordingHost::Control(int nId)
{
    // at throws std::out_of_range for an id the template did not list.
    return controls.at(nId);
}

void CRecordingHost::Click(int nId)
{
    if (Control(nId).bEnabled && Control(nId).bVisible)
        pLogic->OnCommand(nId);
}

void CRecordingHost::Tick()
{
    // Only UPDATE_TIMER_ID is ticked, and only between its StartTimer and StopTimer.
    if (timers.count(UPDATE_TIMER_ID))
        pLogic->OnTimer(UPDATE_TIMER_ID);
}

bool CRecordingHost::DeliverPosted()
{
    if (posted.empty())
        return false;
    // Messages go out first in, first out. The message is removed before OnMessage runs, so a
    // message the handler posts queues behind the others.
    const unsigned nMessage = posted.front();
    posted.pop_front();
    pLogic->OnMessage(nMessage);
    return true;
}

void CRecordingHost::DeliverAllPosted()
{
    // Runs until the queue is empty, so messages posted by the handlers themselves are delivered
    // too.
    while (DeliverPosted()) {
    }
}

void CRecordingHost::SystemCommand(int nCommand)
{
    const auto it = systemMenuEnabled.find(nCommand);
    // A command never appended, or one disabled through EnableSystemMenuItem, does not reach the
    // logic.
    if (it != systemMenuEnabled.end() && it->second)
        pLogic->OnSysCommand(nCommand);
}

void CRecordingHost::SetWindowTitle(const std::string& strNewTitle)
{
    strTitle = strNewTitle;
}

void CRecordingHost::SetText(int nId, const std::string& strText)
{
    Control(nId).strText = strText;
    log.push_back("text " + std::to_string(nId) + " " + strText);
}

std::string CRecordingHost::GetText(int nId)
{
    return Control(nId).strText;
}

void CRecordingHost::Enable(int nId, bool bEnable)
{
    Control(nId).bEnabled = bEnable;
    log.push_back((bEnable ? "enable " : "disable ") + std::to_string(nId));
}

void CRecordingHost::Show(int nId, bool bShow)
{
    Control(nId).bVisible = bShow;
}

void CRecordingHost::SetTooltip(int nId, const std::string& strTip)
{
    Control(nId).strTooltip = strTip;
}

void CRecordingHost::SetFocus(int nId)
{
    nFocus = nId;
}

void CRecordingHost::SetLinkText(int nId, const std::string& strText)
{
    Control(nId).strText = strText;
    Control(nId).bLink = true;
}

void CRecordingHost::CheckRadioButton(int, int, int nCheck)
{
    // The range is ignored: one checked id is kept for all radio groups.
    nChecked = nCheck;
}

int CRecordingHost::GetCheckedRadioButton(int, int)
{
    return nChecked;
}

void CRecordingHost::MessageBox(const CMessage& message)
{
    messageBoxes.push_back(message);
    log.push_back("box " + message.strText);
    // onMessageBox runs after the box is recorded, so the test already finds it in messageBoxes
    // and log.
    if (onMessageBox)
        onMessageBox(message);
}

void CRecordingHost::PostMessage(unsigned nMessage)
{
    posted.push_back(nMessage);
}

int CRecordingHost::StartTimer(int nId, unsigned nPeriodMs)
{
    timers[nId] = nPeriodMs;
    // The id doubles as the timer handle; starting the same id again only replaces its period.
    return nId;
}

void CRecordingHost::StopTimer(int nId)
{
    timers.erase(nId);
}

void CRecordingHost::AppendSystemMenuSeparator()
{
    // Command 0 marks a separator and gets no entry in systemMenuEnabled.
    systemMenu.emplace_back(0, "");
}

void CRecordingHost::AppendSystemMenuItem(int nCommand, const std::string& strText)
{
    systemMenu.emplace_back(nCommand, strText);
    systemMenuEnabled[nCommand] = true;
}

void CRecordingHost::EnableSystemMenuItem(int nCommand, bool bEnable)
{
    systemMenuEnabled[nCommand] = bEnable;
}

void CRecordingHost::SetWaitCursor(bool bWait)
{
    // A counter rather than a flag, so nested calls balance: two shows and one hide leave 1.
    nWaitCursor += bWait ? 1 : -1;
}

void CRecordingHost::RepaintNow()
{
    ++nRepaints;
}

void CRecordingHost::PaintAndHandleOneMessage()
{
    ++nPumped;
    if (onPump)
        onPump();
}

void CRecordingHost::MoveWindow(int x, int y)
{
    // Only the origin moves; the width and height come from the current window rectangle.
    window = CRect{x, y, x + window.Width(), y + window.Height()};
}

CRect CRecordingHost::ControlRect(int nId)
{
    return Control(nId).rect;
}

void CRecordingHost::MoveControl(int nId, const CRect& rect)
{
    Control(nId).rect = rect;
}

int CRecordingHost::RunModal(int nTemplateId, IDialogLogic& dialog)
{
    modalRuns.push_back(nTemplateId);
    // The template lookup is dereferenced directly, so nTemplateId must name a known template.
    CRecordingHost inner(*FindDialogTemplate(nTemplateId));
    inner.screen = screen;
    inner.Open(dialog);
    if (onModal)
        onModal(inner, dialog);
    // If neither the dialog's initialisation nor onModal calls EndDialog, the result is 0.
    return inner.nEndResult;
}

void CRecordingHost::EndDialog(int nResult)
{
    // Only records the end; the host keeps accepting calls afterwards.
    bEnded = true;
    nEndResult = nResult;
}
