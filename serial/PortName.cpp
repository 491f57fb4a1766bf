// Port names of the form COM<n>, shared by every platform.
#include "serial/PortName.h"

namespace {

// ASCII only: port names never carry other letters, and the result must not
// depend on the user's locale.
char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int ParseComPortName(const std::string& name)
{
    const std::string strPrefix = "COM";
    if (name.size() <= strPrefix.size() || name.size() > strPrefix.size() + 3)
        return -1;
    for (size_t i = 0; i < strPrefix.size(); ++i) {
        if (ToUpperAscii(name[i]) != strPrefix[i])
            return -1;
    }
    if (name[strPrefix.size()] == '0')
        return -1;
    int nPort = 0;
    for (size_t i = strPrefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return -1;
        nPort = nPort * 10 + (c - '0');
    }
    return nPort <= MAX_COM_PORT ? nPort : -1;
}

std::string ComPortName(int nPort)
{
    return "COM" + std::to_string(nPort);
}

std::string DeviceOfPort(const std::vector<CInstalledPort>& ports, int nPort)
{
    if (nPort < 1 || nPort > MAX_COM_PORT)
        return {};
    for (const CInstalledPort& port : ports) {
        if (ParseComPortName(port.name) == nPort)
            return port.device;
    }
    return {};
}
