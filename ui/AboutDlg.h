#pragma once
#include "ui/DialogHost.h"
#include "ui/Shell.h"

// The about and contact window: product, version, release date, what the
// utility may update, and the maker's contacts with three links.
class CAboutDlg : public IDialogLogic {
public:
    explicit CAboutDlg(IShell& shell) : m_shell(shell) {}

    bool OnInitDialog(IDialogHost& host) override;
    void OnCommand(int nId) override;
    void OnLink(int nId, unsigned nMouseMessage, const std::string& strLinkText) override;
    void OnControlFocus(int nId) override;

private:
    // Opens target; when the desktop cannot, says so and shows strAddress,
    // which the user can then take to a browser or mail program by hand.
    void OpenLink(const std::string& strTarget, const std::string& strAddress, const char* pszProgram);

    IShell& m_shell;
    IDialogHost* m_pHost = nullptr;
};

inline constexpr char MAIL_SUBJECT[] = "?Subject=Firmware Update Program";
