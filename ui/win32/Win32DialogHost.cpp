// Windows: the dialog host on the dialog manager: the window made from its
// template, the logic's calls, and the window's messages turned into calls
// of the logic.
#include "ui/win32/Win32DialogHost.h"

#include "ui/ControlIds.h"
#include "ui/win32/DialogTemplateBuilder.h"
#include "ui/win32/InputHold.h"
#include "ui/win32/NativeControls.h"
#include "ui/win32/WindowOnScreen.h"

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>

#include <algorithm>

// The interface's own names, not the character-set macros of <windows.h>.
#undef MessageBox
#undef PostMessage

namespace {

// Posted by the host to itself once the modal run is up.
constexpr UINT OPENED_MESSAGE = WM_APP + 0x100;

std::string WindowText(HWND hWnd)
{
    const int nLength = ::GetWindowTextLengthA(hWnd);
    std::string text(static_cast<size_t>(nLength) + 1, '\0');
    const int nCopied = ::GetWindowTextA(hWnd, text.data(), nLength + 1);
    text.resize(static_cast<size_t>(nCopied > 0 ? nCopied : 0));
    return text;
}

CRect ToCRect(const RECT& rect)
{
    return CRect{rect.left, rect.top, rect.right, rect.bottom};
}

UINT IconStyle(EMessageIcon icon)
{
    switch (icon) {
    case EMessageIcon::Exclamation:
        return MB_ICONEXCLAMATION;
    case EMessageIcon::Information:
        return MB_ICONINFORMATION;
    case EMessageIcon::None:
        break;
    }
    return 0;
}

// Gives all of a rich edit's text the link effect, so that it reports the
// mouse on it through EN_LINK.
void MakeLink(HWND hEdit)
{
    ::SendMessageA(hEdit, EM_SETSEL, 0, -1);
    const LRESULT nMask = ::SendMessageA(hEdit, EM_GETEVENTMASK, 0, 0);
    ::SendMessageA(hEdit, EM_SETEVENTMASK, 0, nMask | ENM_LINK);
    CHARFORMAT2A format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_LINK;
    format.dwEffects = CFE_LINK;
    ::SendMessageA(hEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// A link too long for its field grows to the right, inside the window, so
// that all of it shows; the maker's addresses are longer than the template's
// fields were drawn for.
void FitWidthToText(HWND hDlg, HWND hEdit, HFONT hFont, const std::string& strText)
{
    // Measured in the font the dialog manager gave the control.
    const HDC hDc = ::GetDC(hEdit);
    const HGDIOBJ hOld = ::SelectObject(hDc, hFont);
    SIZE text{};
    ::GetTextExtentPoint32A(hDc, strText.c_str(), static_cast<int>(strText.size()), &text);
    ::SelectObject(hDc, hOld);
    ::ReleaseDC(hEdit, hDc);
    RECT field{};
    RECT client{};
    ::GetWindowRect(hEdit, &field);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&field), 2);
    ::GetClientRect(hDlg, &client);
    // The rich edit's own margins and caret beside the text.
    const LONG nNeeded = text.cx + 2 * ::GetSystemMetrics(SM_CXEDGE) + 4;
    const LONG nWidth = std::max(field.right - field.left, std::min(nNeeded, client.right - field.left));
    ::MoveWindow(hEdit, field.left, field.top, nWidth, field.bottom - field.top, TRUE);
}

std::string TextRange(HWND hEdit, const CHARRANGE& range)
{
    if (range.cpMax <= range.cpMin)
        return std::string();
    std::string text(static_cast<size_t>(range.cpMax - range.cpMin) + 1, '\0');
    TEXTRANGEA request{range, text.data()};
    const LRESULT nCopied = ::SendMessageA(hEdit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&request));
    text.resize(static_cast<size_t>(nCopied > 0 ? nCopied : 0));
    return text;
}

}  // namespace

CWin32DialogHost::CWin32DialogHost(const CDialogTemplate& dialogTemplate, IDialogLogic& logic, HWND__* hParent)
    : m_template(dialogTemplate), m_logic(logic), m_hParent(hParent)
{
}

CWin32DialogHost::~CWin32DialogHost()
{
    if (m_hEmphasisFont)
        ::DeleteObject(m_hEmphasisFont);
}

int CWin32DialogHost::Exec()
{
    const std::vector<uint16_t> words = BuildDialogTemplate(m_template);
    m_bDestroyed = false;
    const INT_PTR nResult =
        ::DialogBoxIndirectParamA(::GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                  m_hParent, &CWin32DialogHost::DialogProc, reinterpret_cast<LPARAM>(this));
    m_hDlg = nullptr;
    m_hTooltip = nullptr;
    return static_cast<int>(nResult);
}

