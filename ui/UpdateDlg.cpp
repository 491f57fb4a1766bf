/*
 * Drives the main firmware update window: it offers the installed serial ports as radio buttons,
 * then runs an update from Begin Update to the final message box. StartUpdate checks the firmware
 * size, opens the chosen port through the test program handoff, sends the wake and Z commands,
 * builds the page image and arms the wait. The 500 ms timer then blinks the reset prompt and polls
 * for the boot loader. An answer posts UM_RUN_TRANSFER, whose handler sends every page within one
 * call while CWindowNotices lets one queued message through per page. m_bWaitingForDevice and
 * m_bDeviceAnswered are shared by the timer, the control colours and Begin Update, which cancels
 * while armed.
 */
#include "ui/UpdateDlg.h"

#include "image/DescriptionFile.h"
#include "image/FirmwareFile.h"
#include "image/PageImage.h"
#include "platform/Product.h"
#include "serial/PortName.h"
#include "ui/AboutDlg.h"
#include "ui/WindowPlacement.h"
#include "update/DeviceCommands.h"
#include "update/Outcome.h"
#include "update/UpdateSteps.h"

#include <cstdio>

namespace {

// Shows the wait cursor for the life of the object.
class CWaitCursor {
public:
    // The destructor clears the wait cursor on every way out of the enclosing scope, early returns
    // included. Copying is deleted so that one scope has only one object clearing it.
    explicit CWaitCursor(IDialogHost& host) : m_host(host) { m_host.SetWaitCursor(true); }
    ~CWaitCursor() { m_host.SetWaitCursor(false); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    IDialogHost& m_host;
};

// Every line but the last ends in a newline, so OnInitDialog can join them straight into one text.
const char* const INSTRUCTIONS[] = {
    "- If you have not installed the USB drivers on this PC, do the installation before proceeding.\n",
    "- Connect the Orvendale Base to a USB port on this PC.\n",
    "- Press the \"Refresh Serial Ports\" button and select the appropriate serial port (only installed ports are "
    "displayed).\n",
    "- Press the \"Begin Update\" button.\n",
    "- Monitor the Firmware Update Status information.\n",
    "- A message box will indicate the success of the update.",
};

// Menus show "&&" as one "&"; a lone " & " must not become a mnemonic.
std::string DoubleLoneAmpersands(std::string text)
{
    // Each match is replaced and the search resumes 4 characters on, past the inserted " && ", so
    // "A & B" becomes "A && B". An "&&" that is already doubled never matches " & " and stays as
    // it is.
    for (size_t pos = 0; (pos = text.find(" & ", pos)) != std::string::npos; pos += 4)
        text.replace(pos, 3, " && ");
    return text;
}

std::string Formatted(const char* pszFormat, int a, int b)
{
    char text[128];
    // snprintf truncates at 127 characters and always terminates the buffer.
    std::snprintf(text, sizeof text, pszFormat, a, b);
    return text;
}

// Shows the dialogue's progress in the status lines and lets the window
// repaint while the pages go.
class CWindowNotices : public IBootLoaderNotices {
public:
    explicit CWindowNotices(IDialogHost& host) : m_host(host) {}

    void OnVersion(const std::string& strVersion) override
    {
        m_host.SetText(IDC_BOOTLOADER_VERSION, "Boot loader version  =  " + strVersion);
        m_host.SetText(IDC_STEP, "");
    }

