#include "app/WindowProgram.h"

#include "app/CommandLine.h"
#include "app/PlatformServices.h"
#include "platform/Product.h"
#include "ui/UpdateDlg.h"

void RunWindowProgram(const CWindowProgramStart& start, int8_t& nPortPreset, IShell& shell,
                      const std::function<void(CLTSM_UpdateDlg&)>& runWindow)
{
    CCommandLine commandLine(nPortPreset);
    commandLine.Parse(start.arguments);

    // The page image goes in a folder of this window's own: another window
    // or update on the same computer can neither see nor replace it. When the
    // folder cannot be made, an update says it cannot create the image.
    const std::string& strAppName = start.strAppName;
    const auto platform =
        MakePlatformServices(strAppName, strAppName.empty() ? std::string(APPLICATION_NAME) : strAppName);
    CLTSM_UpdateDlg dlg(CUpdateDlgServices{platform->Clock(), platform->Files(), platform->Settings(),
                                           platform->Ports(), platform->HandoffBus(), shell},
                        platform->MakeSerialDevice(), nPortPreset, strAppName);
    dlg.m_strProgramDir = start.strProgramDir;
    dlg.m_strTempDir = platform->PrivateTempDir();
    runWindow(dlg);
}
