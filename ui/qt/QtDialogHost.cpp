// Qt: the dialog host on Qt Widgets: the window built from its template,
// the logic's calls, and the window's input turned into calls of the logic.
// The window (HostDialog) and the controls Qt has no match for
// (AutoRadioButton, GroupFrame, LinkField, OneLineLabel) have files of their own.
#include "ui/qt/QtDialogHost.h"

#include "platform/FileText.h"
#include "ui/ControlIds.h"
#include "ui/qt/AutoRadioButton.h"
#include "ui/qt/DialogFont.h"
#include "ui/qt/GroupFrame.h"
#include "ui/qt/HostDialog.h"
#include "ui/qt/InputHold.h"
#include "ui/qt/LinkField.h"
#include "ui/qt/OneLineLabel.h"
#include "ui/qt/WindowOnScreen.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace {

// Texts come from files written on Windows as well as from this program:
// valid UTF-8 as it is, anything else read as Windows-1252.
QString ToQt(const std::string& str)
{
    return QString::fromStdString(FileTextToUtf8(str));
}

// What a static without "no prefix" shows: "&&" is one '&', a lone '&'
// marks a mnemonic and is not drawn.
QString WithoutMnemonics(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// A Qt rectangle as the logic has them: left, top, right, bottom.
CRect ToCRect(const QRect& rect)
{
    return CRect{rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}

}  // namespace

CQtDialogHost::CQtDialogHost(const CDialogTemplate& dialogTemplate, IDialogLogic& logic, QWidget* pParent)
    : m_template(dialogTemplate), m_logic(logic)
{
    // The template's font is a Windows one. The desktop's own sans plays its
    // part, in the size and width whose base units come closest to those the
    // layout was drawn for, scaled to the screen's dpi, and small enough for
    // the whole window, its frame included, to fit the screen's free area.
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const double dDpi = pScreen ? pScreen->logicalDotsPerInchY() : TEMPLATE_DPI;
    const double dScale = dDpi / TEMPLATE_DPI * dialogTemplate.nPointSize / TEMPLATE_POINT_SIZE;
    QSize maxClient(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (pScreen)
        maxClient = pScreen->availableGeometry().marginsRemoved(ExpectedFrameMargins(*QApplication::style())).size();
    const CDialogFont chosen =
        ChooseDialogFont(QApplication::font(), dScale, dialogTemplate.cx, dialogTemplate.cy, maxClient);
    m_fontDialog = chosen.font;
    m_fontEmphasis = EmphasisFontFor(m_fontDialog);
    m_baseUnits = chosen.baseUnits;

    Qt::WindowFlags flags =
        Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // A window with a minimise box is a main window of its own, in the task bar.
    flags |= dialogTemplate.bMinimizeBox ? Qt::Window | Qt::WindowMinimizeButtonHint : Qt::Dialog;
    m_pDialog = std::make_unique<CHostDialog>(*this, pParent, flags);
    m_pDialog->setFont(m_fontDialog);
    m_pDialog->setWindowTitle(ToQt(dialogTemplate.strCaption));
    m_pDialog->setWindowIcon(QApplication::windowIcon());  // kept when minimised
    const CRect client = DialogUnitsToPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy);
    m_pDialog->setFixedSize(client.Width(), client.Height());

    m_pSystemMenu = new QMenu(m_pDialog.get());
    // Alt+Space opens it where the window manager leaves that key to the
    // window, Shift+F10 as a context menu key; as shortcuts they never reach
    // a focused button as a press. The Menu key comes as a context-menu
    // request from the keyboard.
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* pMenuKey = new QShortcut(keys, m_pDialog.get());
        QObject::connect(pMenuKey, &QShortcut::activated, m_pDialog.get(), [this] { PopUpSystemMenuFromKeyboard(); });
    }
    AddSystemMenuItem(SC_CLOSE, QStringLiteral("&Close"));

    // Radio buttons form groups from one that starts a group to the next
    // control that starts one, as the dialog manager groups them.
    size_t nGroup = 0;
    bool bInRadioGroup = false;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        if (control.nStyle & STYLE_GROUP)
            bInRadioGroup = false;
        if (control.kind == EControlKind::RadioButton && !bInRadioGroup) {
            m_radioGroups.emplace_back();
            nGroup = m_radioGroups.size() - 1;
            bInRadioGroup = true;
        }
        BuildControl(control, nGroup);
    }
    for (size_t i = 0; i < m_radioGroups.size(); ++i)
        UpdateRadioTabStops(i);
}

