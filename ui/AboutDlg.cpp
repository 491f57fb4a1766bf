/*
 * Runs the About box for the updater. When the dialog opens, it fills in the title, product,
 * version, release and note texts and the three link texts from product constants. OK and Cancel
 * end the dialog. A left click on a link builds a mailto or web address, and the shell opens it;
 * when nothing can open it, a message box shows the plain address. OnInitDialog stores the host
 * pointer that every later handler uses, so it must run first.
 */
#include "ui/AboutDlg.h"

#include "platform/Product.h"
#include "ui/ControlIds.h"
#include "ui/WindowPlacement.h"

bool CAboutDlg::OnInitDialog(IDialogHost& host)
{
    m_pHost = &host;
    PlaceCentredHigh(host);
    host.SetWindowTitle(std::string("About ") + DEVICE_NAME + " Update");
    host.SetText(IDC_ABOUT_PRODUCT, std::string(DEVICE_NAME) + " Firmware Update");
    host.SetText(IDC_ABOUT_VERSION, std::string("Version ") + PROGRAM_VERSION);
    host.SetText(IDC_ABOUT_RELEASED, std::string("Released ") + RELEASE_DATE);
    host.SetText(IDC_ABOUT_COPYRIGHT, COPYRIGHT_NOTICE);
    host.SetText(IDC_ABOUT_USE_NOTE,
                 std::string("This update utility can only be used to\n") + "update the firmware in Orvendale Bases\n"
                     + "that contain the ATZB Radio Module.");
    host.SetLinkText(IDC_LINK_WEB, WEB_ADDRESS);
    host.SetLinkText(IDC_LINK_SALES, SALES_EMAIL);
    host.SetLinkText(IDC_LINK_SUPPORT, SUPPORT_EMAIL);
    return true;
}

void CAboutDlg::OnCommand(int nId)
{
    // Any other command is ignored, leaving the dialog open.
    if (nId == IDOK || nId == IDCANCEL)
        m_pHost->EndDialog(nId);
}

void CAboutDlg::OnLink(int, unsigned nMouseMessage, const std::string& strLinkText)
{
    // Only a left button press acts. Other mouse messages for the link are ignored.
    if (nMouseMessage != WM_LBUTTONDOWN)
        return;
    // The link is found by searching its text for each constant, checked in this order: sales,
    // support, web.
    auto contains = [&](const char* psz) { return strLinkText.find(psz) != std::string::npos; };
    if (contains(SALES_EMAIL))
        OpenLink(std::string("mailto:") + SALES_EMAIL + MAIL_SUBJECT, SALES_EMAIL, "e-mail program");
    else if (contains(SUPPORT_EMAIL))
        OpenLink(std::string("mailto:") + SUPPORT_EMAIL + MAIL_SUBJECT, SUPPORT_EMAIL, "e-mail program");
    else if (contains(WEB_ADDRESS))
        OpenLink(std::string("http://") + WEB_ADDRESS, std::string("http://") + WEB_ADDRESS, "web browser");
}

void CAboutDlg::OpenLink(const std::string& strTarget, const std::string& strAddress, const char* pszProgram)
{
    if (m_shell.Open(strTarget))
        return;
    // The message shows strAddress rather than strTarget, so a mail link appears as the bare
    // address, without "mailto:" or the subject.
    m_pHost->MessageBox(
        CMessage{std::string("No ") + pszProgram + " could be started to open this address:\n\n" + strAddress,
                 std::string("About ") + DEVICE_NAME + " Update", EMessageIcon::Exclamation});
}

void CAboutDlg::OnControlFocus(int nId)
{
    // The links never keep the focus or show a caret.
    if (nId == IDC_LINK_WEB || nId == IDC_LINK_SALES || nId == IDC_LINK_SUPPORT)
        m_pHost->SetFocus(IDOK);
}
