/*
 * Opens the update's port, with one retry after the test program is asked to release it, and
 * stores the port of a completed update.
 */
#include "update/UpdateSteps.h"

bool OpenUpdatePort(const CDeviceLink& link, CTestProgramHandoff& handoff, int nPort, const std::string& strDevice)
{
    if (nPort <= 0)
        return link.port.OpenDevice(strDevice, nPort, 9600, 'N', 8, 1);
    if (link.port.Open(nPort, 9600, 'N', 8, 1))
        return true;
    if (link.StopRequested())
        return false;
    // Reached only after a failed first open with no stop asked for; the second open's result is
    // final.
    handoff.ReleaseTestProgramPort(nPort);
    return link.port.Open(nPort, 9600, 'N', 8, 1);
}

void RememberCompletedPort(ISettingsStore& settings, bool bCompleted, int nPort)
{
    if (bCompleted && nPort > 0)
        settings.SetInt(SETTINGS_SECTION, COM_PORT_ENTRY, nPort);
}
