#pragma once
// Qt: the window program LTSM_Update: start-up, the modal main window, the
// end of the program.
#include "platform/Message.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CQtDialogHost;

// Ways for a test to watch and drive the running window.
struct CWindowProgramHooks {
    std::function<void(CQtDialogHost&)> onOpened;       // the main window is up
    std::function<void(const CMessage&)> onMessageBox;  // instead of showing a box
};

class CLTSM_UpdateApp {
public:
    CLTSM_UpdateApp() = default;

    // Runs the program on args (args[0] the program path as started) under
    // the QApplication that exists; returns false when the window has closed.
    bool InitInstance(const std::vector<std::string>& args, const CWindowProgramHooks& hooks = {});

    int8_t m_nPortPreset = -1;
};