    void OnPage(int nIndex, int nCount) override
    {
        // nIndex counts from zero and is shown from one, so page 0 of 40 reads "page 1 of 40".
        m_host.SetText(IDC_PROGRESS, Formatted("Sending firmware page  %d  of  %d", nIndex + 1, nCount));
        // A full repaint runs on pages 0, 4, 8 and so on. Handling one message on every page lets
        // queued messages through during the transfer, while user input is dropped under the
        // host's contract.
        if (nIndex % 4 == 0)
            m_host.RepaintNow();
        m_host.PaintAndHandleOneMessage();
    }

private:
    IDialogHost& m_host;
};

}  // namespace

CLTSM_UpdateDlg::CLTSM_UpdateDlg(CUpdateDlgServices services, std::unique_ptr<ISerialDevice> serialDevice,
                                 int nPortPreset, std::string strAppName)
    : m_services(services), m_serial(std::move(serialDevice), services.ports),
      m_handoff(services.handoffBus, services.clock), m_nPortPreset(nPortPreset), m_strAppName(std::move(strAppName))
{
    // -1 marks a button with no port, so before the first scan no button maps to a port.
    m_nPortNumber.fill(-1);
}

bool CLTSM_UpdateDlg::OnInitDialog(IDialogHost& host)
{
    // Every other method reaches the window through m_pHost, so none may run before this.
    m_pHost = &host;
    host.SetWindowTitle(std::string(DEVICE_NAME) + " Firmware Update");
    if (host.HasSystemMenu()) {
        host.AppendSystemMenuSeparator();
        // OnSysCommand masks off the low bits of the command before matching this id.
        host.AppendSystemMenuItem(
            IDM_ABOUTBOX,
            DoubleLoneAmpersands(std::string("About ") + DEVICE_NAME + " Update && Contact Information..."));
    }
    PlaceCentredHigh(host);

    // The instructions take the room of the logo area, which never shows.
    const CRect logo = host.ControlRect(IDC_LOGO_INFO);
    CRect instructions = host.ControlRect(IDC_INSTRUCTIONS);
    // Only the top moves, so the field keeps its bottom and grows upward to where the hidden logo
    // info began.
    instructions.top = logo.top;
    host.MoveControl(IDC_INSTRUCTIONS, instructions);
    host.Show(IDC_LOGO, false);
    host.Show(IDC_LOGO_INFO, false);

    std::string strInstructions;
    for (const char* pszLine : INSTRUCTIONS)
        strInstructions += pszLine;
    host.SetText(IDC_INSTRUCTIONS, strInstructions);
    // OnTimer blinks this text in IDC_RESULT while the update waits for the device.
    m_strResetPrompt = RESET_PROMPT;

    // Must run before RefreshSerialPorts, which enables Begin Update only when a firmware file
    // name is known.
    LoadDescriptionFile();
    host.SetText(IDC_USE_WITH, "Use for updating the Orvendale Base firmware in Bases containing a ATZB Radio Module.");
    host.SetText(IDC_BOOTLOADER_VERSION, "");
    host.SetText(IDC_PROGRESS, "");
    host.SetText(IDC_RESULT, "");
    host.Show(IDC_DETAILED_INSTRUCTIONS, false);
    host.SetText(IDC_STEP, "");

    RefreshSerialPorts();
    // Cleared before the timer starts, so its ticks return at once until an update is armed.
    m_bWaitingForDevice = false;
    m_bDeviceAnswered = false;
    // Kept so that OnDestroy stops the timer only if StartTimer returned nonzero.
    m_nTimer = host.StartTimer(UPDATE_TIMER_ID, UPDATE_TIMER_MS);
    return true;
}

void CLTSM_UpdateDlg::OnCommand(int nId)
{
    switch (nId) {
    case IDCANCEL:
        OnDone();
        break;
    case IDC_BEGIN_UPDATE:
        OnBeginUpdate();
        break;
    case IDC_REFRESH_PORTS:
        RefreshSerialPorts();
        break;
    case IDC_CONTACT:
        ShowAboutDialog();
        break;
    default:
        break;  // Enter (IDOK) never closes the window
    }
}

void CLTSM_UpdateDlg::OnMessage(unsigned nMessage)
{
    // UM_BEGIN_UPDATE goes through OnBeginUpdate, which cancels when an update is armed.
    if (nMessage == UM_RUN_TRANSFER)
        OnRunTransfer();
    else if (nMessage == UM_BEGIN_UPDATE)
        OnBeginUpdate();
}

void CLTSM_UpdateDlg::OnSysCommand(int nCommand)
{
    // The low four bits are masked off before comparing.
    if ((nCommand & 0xFFF0) == IDM_ABOUTBOX)
        ShowAboutDialog();
}

void CLTSM_UpdateDlg::ShowAboutDialog()
{
    CAboutDlg about(m_services.shell);
    m_pHost->RunModal(IDD_ABOUTBOX, about);
}

CControlLook CLTSM_UpdateDlg::OnCtlColor(int nId)
{
    // The use note is always bold red. The result line is red only while armed, when it carries
    // the blinking prompt. IDC_STEP takes m_crStepColour, which is 0, black, until the first Begin
    // Update sets it to green.
    if (nId == IDC_USE_WITH || (nId == IDC_RESULT && m_bWaitingForDevice))
        return CControlLook{true, RGB(192, 0, 0)};
    if (nId == IDC_STEP)
        return CControlLook{true, m_crStepColour};
    return {};
}

void CLTSM_UpdateDlg::OnDone()
{
    // The port is closed and the test program's port resumed before the dialog ends. Done is
    // disabled throughout the wait and the transfer.
    m_serial.Close();
    ResumeTestProgramPort();
    m_pHost->EndDialog(IDCANCEL);
}

void CLTSM_UpdateDlg::OnDestroy()
{
    if (m_nTimer != 0)
        m_pHost->StopTimer(UPDATE_TIMER_ID);
    m_serial.Close();
}

// ---- Firmware description and file ----

void CLTSM_UpdateDlg::LoadDescriptionFile()
{
    // The description's messages are shown in order, each as its own modal box, before any field
    // is set.
    const CFirmwareDescription desc = ::LoadDescriptionFile(m_services.files, m_strProgramDir);
    for (const CMessage& message : desc.messages)
        m_pHost->MessageBox(message);
    // Without a file line, the field keeps its template text.
    if (desc.firmwareFileLine)
        m_pHost->SetText(IDC_FIRMWARE_FILE, *desc.firmwareFileLine);
    m_strFirmwareVersion = desc.strFirmwareVersion;
    m_strFirmwareFile = desc.strFirmwareFile;
    m_pHost->SetText(IDC_FIRMWARE_VERSION, desc.firmwareVersionLine);
    // This step only ever disables Begin Update.
    if (!desc.bUpdateEnabled)
        m_pHost->Enable(IDC_BEGIN_UPDATE, false);
}

bool CLTSM_UpdateDlg::CheckFirmwareFile()
{
    const CFirmwareCheck check = ::CheckFirmwareFile(m_services.files, m_strProgramDir, m_strFirmwareFile);
    // A failed check shows its message and disables Begin Update. The file line is set in every
    // case.
    if (check.message) {
        m_pHost->MessageBox(*check.message);
        m_pHost->Enable(IDC_BEGIN_UPDATE, false);
    }
    m_pHost->SetText(IDC_FIRMWARE_FILE, check.strFileLine);
    return check.bOpened;
}

// ---- Ports ----

void CLTSM_UpdateDlg::ScanSerialPorts()
{
    // Both tables are reset so that ports removed since the last scan disappear.
    m_nPortPresent.fill(0);
    m_nPortNumber.fill(-1);
    std::array<std::string, MAX_COM_PORT> devices;

    std::vector<CInstalledPort> installed;
    // On failure every button number stays -1, so the refresh hides them all.
    if (!m_services.ports.List(installed)) {
        m_pHost->MessageBox(CMessage{"There are no serial ports installed on this computer.     ", m_strAppName,
                                     EMessageIcon::Exclamation});
        return;
    }
    for (const CInstalledPort& port : installed) {
        const int n = ParseComPortName(port.name);
        // A name that does not parse gives n of 0 or less and is skipped. Of duplicate names, only
        // the first description is kept.
        if (n > 0 && m_nPortPresent[static_cast<size_t>(n - 1)] == 0) {
            m_nPortPresent[static_cast<size_t>(n - 1)] = 1;
            devices[static_cast<size_t>(n - 1)] = PortDescription(port);
        }
    }
    size_t nPlaced = 0;
    // Packs the present ports onto the buttons in ascending number order. With COM3 and COM7
    // present, button 0 holds 3, button 1 holds 7, and the rest hold -1. Ports after the 22nd
    // present one get no button.
    for (size_t i = 0; i < m_nPortPresent.size() && nPlaced < m_nPortNumber.size(); ++i) {
        if (m_nPortPresent[i] == 1) {
            m_strPortDevice[nPlaced] = devices[i];
            m_nPortNumber[nPlaced++] = static_cast<int>(i) + 1;
        }
    }
}

void CLTSM_UpdateDlg::RefreshSerialPorts()
{
    CWaitCursor wait(*m_pHost);
    // Begin Update is disabled first and re-enabled only below, once a port is checked and a
    // firmware file is known.
    m_pHost->Enable(IDC_BEGIN_UPDATE, false);
    // A preset given to the constructor wins. Otherwise the stored setting is used, and -1 means
    // no preference.
    const int nPreferred =
        m_nPortPreset != -1 ? m_nPortPreset : m_services.settings.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1);

