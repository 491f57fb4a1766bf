#pragma once
#include "serial/InstalledPorts.h"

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
