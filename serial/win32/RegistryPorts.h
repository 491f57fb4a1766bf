#pragma once
// Windows: the installed serial ports from the registry.
#include "serial/InstalledPorts.h"

// The values of HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: each
// value's data is a port name ("COM5"), its name the driver's device
// ("\Device\VCP0"), which the port's tooltip shows. The device opened is
// "\\.\COM5".
class CRegistryPorts : public IInstalledPorts {
public:
    bool List(std::vector<CInstalledPort>& ports) override;
};