    ScanSerialPorts();
    for (int i = 0; i < PORT_BUTTON_COUNT; ++i) {
        const int nPort = m_nPortNumber[static_cast<size_t>(i)];
        if (nPort == -1) {
            m_pHost->Show(IDC_COM1 + i, false);
            m_pHost->Enable(IDC_COM1 + i, false);
        } else {
            m_pHost->Show(IDC_COM1 + i, true);
            m_pHost->Enable(IDC_COM1 + i, true);
            m_pHost->SetText(IDC_COM1 + i, ComPortName(nPort));
            m_pHost->SetTooltip(IDC_COM1 + i, m_strPortDevice[static_cast<size_t>(i)]);
        }
    }

    int nChecked = 0;
    // With buttons [3, 7] and a preferred port of 7, IDC_COM1 + 1 = 2002 is checked. If the
    // preferred port is absent, the first button is checked. If there are no ports, 0 clears the
    // whole group.
    for (int i = 0; i < PORT_BUTTON_COUNT && nPreferred != -1; ++i) {
        if (m_nPortNumber[static_cast<size_t>(i)] == nPreferred) {
            nChecked = IDC_COM1 + i;
            break;
        }
    }
    if (nChecked == 0 && m_nPortNumber[0] != -1)
        nChecked = IDC_COM1;
    m_pHost->CheckRadioButton(IDC_COM1, IDC_COM22, nChecked);

