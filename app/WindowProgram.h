#pragma once
// The window program's run, the same on every platform once the platform
// has read how it was started.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CLTSM_UpdateDlg;
class IShell;

struct CWindowProgramStart {
    std::string strAppName;              // the program file's base name
    std::string strProgramDir;           // the program file's folder, ending in a separator; or empty
    std::vector<std::string> arguments;  // those after the program's own path
};

// The port preset from the arguments, the platform's services named after
// the application, and the main window's logic with its folders, which
// runWindow shows in the platform's dialog host until it closes.
void RunWindowProgram(const CWindowProgramStart& start, int8_t& nPortPreset, IShell& shell,
                      const std::function<void(CLTSM_UpdateDlg&)>& runWindow);
