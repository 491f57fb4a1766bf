// LTSM_Update: the firmware update window (the Windows dialog manager).
#include "app/win32/LtsmUpdateApp.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    CLTSM_UpdateApp theApp;
    theApp.InitInstance();
    return 0;
}