    if (nChecked != 0 && !m_strFirmwareFile.empty())
        m_pHost->Enable(IDC_BEGIN_UPDATE, true);
    m_pHost->SetText(IDC_FIRMWARE_VERSION, FirmwareVersionLine(m_strFirmwareVersion));
    m_pHost->SetText(IDC_BOOTLOADER_VERSION, "");
    m_pHost->SetText(IDC_PROGRESS, "");
    m_pHost->SetText(IDC_RESULT, "");
}

void CLTSM_UpdateDlg::EnablePortButtons()
{
    for (int i = 0; i < PORT_BUTTON_COUNT; ++i)
        if (m_nPortNumber[static_cast<size_t>(i)] != -1)
            m_pHost->Enable(IDC_COM1 + i, true);
}

void CLTSM_UpdateDlg::ResumeTestProgramPort()
{
    m_handoff.ResumeTestProgramPort();
}

// ---- The update ----

int CLTSM_UpdateDlg::OnBeginUpdate()
{
    m_pHost->SetText(IDC_STEP, "");
    m_crStepColour = RGB(0, 128, 0);
    UpdateProcedure();
    return 1;
}

void CLTSM_UpdateDlg::UpdateProcedure()
{
    CWaitCursor wait(*m_pHost);
    // While armed, the Begin Update button reads "Cancel Update", so the same command toggles
    // between starting and cancelling.
    if (m_bWaitingForDevice)
        CancelUpdate();
    else
        StartUpdate();
}

void CLTSM_UpdateDlg::StartUpdate()
{
    const int nChecked = m_pHost->GetCheckedRadioButton(IDC_COM1, IDC_COM22);
    if (nChecked == 0)
        return;  // no port to update on; the button is disabled then anyway
    // The checked id minus IDC_COM1 is the button index: 2002 gives button 1.
    const int nPort = m_nPortNumber[static_cast<size_t>(nChecked - IDC_COM1)];

    // A firmware that cannot be sent must not wake the Base at all.
    if (const auto problem = CheckFirmwareSize(m_services.files, m_strProgramDir, m_strFirmwareFile)) {
        m_pHost->MessageBox(*problem);
        return;
    }

    CDeviceLink link{m_serial, m_services.clock};
    // A port that cannot be opened gives its use back to the test program before the message.
    if (!OpenUpdatePort(link, m_handoff, nPort)) {
        m_pHost->SetText(IDC_RESULT, "");
        m_pHost->MessageBox(CMessage{UnableToOpenPortText(ComPortName(nPort)), "", EMessageIcon::Exclamation});
        ResumeTestProgramPort();
        return;
    }

    // Here the update is not armed yet, so OnPortLost only closes the port and resumes the test
    // program's port.
    if (!SendWakeCommands(link)) {
        OnPortLost(nPort);
        return;
    }
    if (!CheckFirmwareFile())
        return;  // the port stays open until Done or the next open

    m_pHost->SetText(IDC_BOOTLOADER_VERSION, "");
    m_pHost->SetText(IDC_PROGRESS, "");
    m_pHost->SetText(IDC_RESULT, "");
    if (!SendCommandZ(link)) {
        OnPortLost(nPort);
        return;
    }

    // The window is locked before the image is built, so a failed build takes the same cancel path
    // as the user.
    LockForWait(nPort);
    if (!BuildPageImage(m_strFirmwareFile))
        m_pHost->PostMessage(UM_BEGIN_UPDATE);  // arrives armed, and so cancels
    ArmUpdate();
}