intptr_t __stdcall CWin32DialogHost::DialogProc(HWND__* hDlg, unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    if (nMessage == WM_INITDIALOG) {
        ::SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
        reinterpret_cast<CWin32DialogHost*>(lParam)->m_hDlg = hDlg;
    }
    auto* pHost = reinterpret_cast<CWin32DialogHost*>(::GetWindowLongPtrA(hDlg, DWLP_USER));
    return pHost ? pHost->OnWindowMessage(nMessage, wParam, lParam) : FALSE;
}

intptr_t CWin32DialogHost::OnWindowMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    switch (nMessage) {
    case WM_INITDIALOG: {
        OnInitDialog();
        // The logic's answer: true lets the dialog manager give the focus
        // to the first tab stop.
        return TRUE;
    }
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
        if (pHeader->code != EN_LINK)
            return FALSE;
        return OnLinkNotify(static_cast<int>(pHeader->idFrom), pHeader);
    }
    case WM_TIMER:
        if (!m_timers.contains(static_cast<int>(wParam)))
            return FALSE;
        CallLogic([&] { m_logic.OnTimer(static_cast<int>(wParam)); });
        return TRUE;
    case WM_SYSCOMMAND:
        return OnSystemCommand(static_cast<unsigned>(wParam & 0xFFF0u), wParam) ? TRUE : FALSE;
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(wParam, lParam);
    case WM_SETCURSOR:
        if (m_nWaitCursors == 0)
            return FALSE;
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        ::SetWindowLongPtrA(m_hDlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_CONTEXTMENU:
        OnContextMenu(reinterpret_cast<HWND>(wParam), lParam);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case OPENED_MESSAGE:
        if (onOpened && !m_bDestroyed)
            onOpened();
        return TRUE;
    default:
        if (m_postedMessages.contains(nMessage)) {
            CallLogic([&] { m_logic.OnMessage(nMessage); });
            return TRUE;
        }
        return FALSE;
    }
}

void CWin32DialogHost::OnInitDialog()
{
    // The emphasis is the dialog's own font in bold.
    m_hDialogFont = reinterpret_cast<HFONT>(::SendMessageA(m_hDlg, WM_GETFONT, 0, 0));
    LOGFONTA font{};
    if (m_hDialogFont && ::GetObjectA(m_hDialogFont, sizeof font, &font) != 0) {
        font.lfWeight = FW_BOLD;
        m_hEmphasisFont = ::CreateFontIndirectA(&font);
    }
    for (const CControlTemplate& control : m_template.controls) {
        HWND hControl = control.nId >= 0 ? ::GetDlgItem(m_hDlg, control.nId) : nullptr;
        if (control.nId >= 0)
            m_controls[control.nId] = CControl{&control, hControl, {}};
        if (control.kind == EControlKind::LinkField && hControl)
            ::SendMessageA(hControl, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_3DFACE)));
    }
    SetWindowIcons();
    CallLogic([&] { m_logic.OnInitDialog(*this); });
    if (onOpened)
        ::PostMessageA(m_hDlg, OPENED_MESSAGE, 0, 0);
}

