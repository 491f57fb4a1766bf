/*
 * Picks the test program's windows from the bus's visible, titled top-level windows by title, and
 * posts each one a release or a resume for a COM port. m_nLentPort links the two calls, so a
 * resume acts only after a release that reached a window, and it then returns to -1.
 */
#include "serial/PortHandoff.h"

#include <cctype>

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

bool IsTestProgramTitle(const std::string& strTitle)
{
    return StartsWithNoCase(strTitle, "Quellbrook Sorrelhatch")
        || StartsWithNoCase(strTitle, "Quellbrook Serial Test Program");
}

template <typename F>
void CTestProgramHandoff::ForEachTestProgramWindow(F post)
{
    for (const CTopWindow& window : m_bus.TopLevelWindows()) {
        if (!window.bVisible || window.strTitle.empty())
            continue;
        if (IsTestProgramTitle(window.strTitle))
            post(window);
    }
}

void CTestProgramHandoff::ReleaseTestProgramPort(int nPort)
{
    ForEachTestProgramWindow([&](const CTopWindow& window) {
        m_bus.PostHandoff(window.hWnd, PORT_RELEASE, nPort);
        // Set only when a window matched; with no match and no earlier lent port, the release
        // neither pauses nor leaves anything to resume.
        m_nLentPort = nPort;
    });
    if (m_nLentPort != -1)
        m_clock.Sleep(HANDOFF_PAUSE_MS);
}

void CTestProgramHandoff::ResumeTestProgramPort()
{
    if (m_nLentPort == -1)
        return;
    ForEachTestProgramWindow(
        [&](const CTopWindow& window) { m_bus.PostHandoff(window.hWnd, PORT_RESUME, m_nLentPort); });
    m_nLentPort = -1;
}