// The port went away before the boot loader was reached: the update ends as
// a cancel would, and says why.
void CLTSM_UpdateDlg::OnPortLost(int nPort)
{
    // Armed, the full cancel undoes the lock. Unarmed, only the port is closed and handed back.
    if (m_bWaitingForDevice) {
        CancelUpdate();
    } else {
        m_serial.Close();
        ResumeTestProgramPort();
    }
    m_pHost->MessageBox(CMessage{PortLostText(ComPortName(nPort)), FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation});
}

void CLTSM_UpdateDlg::LockForWait(int nPort)
{
    // The chosen port's button stays enabled while every other present port's button is greyed.
    m_pHost->SetText(IDC_BEGIN_UPDATE, "Cancel Update");
    for (int i = 0; i < PORT_BUTTON_COUNT; ++i) {
        const int n = m_nPortNumber[static_cast<size_t>(i)];
        if (n != nPort && n != -1)
            m_pHost->Enable(IDC_COM1 + i, false);
    }
    m_pHost->Enable(IDCANCEL, false);
    m_pHost->Enable(IDC_CONTACT, false);
    m_pHost->Enable(IDC_REFRESH_PORTS, false);
    m_pHost->EnableSystemMenuItem(SC_CLOSE, false);
    m_pHost->EnableSystemMenuItem(IDM_ABOUTBOX, false);
}

void CLTSM_UpdateDlg::ArmUpdate()
{
    // The blink starts in phase 1 and IDC_RESULT was cleared by StartUpdate, so the prompt first
    // shows about 2.5 s after arming.
    m_dwBlinkTick = m_services.clock.GetTickCount();
    m_nBlinkPhase = 1;
    m_bWaitingForDevice = true;
    m_pHost->SetText(IDC_STEP, "");
}

void CLTSM_UpdateDlg::UnlockWindowCommands()
{
    m_pHost->EnableSystemMenuItem(SC_CLOSE, true);
    m_pHost->EnableSystemMenuItem(IDM_ABOUTBOX, true);
}

void CLTSM_UpdateDlg::CancelUpdate()
{
    // Undoes ArmUpdate and LockForWait, closes the port, then deletes the page image.
    m_bWaitingForDevice = false;
    m_bDeviceAnswered = false;
    m_serial.Close();
    m_pHost->SetText(IDC_BEGIN_UPDATE, "Begin Update");
    m_pHost->SetText(IDC_RESULT, "");
    EnablePortButtons();
    ResumeTestProgramPort();
    m_pHost->Enable(IDC_REFRESH_PORTS, true);
    m_pHost->Enable(IDCANCEL, true);
    m_pHost->Enable(IDC_CONTACT, true);
    UnlockWindowCommands();
    DeletePageImage();
}

