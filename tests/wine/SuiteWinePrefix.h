#pragma once
#include "tests/wine/WinePrefix.h"

// The Wine prefix of this test run, booted when a test first asks for it.
// Under CTest (LTSM_WINE_PREFIX set) every test process shares the one the
// run's fixture removes at its end; run alone, the program makes its own
// under the build folder and removes it as it ends.
const CWinePrefix& SuiteWinePrefix();

// The ports the prefix maps to simulated Bases: the one the tests update,
// and one for a Base that hangs up.
inline constexpr const char* WINE_BASE_PORT = "COM5";
inline constexpr const char* WINE_HANGUP_PORT = "COM6";
