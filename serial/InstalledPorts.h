#pragma once
#include <string>
#include <vector>

// One serial port the system offers: its name as the system lists it
// (normally "COM<n>") and the device behind it.
struct CInstalledPort {
    std::string name;
    std::string device;
};

// The installed serial ports of this computer.
class IInstalledPorts {
public:
    virtual ~IInstalledPorts() = default;
    // False when the list cannot be read at all.
    virtual bool List(std::vector<CInstalledPort>& ports) = 0;
};
