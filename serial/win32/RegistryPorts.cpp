// Windows: the installed serial ports, RegEnumValueA over SERIALCOMM.
#include "serial/win32/RegistryPorts.h"

#include "serial/PortName.h"

#include <windows.h>

#include <algorithm>

// Returns false only when the SERIALCOMM key cannot be opened; a key with no values still gives
// true and an empty list, and ports is cleared first either way, so a failed call leaves no stale
// entries.
bool CRegistryPorts::List(std::vector<CInstalledPort>& ports)
{
    ports.clear();
    HKEY hKey = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &hKey)
        != ERROR_SUCCESS)
        return false;
    for (DWORD nIndex = 0;; ++nIndex) {
        char szName[256] = {};
        BYTE data[256] = {};
        DWORD nName = sizeof szName;
        // One byte less than the zeroed buffer is offered, so the last byte stays 0 and the string
        // built from data always ends even when the stored text has no terminator.
        DWORD nData = sizeof data - 1;
        DWORD nType = 0;
        const LONG nResult = ::RegEnumValueA(hKey, nIndex, szName, &nName, nullptr, &nType, data, &nData);
        if (nResult == ERROR_NO_MORE_ITEMS)
            break;
        // Skipped values still advance nIndex, so the walk goes on to the next value.
        if (nResult != ERROR_SUCCESS || nType != REG_SZ)
            continue;  // a value too long for a port name, or not text: not a port
        const std::string strPort(reinterpret_cast<const char*>(data));
        // Data "COM5" under the name "\Device\VCP0" gives the name "COM5", the device path
        // "\\.\COM5" and tty "\Device\VCP0".
        CInstalledPort port{strPort, "\\\\.\\" + strPort};
        port.tty = szName;
        ports.push_back(port);
    }
    ::RegCloseKey(hKey);
    // Ordered by what ParseComPortName gives for each name, not by the registry's order.
    std::sort(ports.begin(), ports.end(), [](const CInstalledPort& a, const CInstalledPort& b) {
        return ParseComPortName(a.name) < ParseComPortName(b.name);
    });
    return true;
}