void CWin32DialogHost::SetWindowIcons()
{
    // The program's icon, in the caption and on the about window; a program
    // without one (the tests) shows the system's.
    const HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
    const auto hBig =
        static_cast<HICON>(::LoadImageA(hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), LR_SHARED));
    const auto hSmall =
        static_cast<HICON>(::LoadImageA(hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!hBig)
        return;
    ::SendMessageA(m_hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hBig));
    ::SendMessageA(m_hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hSmall ? hSmall : hBig));
    // The template's icon controls: they have no id, so walk the children.
    for (HWND hChild = ::GetWindow(m_hDlg, GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT))
        if ((::GetWindowLongA(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            ::SendMessageA(hChild, STM_SETICON, reinterpret_cast<WPARAM>(hBig), 0);
}

CWin32DialogHost::CControl* CWin32DialogHost::Find(int nId)
{
    const auto it = m_controls.find(nId);
    return it == m_controls.end() || !it->second.hWnd ? nullptr : &it->second;
}

// ---- Calls into the logic ----

template <class F>
void CWin32DialogHost::CallLogic(F&& call)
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

void CWin32DialogHost::ApplyLooks()
{
    // The colours are asked for at each paint; a static whose look the
    // logic's state has changed is painted again.
    if (m_bDestroyed || !m_hDlg)
        return;
    for (auto& [nId, control] : m_controls) {
        if (control.pTemplate->kind != EControlKind::Static || !control.hWnd)
            continue;
        const CControlLook look = m_logic.OnCtlColor(nId);
        if (look == control.look)
            continue;
        control.look = look;
        // The static draws with its own font, which the dialog manager's
        // static selects whatever the colour answer selected before it.
        const HFONT hFont = look.bEmphasis && m_hEmphasisFont ? m_hEmphasisFont : m_hDialogFont;
        ::SendMessageA(control.hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), TRUE);
        ::InvalidateRect(control.hWnd, nullptr, TRUE);
    }
}

void CWin32DialogHost::EndInputHold()
{
    if (!m_bHoldingInput)
        return;
    m_bHoldingInput = false;
    DropQueuedInput();
}

// ---- The window's messages ----

bool CWin32DialogHost::IsCancelAvailable()
{
    // The cancel command needs its button enabled, when there is one: the
    // Esc key and the close box reach it even while the button is greyed.
    const CControl* pCancel = Find(IDCANCEL);
    return !pCancel || ::IsWindowEnabled(pCancel->hWnd);
}

void CWin32DialogHost::OnCommand(int nId, unsigned nCode, HWND__* hFrom)
{
    const CControl* pControl = Find(nId);
    if (pControl && pControl->pTemplate->kind == EControlKind::LinkField) {
        if (nCode == EN_SETFOCUS)
            CallLogic([&] { m_logic.OnControlFocus(nId); });
        return;
    }
    if (nCode != BN_CLICKED)
        return;
    // The Esc key, the close box and Enter without a default button come
    // without a control or from one the template may lack.
    if (nId == IDCANCEL && !IsCancelAvailable())
        return;
    const bool bButton = pControl
        && (pControl->pTemplate->kind == EControlKind::PushButton
            || pControl->pTemplate->kind == EControlKind::RadioButton);
    if (bButton || hFrom == nullptr || nId == IDOK || nId == IDCANCEL)
        CallLogic([&] { m_logic.OnCommand(nId); });
}

bool CWin32DialogHost::IsSystemCommandGreyed(unsigned nCommand)
{
    const HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE);
    return hMenu && (::GetMenuState(hMenu, nCommand, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

bool CWin32DialogHost::OnSystemCommand(unsigned nCommand, uintptr_t wParam)
{
    // True when handled here: the default handling must not run.
    if (m_bHoldingInput)
        return true;  // nothing may open a menu or move the window while the pages go
    if (m_menuCommands.contains(nCommand)) {
        if (!IsSystemCommandGreyed(nCommand))
            CallLogic([&] { m_logic.OnSysCommand(static_cast<int>(wParam)); });
        return true;
    }
    // Alt+F4 comes as Close even while the item is greyed.
    return nCommand == SC_CLOSE && IsSystemCommandGreyed(SC_CLOSE);
}

intptr_t CWin32DialogHost::OnLinkNotify(int nId, const void* pLink)
{
    const auto& link = *static_cast<const ENLINK*>(pLink);
    const CControl* pControl = Find(nId);
    if (pControl && pControl->pTemplate->kind == EControlKind::LinkField) {
        const std::string strText = TextRange(link.nmhdr.hwndFrom, link.chrg);
        CallLogic([&] { m_logic.OnLink(nId, link.msg, strText); });
    }
    if (m_hDlg)
        ::SetWindowLongPtrA(m_hDlg, DWLP_MSGRESULT, 0);
    return TRUE;
}

intptr_t CWin32DialogHost::OnCtlColorStatic(uintptr_t wParam, intptr_t lParam)
{
    const auto hDc = reinterpret_cast<HDC>(wParam);
    const auto hControl = reinterpret_cast<HWND>(lParam);
    // The default colours and brush first; the brush returned is always it.
    const LRESULT hBrush = ::DefWindowProcA(m_hDlg, WM_CTLCOLORSTATIC, wParam, lParam);
    const int nId = ::GetDlgCtrlID(hControl);
    const CControl* pControl = Find(nId);
    if (m_bDestroyed || !pControl || pControl->pTemplate->kind != EControlKind::Static)
        return hBrush;
    const CControlLook look = m_logic.OnCtlColor(nId);
    if (look.bEmphasis) {
        if (m_hEmphasisFont)
            ::SelectObject(hDc, m_hEmphasisFont);
        ::SetTextColor(hDc, look.crText);
        ::SetBkMode(hDc, TRANSPARENT);
    }
    return hBrush;
}

void CWin32DialogHost::OnContextMenu(HWND__* hFrom, intptr_t lParam)
{
    // The system menu as the window's context menu: a right click on the
    // background (statics and frames let the mouse through), Shift+F10 or
    // the Menu key. A button keeps its own right click.
    if (m_bHoldingInput || hFrom != m_hDlg)
        return;
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) {
        RECT window{};
        ::GetWindowRect(m_hDlg, &window);
        at = POINT{window.left, window.top};
    }
    const HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE);
    if (!hMenu)
        return;
    const UINT nCommand =
        static_cast<UINT>(::TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hDlg, nullptr));
    if (nCommand != 0)
        ::SendMessageA(m_hDlg, WM_SYSCOMMAND, nCommand, 0);
}

