#pragma once
#include "serial/InstalledPorts.h"

#include <string>
#include <vector>

// A fixed list of installed ports.
class CFixedPorts : public IInstalledPorts {
public:
    explicit CFixedPorts(std::vector<CInstalledPort> ports = {}) : m_ports(std::move(ports)) {}
    bool List(std::vector<CInstalledPort>& ports) override
    {
        ports = m_ports;
        return bReadable;
    }
    bool bReadable = true;

private:
    std::vector<CInstalledPort> m_ports;
};

// COM1 to COM100, each named as its own device ("COM5" is the device of
// COM5), for tests of the port that do not care where it leads.
inline CFixedPorts EveryComPort()
{
    std::vector<CInstalledPort> ports;
    for (int n = 1; n <= 100; ++n)
        ports.push_back(CInstalledPort{"COM" + std::to_string(n), "COM" + std::to_string(n)});
    return CFixedPorts(std::move(ports));
}
