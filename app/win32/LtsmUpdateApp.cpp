// Windows: the window program LTSM_Update.
#include "app/win32/LtsmUpdateApp.h"

#include "app/WindowProgram.h"
#include "app/win32/ProgramPath.h"
#include "ui/UpdateDlg.h"
#include "ui/win32/NativeControls.h"
#include "ui/win32/Win32DialogHost.h"
#include "ui/win32/Win32Shell.h"

#include <windows.h>

#include <cstdlib>

namespace {

// A path in its long form, as it is when the system cannot give that.
std::string LongPath(const std::string& strPath)
{
    if (strPath.empty())
        return strPath;
    char szLong[MAX_PATH] = {};
    const DWORD nLong = ::GetLongPathNameA(strPath.c_str(), szLong, MAX_PATH);
    return nLong == 0 || nLong >= MAX_PATH ? strPath : std::string(szLong);
}

// The program file's own name: the application's name, which names its
// settings key, whatever the command line calls it.
std::string ModuleName()
{
    char szModule[MAX_PATH] = {};
    const DWORD nLength = ::GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    return nLength == 0 || nLength >= MAX_PATH ? std::string() : ProgramNameOfPath(szModule);
}

}  // namespace

bool CLTSM_UpdateApp::InitInstance()
{
    // A missing rich edit library only leaves the about window's links out.
    LoadDialogControls();

    const std::string strProgramPath = ProgramPathOfCommandLine(::GetCommandLineA());
    CWindowProgramStart start{ModuleName(), LongPath(ProgramDirOfPath(strProgramPath)), {}};
    // The runtime's split of the same command line, after the program path.
    for (int i = 1; i < __argc; ++i)
        start.arguments.emplace_back(__argv[i]);

    CWin32Shell shell;
    RunWindowProgram(start, m_nPortPreset, shell, [](CLTSM_UpdateDlg& dlg) {
        CWin32DialogHost host(UpdateDialogTemplate(), dlg);
        host.Exec();
    });
    return false;
}