CQtDialogHost::~CQtDialogHost()
{
    // Nothing the window does while it is taken apart reaches the logic.
    m_bDestroyed = true;
    for (auto& [nId, pTimer] : m_timers)
        pTimer->stop();
    while (m_nWaitCursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_nWaitCursors;
    }
    m_timers.clear();
    m_pSystemMenu = nullptr;
    m_pDialog.reset();
}

CRect CQtDialogHost::DialogUnitsToPixels(int x, int y, int cx, int cy) const
{
    const int left = MulDiv(x, m_baseUnits.cx, 4);
    const int top = MulDiv(y, m_baseUnits.cy, 8);
    return CRect{left, top, left + MulDiv(cx, m_baseUnits.cx, 4), top + MulDiv(cy, m_baseUnits.cy, 8)};
}

void CQtDialogHost::BuildControl(const CControlTemplate& control, size_t nRadioGroup)
{
    QWidget* pParent = m_pDialog.get();
    const int nId = control.nId;
    QWidget* pWidget = nullptr;

    switch (control.kind) {
    case EControlKind::PushButton: {
        auto* pButton = new QPushButton(pParent);
        // Enter goes to the default button only, never to the focused one.
        pButton->setAutoDefault(false);
        pButton->setDefault((control.nStyle & STYLE_DEFAULT) != 0);
        QObject::connect(pButton, &QPushButton::clicked, pParent, [this, nId] { OnButtonClicked(nId); });
        pWidget = pButton;
        break;
    }
    case EControlKind::RadioButton: {
        auto* pRadio = new CAutoRadioButton(
            pParent, [this, nId] { OnRadioChosen(nId); }, [this, nId](int nStep) { OnRadioArrow(nId, nStep); });
        QObject::connect(pRadio, &QRadioButton::clicked, pParent, [this, nId] { OnButtonClicked(nId); });
        m_radioGroups[nRadioGroup].push_back(nId);
        pWidget = pRadio;
        break;
    }
    case EControlKind::GroupBox: {
        // A frame drawn under its controls, not their parent: they keep
        // their own rectangles, and the mouse goes through it.
        pWidget = new CGroupFrame(pParent);
        break;
    }
    case EControlKind::Static: {
        // Texts wrap in fields of several lines; a one-line field ends a
        // text too long for it in an ellipsis rather than hiding half a
        // second line.
        const bool bSeveralLines = (control.nStyle & STYLE_MULTILINE) != 0 || control.cy >= 16;
        QLabel* pLabel = bSeveralLines ? new QLabel(pParent) : new COneLineLabel(pParent);
        pLabel->setTextFormat(Qt::PlainText);
        const Qt::Alignment horizontal = (control.nStyle & STYLE_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
        const Qt::Alignment vertical = (control.nStyle & STYLE_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
        pLabel->setAlignment(horizontal | vertical);
        pLabel->setWordWrap(bSeveralLines);
        // A field of several lines lets the mouse through; a one-line field
        // takes it to show its tooltip, and is still background to a right
        // click.
        if (bSeveralLines)
            pLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        pWidget = pLabel;
        break;
    }
    case EControlKind::Icon: {
        auto* pLabel = new QLabel(pParent);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        pWidget = pLabel;
        break;
    }
    case EControlKind::Bitmap: {
        auto* pLabel = new QLabel(pParent);
        pLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        pWidget = pLabel;
        break;
    }
    case EControlKind::LinkField: {
        pWidget = new CLinkField(
            pParent, [this, nId](unsigned nMessage) { OnLinkMouse(nId, nMessage); }, [this, nId] { OnLinkFocus(nId); });
        break;
    }
    }

    const CRect rect = DialogUnitsToPixels(control.x, control.y, control.cx, control.cy);
    pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    if (control.kind == EControlKind::PushButton || control.kind == EControlKind::RadioButton)
        pWidget->setFocusPolicy((control.nStyle & STYLE_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (control.kind == EControlKind::GroupBox)
        pWidget->lower();
    if (control.kind == EControlKind::Icon) {
        const int nSide = std::min(rect.Width(), rect.Height());
        static_cast<QLabel*>(pWidget)->setPixmap(QApplication::windowIcon().pixmap(nSide, nSide));
    }

    if (nId < 0)
        pWidget->setObjectName(QStringLiteral("static"));
    else
        pWidget->setObjectName(QString::number(nId));
    CControl state;
    state.pTemplate = &control;
    state.pWidget = pWidget;
    state.strText = control.strText;
    state.nRadioGroup = nRadioGroup;
    ShowText(state);
    if (nId >= 0)
        m_controls[nId] = state;
    m_templateWidgets.push_back(pWidget);
}

CQtDialogHost::CControl* CQtDialogHost::Find(int nId)
{
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : &it->second;
}

void CQtDialogHost::ShowText(CControl& control)
{
    const QString text = ToQt(control.strText);
    switch (control.pTemplate->kind) {
    case EControlKind::PushButton:
    case EControlKind::RadioButton:
        static_cast<QAbstractButton*>(control.pWidget)->setText(text);
        break;
    case EControlKind::GroupBox:
        static_cast<CGroupFrame*>(control.pWidget)->SetTitle(text);
        break;
    case EControlKind::Static: {
        const QString shown = (control.pTemplate->nStyle & STYLE_NOPREFIX) ? text : WithoutMnemonics(text);
        if (auto* pOneLine = dynamic_cast<COneLineLabel*>(control.pWidget))
            pOneLine->SetFullText(shown);
        else
            static_cast<QLabel*>(control.pWidget)->setText(shown);
        break;
    }
    case EControlKind::LinkField:
        static_cast<QLabel*>(control.pWidget)->setText(text);
        break;
    case EControlKind::Icon:
    case EControlKind::Bitmap:
        break;
    }
    if (control.pTemplate->kind == EControlKind::RadioButton || control.pTemplate->kind == EControlKind::LinkField)
        FitWidthToText(control);
}

void CQtDialogHost::FitWidthToText(CControl& control)
{
    // The desktop's font runs wider than the one the layout was made for.
    // A port button ("COM100") or a link that would be clipped grows to the
    // right, inside the window, so all of its text shows; a rich edit would
    // have scrolled, a label cannot.
    const CControlTemplate& t = *control.pTemplate;
    const int nTemplateWidth = DialogUnitsToPixels(t.x, t.y, t.cx, t.cy).Width();
    const int nWidthForText = t.kind == EControlKind::RadioButton
        ? static_cast<const CAutoRadioButton*>(control.pWidget)->WidthForText()
        : static_cast<const CLinkField*>(control.pWidget)->WidthForText();
    const int nNeeded = std::min(nWidthForText, m_pDialog->width() - control.pWidget->x());
    control.pWidget->resize(std::max(nTemplateWidth, nNeeded), control.pWidget->height());
}

// ---- The logic's calls ----

template <class F>
void CQtDialogHost::CallLogic(F&& call)
{
    if (m_bDestroyed)
        return;  // the logic's window has ended
    ++m_nLogicDepth;
    call();
    --m_nLogicDepth;
    // The handler that let the window handle its messages has ended.
    if (m_nLogicDepth == 0)
        EndInputHold();
    ApplyLooks();
}

void CQtDialogHost::ApplyLooks()
{
    if (m_bDestroyed)
        return;
    for (auto& [nId, control] : m_controls) {
        if (control.pTemplate->kind != EControlKind::Static)
            continue;
        const CControlLook look = m_logic.OnCtlColor(nId);
        if (look == control.look)
            continue;
        control.look = look;
        if (look.bEmphasis) {
            control.pWidget->setFont(m_fontEmphasis);
            QPalette palette;
            palette.setColor(QPalette::WindowText,
                             QColor(static_cast<int>(look.crText & 0xFFu), static_cast<int>((look.crText >> 8) & 0xFFu),
                                    static_cast<int>((look.crText >> 16) & 0xFFu)));
            control.pWidget->setPalette(palette);
        } else {
            // Empty font and palette: the dialog's again.
            control.pWidget->setFont(QFont());
            control.pWidget->setPalette(QPalette());
        }
    }
}

int CQtDialogHost::Exec()
{
    m_bEnded = false;
    m_bDestroyed = false;
    CallLogic([&] { m_logic.OnInitDialog(*this); });
    if (!m_bEnded) {
        if (onOpened)
            QTimer::singleShot(0, m_pDialog.get(), [this] {
                if (onOpened && !m_bEnded)
                    onOpened();
            });
        const int nExecResult = m_pDialog->exec();
        if (!m_bEnded)
            m_nResult = nExecResult;
    }
    m_logic.OnDestroy();
    m_bDestroyed = true;
    for (auto& [nId, pTimer] : m_timers)
        pTimer->stop();
    return m_nResult;
}

void CQtDialogHost::SetWindowTitle(const std::string& strTitle)
{
    m_pDialog->setWindowTitle(ToQt(strTitle));
}

void CQtDialogHost::SetText(int nId, const std::string& strText)
{
    if (CControl* pControl = Find(nId)) {
        pControl->strText = strText;
        ShowText(*pControl);
        ApplyLooks();
    }
}

std::string CQtDialogHost::GetText(int nId)
{
    const CControl* pControl = Find(nId);
    return pControl ? pControl->strText : std::string();
}

void CQtDialogHost::Enable(int nId, bool bEnable)
{
    if (CControl* pControl = Find(nId)) {
        pControl->pWidget->setEnabled(bEnable);
        if (pControl->pTemplate->kind == EControlKind::RadioButton)
            UpdateRadioTabStops(pControl->nRadioGroup);
    }
}

void CQtDialogHost::Show(int nId, bool bShow)
{
    if (CControl* pControl = Find(nId)) {
        pControl->pWidget->setVisible(bShow);
        if (pControl->pTemplate->kind == EControlKind::RadioButton)
            UpdateRadioTabStops(pControl->nRadioGroup);
    }
}

void CQtDialogHost::SetTooltip(int nId, const std::string& strTip)
{
    if (CControl* pControl = Find(nId))
        pControl->pWidget->setToolTip(ToQt(strTip));
}

void CQtDialogHost::SetFocus(int nId)
{
    if (CControl* pControl = Find(nId))
        pControl->pWidget->setFocus(Qt::OtherFocusReason);
}

void CQtDialogHost::SetLinkText(int nId, const std::string& strText)
{
    CControl* pControl = Find(nId);
    if (!pControl || pControl->pTemplate->kind != EControlKind::LinkField)
        return;
    pControl->strText = strText;
    static_cast<CLinkField*>(pControl->pWidget)->MakeLink();
    ShowText(*pControl);
}

void CQtDialogHost::CheckRadioButton(int nFirst, int nLast, int nCheck)
{
    std::vector<size_t> groups;
    for (int nId = nFirst; nId <= nLast; ++nId) {
        CControl* pControl = Find(nId);
        if (!pControl || pControl->pTemplate->kind != EControlKind::RadioButton)
            continue;
        static_cast<QAbstractButton*>(pControl->pWidget)->setChecked(nId == nCheck);
        groups.push_back(pControl->nRadioGroup);
    }
    for (size_t nGroup : groups)
        UpdateRadioTabStops(nGroup);
}

int CQtDialogHost::GetCheckedRadioButton(int nFirst, int nLast)
{
    for (int nId = nFirst; nId <= nLast; ++nId) {
        const CControl* pControl = Find(nId);
        if (pControl && pControl->pTemplate->kind == EControlKind::RadioButton
            && static_cast<QAbstractButton*>(pControl->pWidget)->isChecked())
            return nId;
    }
    return 0;
}

void CQtDialogHost::MessageBox(const CMessage& message)
{
    // A box the logic opens takes the input again.
    EndInputHold();
    if (onMessageBox) {
        onMessageBox(message);
        return;
    }
    QMessageBox box(m_pDialog.get());
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQt(message.strText));
    box.setWindowTitle(ToQt(message.strCaption));
    switch (message.icon) {
    case EMessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case EMessageIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case EMessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // Some styles put an icon on each standard button; a message box's
    // buttons carry only their text.
    for (QAbstractButton* pButton : box.buttons())
        pButton->setIcon(QIcon());
    box.exec();
}

void CQtDialogHost::PostMessage(unsigned nMessage)
{
    m_pDialog->PostMessage(nMessage);
}

int CQtDialogHost::StartTimer(int nId, unsigned nPeriodMs)
{
    QTimer*& pTimer = m_timers[nId];
    if (!pTimer) {
        pTimer = new QTimer(m_pDialog.get());
        QObject::connect(pTimer, &QTimer::timeout, m_pDialog.get(),
                         [this, nId] { CallLogic([&] { m_logic.OnTimer(nId); }); });
    }
    pTimer->start(static_cast<int>(std::min(nPeriodMs, 0x7FFFFFFFu)));
    return nId != 0 ? nId : 1;
}

void CQtDialogHost::StopTimer(int nId)
{
    const auto it = m_timers.find(nId);
    if (it != m_timers.end())
        it->second->stop();
}

void CQtDialogHost::AppendSystemMenuSeparator()
{
    m_pSystemMenu->addSeparator();
}

void CQtDialogHost::AppendSystemMenuItem(int nCommand, const std::string& strText)
{
    // A menu shows "&&" as one '&', as the logic expects.
    AddSystemMenuItem(nCommand, ToQt(strText));
}

void CQtDialogHost::AddSystemMenuItem(int nCommand, const QString& text)
{
    QAction* pAction = m_pSystemMenu->addAction(text);
    pAction->setData(nCommand);
    QObject::connect(pAction, &QAction::triggered, m_pDialog.get(), [this, nCommand] { OnSystemCommand(nCommand); });
}

QList<QAction*> CQtDialogHost::SystemMenuItems(int nCommand) const
{
    QList<QAction*> items;
    for (QAction* pAction : m_pSystemMenu->actions())
        if (!pAction->isSeparator() && pAction->data().toInt() == nCommand)
            items.push_back(pAction);
    return items;
}

bool CQtDialogHost::IsSystemCommandGreyed(int nCommand) const
{
    const QList<QAction*> items = SystemMenuItems(nCommand);
    return std::any_of(items.begin(), items.end(), [](const QAction* pAction) { return !pAction->isEnabled(); });
}

void CQtDialogHost::EnableSystemMenuItem(int nCommand, bool bEnable)
{
    for (QAction* pAction : SystemMenuItems(nCommand))
        pAction->setEnabled(bEnable);
}

void CQtDialogHost::SetWaitCursor(bool bWait)
{
    if (bWait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_nWaitCursors;
    } else if (m_nWaitCursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_nWaitCursors;
    }
}

void CQtDialogHost::RepaintNow()
{
    ApplyLooks();
    m_pDialog->repaint();
}

void CQtDialogHost::PaintAndHandleOneMessage()
{
    ApplyLooks();
    // Whoever calls this is in the middle of a long operation (the
    // transfer) and only lets the window repaint and keep its timers: from
    // now until the operation's handler returns, no input is taken, so that
    // nothing opens a menu or a box whose nested loop would stall it.
    if (!m_pInputHold)
        m_pInputHold = std::make_unique<CInputHold>();
    // What changed has invalidated itself; as with a posted paint message,
    // only that is painted, not the whole window. A hidden or minimised
    // window queues no paint; the wake keeps the wait below from blocking.
    m_pDialog->PostWake();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void CQtDialogHost::EndInputHold()
{
    if (!m_pInputHold || m_bEndingInputHold)
        return;
    // Input that came during the operation and is still queued is dropped
    // too, not left for whatever takes the input next.
    m_bEndingInputHold = true;
    QCoreApplication::processEvents();
    m_bEndingInputHold = false;
    m_pInputHold.reset();
}

CSize CQtDialogHost::ScreenSize()
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!pScreen)
        return CSize{};
    return CSize{pScreen->size().width(), pScreen->size().height()};
}

CRect CQtDialogHost::WindowRect()
{
    return ToCRect(m_pDialog->frameGeometry());
}

void CQtDialogHost::MoveWindow(int x, int y)
{
    // The frame's top-left corner. The window manager puts the frame where
    // it is asked to, so the whole frame is kept inside the screen's free
    // area: its title bar and buttons stay within reach.
    m_pDialog->move(PlaceInside(QRect(QPoint(x, y), FrameSize()), AvailableArea()));
    m_bKeepInside = true;
}

QSize CQtDialogHost::FrameSize() const
{
    // Until the window manager has framed the window, the frame is what
    // the style expects of it.
    const QSize frame = m_pDialog->frameGeometry().size();
    if (frame != m_pDialog->size())
        return frame;
    return m_pDialog->size().grownBy(ExpectedFrameMargins(*m_pDialog->style()));
}

QRect CQtDialogHost::AvailableArea() const
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->availableGeometry() : QRect(m_pDialog->frameGeometry().topLeft(), FrameSize());
}

void CQtDialogHost::KeepFramedWindowInside()
{
    // Once, when the real frame is first known after the logic placed the
    // window; later the user may move it where they like.
    if (!m_bKeepInside || !m_pDialog->isVisible() || m_pDialog->frameGeometry().size() == m_pDialog->size())
        return;
    m_bKeepInside = false;
    const QRect frame = m_pDialog->frameGeometry();
    const QPoint inside = PlaceInside(frame, AvailableArea());
    if (inside != frame.topLeft())
        m_pDialog->move(inside);
}

CRect CQtDialogHost::ControlRect(int nId)
{
    const CControl* pControl = Find(nId);
    return pControl ? ToCRect(pControl->pWidget->geometry()) : CRect{};
}

void CQtDialogHost::MoveControl(int nId, const CRect& rect)
{
    if (CControl* pControl = Find(nId))
        pControl->pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

int CQtDialogHost::RunModal(int nTemplateId, IDialogLogic& dialog)
{
    EndInputHold();
    const CDialogTemplate* pTemplate = FindDialogTemplate(nTemplateId);
    if (!pTemplate)
        return -1;
    CQtDialogHost inner(*pTemplate, dialog, m_pDialog.get());
    inner.onMessageBox = onMessageBox;
    inner.m_onNestedOpened = m_onNestedOpened;
    if (m_onNestedOpened)
        inner.onOpened = [this, &inner] { m_onNestedOpened(inner); };
    return inner.Exec();
}

void CQtDialogHost::EndDialog(int nResult)
{
    m_bEnded = true;
    m_nResult = nResult;
    m_pDialog->done(nResult);
}

// ---- Input ----

void CQtDialogHost::OnButtonClicked(int nId)
{
    CallLogic([&] { m_logic.OnCommand(nId); });
}

void CQtDialogHost::OnRadioChosen(int nId)
{
    const CControl* pControl = Find(nId);
    if (!pControl)
        return;
    for (int nOther : m_radioGroups[pControl->nRadioGroup])
        if (nOther != nId)
            static_cast<QAbstractButton*>(Find(nOther)->pWidget)->setChecked(false);
    UpdateRadioTabStops(pControl->nRadioGroup);
}

void CQtDialogHost::OnRadioArrow(int nId, int nStep)
{
    const CControl* pControl = Find(nId);
    if (!pControl)
        return;
    const std::vector<int>& group = m_radioGroups[pControl->nRadioGroup];
    const auto nCount = static_cast<int>(group.size());
    const auto nAt = static_cast<int>(std::find(group.begin(), group.end(), nId) - group.begin());
    for (int k = 1; k < nCount; ++k) {
        QWidget* pNext = Find(group[static_cast<size_t>((nAt + nStep * k + nCount * k) % nCount)])->pWidget;
        if (pNext->isVisibleTo(m_pDialog.get()) && pNext->isEnabled()) {
            pNext->setFocus(Qt::TabFocusReason);
            static_cast<QAbstractButton*>(pNext)->click();  // moving the focus checks it
            return;
        }
    }
}

void CQtDialogHost::UpdateRadioTabStops(size_t nGroup)
{
    // Tab reaches a group at its checked button, else at its first
    // available one, as the dialog manager does.
    if (nGroup >= m_radioGroups.size())
        return;
    QWidget* pStop = nullptr;
    for (int nId : m_radioGroups[nGroup]) {
        QWidget* pWidget = Find(nId)->pWidget;
        const bool bAvailable = !pWidget->isHidden() && pWidget->isEnabled();
        if (bAvailable && static_cast<QAbstractButton*>(pWidget)->isChecked()) {
            pStop = pWidget;
            break;
        }
        if (bAvailable && !pStop)
            pStop = pWidget;
    }
    for (int nId : m_radioGroups[nGroup]) {
        QWidget* pWidget = Find(nId)->pWidget;
        pWidget->setFocusPolicy(pWidget == pStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool CQtDialogHost::IsCancelAvailable()
{
    // The cancel command needs its button enabled, when there is one.
    const CControl* pCancel = Find(IDCANCEL);
    return !pCancel || pCancel->pWidget->isEnabled();
}

void CQtDialogHost::OnCancelKey()
{
    if (IsCancelAvailable())
        CallLogic([&] { m_logic.OnCommand(IDCANCEL); });
}

void CQtDialogHost::OnEnterKey()
{
    for (auto& [nId, control] : m_controls) {
        if (control.pTemplate->kind == EControlKind::PushButton && (control.pTemplate->nStyle & STYLE_DEFAULT)) {
            auto* pButton = static_cast<QPushButton*>(control.pWidget);
            if (pButton->isVisibleTo(m_pDialog.get()) && pButton->isEnabled())
                pButton->click();
            return;
        }
    }
    CallLogic([&] { m_logic.OnCommand(IDOK); });
}

void CQtDialogHost::OnCloseRequest()
{
    // The close box is the system menu's Close: nothing while it is greyed.
    if (!IsSystemCommandGreyed(SC_CLOSE))
        OnCancelKey();
}

void CQtDialogHost::OnSystemCommand(int nCommand)
{
    if (IsSystemCommandGreyed(nCommand))
        return;
    if (nCommand == SC_CLOSE)
        OnCloseRequest();
    else
        CallLogic([&] { m_logic.OnSysCommand(nCommand); });
}

void CQtDialogHost::OnPosted(unsigned nMessage)
{
    CallLogic([&] { m_logic.OnMessage(nMessage); });
}

void CQtDialogHost::OnLinkMouse(int nId, unsigned nMouseMessage)
{
    const std::string strText = GetText(nId);
    CallLogic([&] { m_logic.OnLink(nId, nMouseMessage, strText); });
}

void CQtDialogHost::OnLinkFocus(int nId)
{
    CallLogic([&] { m_logic.OnControlFocus(nId); });
}

void CQtDialogHost::PopUpSystemMenu(const QPoint& globalPos)
{
    m_pSystemMenu->exec(globalPos);
}

void CQtDialogHost::PopUpSystemMenuFromKeyboard()
{
    // Where the system menu opens from its key: the window's top-left corner.
    PopUpSystemMenu(m_pDialog->mapToGlobal(QPoint(0, 0)));
}