void CWin32DialogHost::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_logic.OnDestroy();
    m_bDestroyed = true;
    for (int nId : m_timers)
        ::KillTimer(m_hDlg, static_cast<UINT_PTR>(nId));
    m_timers.clear();
    while (m_nWaitCursors > 0)
        SetWaitCursor(false);
}

// ---- The logic's calls ----

void CWin32DialogHost::SetWindowTitle(const std::string& strTitle)
{
    ::SetWindowTextA(m_hDlg, strTitle.c_str());
}

void CWin32DialogHost::SetText(int nId, const std::string& strText)
{
    if (CControl* pControl = Find(nId)) {
        ::SetWindowTextA(pControl->hWnd, strText.c_str());
        ApplyLooks();
    }
}

std::string CWin32DialogHost::GetText(int nId)
{
    const CControl* pControl = Find(nId);
    return pControl ? WindowText(pControl->hWnd) : std::string();
}

void CWin32DialogHost::Enable(int nId, bool bEnable)
{
    const CControl* pControl = Find(nId);
    if (!pControl)
        return;
    // A control that loses its input keeps no focus: it goes on to the
    // next tab stop, where the keyboard can still reach the window.
    if (!bEnable && ::GetFocus() == pControl->hWnd)
        ::SendMessageA(m_hDlg, WM_NEXTDLGCTL, 0, FALSE);
    ::EnableWindow(pControl->hWnd, bEnable ? TRUE : FALSE);
}

void CWin32DialogHost::Show(int nId, bool bShow)
{
    if (const CControl* pControl = Find(nId))
        ::ShowWindow(pControl->hWnd, bShow ? SW_SHOW : SW_HIDE);
}

void CWin32DialogHost::SetTooltip(int nId, const std::string& strTip)
{
    const CControl* pControl = Find(nId);
    if (!pControl)
        return;
    if (!m_hTooltip) {
        m_hTooltip = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hDlg, nullptr,
                                       ::GetModuleHandleA(nullptr), nullptr);
        if (!m_hTooltip)
            return;
    }
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hDlg;
    tool.uId = reinterpret_cast<UINT_PTR>(pControl->hWnd);
    tool.lpszText = const_cast<char*>(strTip.c_str());
    // The first tip of a control adds it; later ones replace the text.
    TTTOOLINFOA known = tool;
    known.lpszText = nullptr;
    if (::SendMessageA(m_hTooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&known)))
        ::SendMessageA(m_hTooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
    else
        ::SendMessageA(m_hTooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void CWin32DialogHost::SetFocus(int nId)
{
    // The dialog manager's own move, which also keeps the default button right.
    if (const CControl* pControl = Find(nId))
        ::SendMessageA(m_hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pControl->hWnd), TRUE);
}

void CWin32DialogHost::SetLinkText(int nId, const std::string& strText)
{
    const CControl* pControl = Find(nId);
    if (!pControl || pControl->pTemplate->kind != EControlKind::LinkField)
        return;
    ::SetWindowTextA(pControl->hWnd, strText.c_str());
    FitWidthToText(m_hDlg, pControl->hWnd, m_hDialogFont, strText);
    MakeLink(pControl->hWnd);
    // Selected to take the link, the text is shown from its start again.
    ::SendMessageA(pControl->hWnd, EM_SETSEL, 0, 0);
}

void CWin32DialogHost::CheckRadioButton(int nFirst, int nLast, int nCheck)
{
    ::CheckRadioButton(m_hDlg, nFirst, nLast, nCheck);
}

int CWin32DialogHost::GetCheckedRadioButton(int nFirst, int nLast)
{
    for (int nId = nFirst; nId <= nLast; ++nId)
        if (::IsDlgButtonChecked(m_hDlg, nId) == BST_CHECKED)
            return nId;
    return 0;
}

void CWin32DialogHost::MessageBox(const CMessage& message)
{
    // A box the logic opens takes the input again.
    EndInputHold();
    ::MessageBoxA(m_hDlg, message.strText.c_str(), message.strCaption.c_str(), MB_OK | IconStyle(message.icon));
}

void CWin32DialogHost::PostMessage(unsigned nMessage)
{
    m_postedMessages.insert(nMessage);
    ::PostMessageA(m_hDlg, nMessage, 0, 0);
}

int CWin32DialogHost::StartTimer(int nId, unsigned nPeriodMs)
{
    const UINT_PTR nTimer = ::SetTimer(m_hDlg, static_cast<UINT_PTR>(nId), nPeriodMs, nullptr);
    if (nTimer == 0)
        return 0;
    m_timers.insert(nId);
    return static_cast<int>(nTimer);
}

void CWin32DialogHost::StopTimer(int nId)
{
    if (m_timers.erase(nId) != 0)
        ::KillTimer(m_hDlg, static_cast<UINT_PTR>(nId));
}

bool CWin32DialogHost::HasSystemMenu()
{
    return ::GetSystemMenu(m_hDlg, FALSE) != nullptr;
}

void CWin32DialogHost::AppendSystemMenuSeparator()
{
    if (const HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE))
        ::AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
}

