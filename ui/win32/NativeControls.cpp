// Windows: the common controls and the rich edit library.
#include "ui/win32/NativeControls.h"

#include <windows.h>

#include <commctrl.h>

bool LoadDialogControls()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    // Stays loaded for the life of the process, as its window class must.
    return ::LoadLibraryA("riched20.dll") != nullptr;
}
