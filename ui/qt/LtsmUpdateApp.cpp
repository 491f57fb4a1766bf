// Qt: the window program LTSM_Update.
#include "ui/qt/LtsmUpdateApp.h"

#include "app/CommandLine.h"
#include "platform/UserTempDir.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "serial/linux/DeviceMapPorts.h"
#include "serial/linux/TermiosSerialDevice.h"
#include "serial/linux/X11HandoffBus.h"
#include "ui/Product.h"
#include "ui/UpdateDlg.h"
#include "ui/qt/QtDialogHost.h"
#include "ui/qt/QtSettingsStore.h"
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

    CMonotonicClock clock;
    CPosixFileSystem files;
    CQtSettingsStore settings(COMPANY_NAME, strAppName);
    CDeviceMapPorts ports = CDeviceMapPorts::FromEnvironment();
    CX11HandoffBus handoffBus;
    CQtShell shell;

    CLTSM_UpdateDlg dlg(CUpdateDlgServices{clock, files, settings, ports, handoffBus, shell},
                        std::make_unique<CTermiosSerialDevice>(ports), m_nPortPreset, strAppName);
    // A folder of this window's own: another window or update on the same
    // computer can neither see nor replace its page image. Empty when it
    // cannot be made; an update then says it cannot create the image.
    const CPrivateTempDir tempDir(strAppName.empty() ? std::string(APPLICATION_NAME) : strAppName);
    dlg.m_strProgramDir = ProgramDirOf(strProgramPath);
    dlg.m_strTempDir = tempDir.Path();

    CQtDialogHost host(UpdateDialogTemplate(), dlg);
    if (hooks.onMessageBox)
        host.onMessageBox = hooks.onMessageBox;
    if (hooks.onOpened)
        host.onOpened = [&] { hooks.onOpened(host); };
    host.Exec();
    return false;
}