void CWin32DialogHost::AppendSystemMenuItem(int nCommand, const std::string& strText)
{
    if (const HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE)) {
        ::AppendMenuA(hMenu, MF_STRING, static_cast<UINT_PTR>(nCommand), strText.c_str());
        m_menuCommands.insert(static_cast<unsigned>(nCommand));
    }
}

void CWin32DialogHost::EnableSystemMenuItem(int nCommand, bool bEnable)
{
    if (const HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE))
        ::EnableMenuItem(hMenu, static_cast<UINT>(nCommand), MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
}

void CWin32DialogHost::SetWaitCursor(bool bWait)
{
    if (bWait)
        ++m_nWaitCursors;
    else if (m_nWaitCursors > 0)
        --m_nWaitCursors;
    else
        return;
    ::SetCursor(::LoadCursorA(nullptr, m_nWaitCursors > 0 ? IDC_WAIT : IDC_ARROW));
}

void CWin32DialogHost::RepaintNow()
{
    ApplyLooks();
    ::RedrawWindow(m_hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CWin32DialogHost::PaintAndHandleOneMessage()
{
    ApplyLooks();
    // The caller is in the middle of a long operation (the transfer): from
    // now until its handler returns no input is taken, so that nothing opens
    // a menu or moves the window by its frame in a nested loop of its own.
    m_bHoldingInput = true;
    // The posted paint request makes sure that one message is there to take.
    ::PostMessageA(m_hDlg, WM_PAINT, 0, 0);
    MSG msg;
    for (;;) {
        if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (IsHeldInput(msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
        return;
    }
}

CSize CWin32DialogHost::ScreenSize()
{
    return CSize{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

CRect CWin32DialogHost::WindowRect()
{
    RECT rect{};
    ::GetWindowRect(m_hDlg, &rect);
    return ToCRect(rect);
}

void CWin32DialogHost::MoveWindow(int x, int y)
{
    // The frame's top-left corner, the whole frame kept inside the work
    // area of the window's screen: its title bar and buttons stay in reach.
    const CRect window = WindowRect();
    CRect frame{x, y, x + window.Width(), y + window.Height()};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoA(::MonitorFromWindow(m_hDlg, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const CPoint inside = PlaceInside(frame, ToCRect(monitor.rcWork));
        frame = CRect{inside.x, inside.y, inside.x + window.Width(), inside.y + window.Height()};
    }
    ::SetWindowPos(m_hDlg, nullptr, frame.left, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CRect CWin32DialogHost::ControlRect(int nId)
{
    const CControl* pControl = Find(nId);
    if (!pControl)
        return CRect{};
    RECT rect{};
    ::GetWindowRect(pControl->hWnd, &rect);
    ::MapWindowPoints(nullptr, m_hDlg, reinterpret_cast<POINT*>(&rect), 2);
    return ToCRect(rect);
}

void CWin32DialogHost::MoveControl(int nId, const CRect& rect)
{
    if (const CControl* pControl = Find(nId))
        ::MoveWindow(pControl->hWnd, rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

int CWin32DialogHost::RunModal(int nTemplateId, IDialogLogic& dialog)
{
    EndInputHold();
    const CDialogTemplate* pTemplate = FindDialogTemplate(nTemplateId);
    if (!pTemplate)
        return -1;
    CWin32DialogHost inner(*pTemplate, dialog, m_hDlg);
    inner.onNestedOpened = onNestedOpened;
    if (onNestedOpened)
        inner.onOpened = [this, &inner] { onNestedOpened(inner); };
    return inner.Exec();
}

void CWin32DialogHost::EndDialog(int nResult)
{
    ::EndDialog(m_hDlg, nResult);
}
