#pragma once
// Windows: the window program LTSM_Update: start-up, the modal main window,
// the end of the program.
#include <cstdint>

class CLTSM_UpdateApp {
public:
    CLTSM_UpdateApp() = default;

    // Runs the program as the process was started; returns false once the
    // window has closed.
    bool InitInstance();

    int8_t m_nPortPreset = -1;
};
