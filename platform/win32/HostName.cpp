// Windows: the computer's DNS host name.
#include "platform/HostName.h"

#include <windows.h>

std::string HostName()
{
    char name[256] = {};
    DWORD nSize = sizeof name;
    if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &nSize))
        return "";
    return std::string(name, nSize);
}
