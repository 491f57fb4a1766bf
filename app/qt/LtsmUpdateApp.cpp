// Qt: the window program LTSM_Update.
#include "app/qt/LtsmUpdateApp.h"

#include "app/CommandLine.h"
#include "app/WindowProgram.h"
#include "ui/UpdateDlg.h"
#include "ui/qt/QtDialogHost.h"
#include "ui/qt/QtShell.h"

#include <QApplication>
#include <QIcon>

bool CLTSM_UpdateApp::InitInstance(const std::vector<std::string>& args, const CWindowProgramHooks& hooks)
{
    // With no args, the path is empty and all args (none) become arguments; otherwise args[0] is
    // dropped from them.
    const std::string strProgramPath = args.empty() ? std::string() : args[0];
    const CWindowProgramStart start{ProgramNameOf(strProgramPath), ProgramDirOf(strProgramPath),
                                    std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end())};
    QApplication::setWindowIcon(QIcon(":/ltsm-update.svg"));
    QApplication::setApplicationName(QString::fromStdString(start.strAppName));

    CQtShell shell;
    // The dialog host lives only inside this lambda, so the window is shown and closed before
    // RunWindowProgram returns.
    RunWindowProgram(start, m_nPortPreset, shell, [&](CLTSM_UpdateDlg& dlg) {
        CQtDialogHost host(UpdateDialogTemplate(), dlg);
        if (hooks.onMessageBox)
            host.onMessageBox = hooks.onMessageBox;
        // This wraps the hook so that it receives the host, which exists only here.
        if (hooks.onOpened)
            host.onOpened = [&] { hooks.onOpened(host); };
        host.Exec();
    });
    // Always false once the window has closed.
    return false;
}