void CLTSM_UpdateDlg::OnTimer(int)
{
    // Once the device has answered, ticks stop, so at most one UM_RUN_TRANSFER is posted per
    // arming.
    if (!m_bWaitingForDevice || m_bDeviceAnswered)
        return;

    const uint32_t dwNow = m_services.clock.GetTickCount();
    // Unsigned subtraction keeps the gap right across a wrap of the tick counter.
    const uint32_t dwSince = dwNow - m_dwBlinkTick;
    // On 500 ms ticks, the prompt stays up until the tick that is 2000 ms past the last switch,
    // then stays blank until the next tick, about 500 ms later.
    if (m_nBlinkPhase == 1 && dwSince > 1500) {
        m_nBlinkPhase = 0;
        m_pHost->SetText(IDC_RESULT, "");
        m_dwBlinkTick = dwNow;
    } else if (m_nBlinkPhase == 0 && dwSince > 250) {
        m_nBlinkPhase = 1;
        m_pHost->SetText(IDC_RESULT, m_strResetPrompt);
        m_dwBlinkTick = dwNow;
    }

    // Captured before the poll so that OnPortLost can name the port the poll ran on.
    const int nPort = m_serial.GetPortNumber();
    switch (PollForBootLoader(m_serial)) {
    case EPollResult::Answered:
        m_bDeviceAnswered = true;
        // Posting lets the transfer run in its own handler after this tick returns.
        m_pHost->PostMessage(UM_RUN_TRANSFER);
        break;
    case EPollResult::PortLost:
        OnPortLost(nPort);
        break;
    case EPollResult::NoAnswer:
        break;
    }
}

int CLTSM_UpdateDlg::OnRunTransfer()
{
    // The flags are cleared first, so timer ticks handled during the per-page message pumping
    // return at once.
    m_bWaitingForDevice = false;
    m_bDeviceAnswered = false;
    // The system menu items stay greyed from LockForWait until UnlockWindowCommands below.
    for (int nId : {IDC_BEGIN_UPDATE, IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT})
        m_pHost->Enable(nId, false);
    TransferFirmware();
    m_pHost->SetText(IDC_BEGIN_UPDATE, "Begin Update");
    for (int nId : {IDC_BEGIN_UPDATE, IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT})
        m_pHost->Enable(nId, true);
    UnlockWindowCommands();
    return 1;
}

bool CLTSM_UpdateDlg::TransferFirmware()
{
    bool bResult = false;
    {
        // The scope ends the wait cursor before the page image is deleted.
        CWaitCursor wait(*m_pHost);
        if (CheckFirmwareFile()) {
            m_pHost->SetText(IDC_BOOTLOADER_VERSION, "");
            m_pHost->SetText(IDC_PROGRESS, "");
            m_pHost->SetText(IDC_RESULT, "");

            const EBootLoaderEnding ending = RunBootLoaderProtocol();
            const COutcome outcome = DescribeOutcome(ending);
            // The port number is read here because FinishUpdate closes the port next.
            RememberCompletedPort(m_services.settings, outcome.bCompleted, m_serial.GetPortNumber());
            FinishUpdate();
            // Set after FinishUpdate, which clears the result line.
            if (!outcome.strResultLine.empty())
                m_pHost->SetText(IDC_RESULT, outcome.strResultLine);
            m_pHost->MessageBox(outcome.message);
            bResult = outcome.bCompleted;
        }
    }
    // Runs whether or not the firmware file opened.
    DeletePageImage();
    return bResult;
}

void CLTSM_UpdateDlg::FinishUpdate()
{
    m_serial.Close();
    m_pHost->SetText(IDC_RESULT, "");
    EnablePortButtons();
    ResumeTestProgramPort();
}

EBootLoaderEnding CLTSM_UpdateDlg::RunBootLoaderProtocol()
{
    CWindowNotices notices(*m_pHost);
    const CDeviceLink link{m_serial, m_services.clock};
    // The held image is what the protocol sends, the same one that BuildPageImage built.
    return ::RunBootLoaderProtocol(link, m_pageImage.get(), notices);
}

bool CLTSM_UpdateDlg::BuildPageImage(std::string strFirmwareFile)
{
    CPageImageResult result =
        ::BuildPageImage(m_services.files, m_strProgramDir, m_strTempDir, std::move(strFirmwareFile), m_strAppName);
    if (result.message)
        m_pHost->MessageBox(*result.message);
    // The image is kept even when the build is incomplete, until DeletePageImage takes it.
    m_pageImage = std::move(result.image);
    return result.bComplete;
}

// Passes the held image, by move, to the deleting function along with the temporary directory.
void CLTSM_UpdateDlg::DeletePageImage()
{
    ::DeletePageImage(m_services.files, m_strTempDir, std::move(m_pageImage));
}
