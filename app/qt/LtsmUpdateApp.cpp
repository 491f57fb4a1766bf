// Qt: the window program LTSM_Update.
#include "app/qt/LtsmUpdateApp.h"

#include "app/CommandLine.h"
#include "app/PlatformServices.h"
#include "platform/Product.h"
#include "ui/UpdateDlg.h"
#include "ui/qt/QtDialogHost.h"
#include "ui/qt/QtShell.h"

#include <QApplication>
#include <QIcon>

bool CLTSM_UpdateApp::InitInstance(const std::vector<std::string>& args, const CWindowProgramHooks& hooks)
{
    const std::string strProgramPath = args.empty() ? std::string() : args[0];
    const std::string strAppName = ProgramNameOf(strProgramPath);
    QApplication::setWindowIcon(QIcon(":/ltsm-update.svg"));
    QApplication::setApplicationName(QString::fromStdString(strAppName));

    CCommandLine commandLine(m_nPortPreset);
    commandLine.Parse(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));

    // The page image goes in a folder of this window's own: another window
    // or update on the same computer can neither see nor replace it. When the
    // folder cannot be made, an update says it cannot create the image.
    const auto platform =
        MakePlatformServices(strAppName, strAppName.empty() ? std::string(APPLICATION_NAME) : strAppName);
    CQtShell shell;
    CLTSM_UpdateDlg dlg(CUpdateDlgServices{platform->Clock(), platform->Files(), platform->Settings(),
                                           platform->Ports(), platform->HandoffBus(), shell},
                        platform->MakeSerialDevice(), m_nPortPreset, strAppName);
    dlg.m_strProgramDir = ProgramDirOf(strProgramPath);
    dlg.m_strTempDir = platform->PrivateTempDir();

    CQtDialogHost host(UpdateDialogTemplate(), dlg);
    if (hooks.onMessageBox)
        host.onMessageBox = hooks.onMessageBox;
    if (hooks.onOpened)
        host.onOpened = [&] { hooks.onOpened(host); };
    host.Exec();
    return false;
}
