// Windows: the shell's "open" verb on a link target.
#include "ui/win32/Win32Shell.h"

#include <windows.h>

#include <shellapi.h>

bool CWin32Shell::Open(const std::string& strTarget)
{
    // No owner window, parameters or working folder; the browser or mail
    // program is the system's choice. Results up to 32 are errors.
    const HINSTANCE hResult = ::ShellExecuteA(nullptr, "open", strTarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(hResult) > 32;
}
