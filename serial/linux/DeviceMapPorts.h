#pragma once
// Linux: the installed serial ports, from a device map directory or sysfs.
#include "serial/InstalledPorts.h"

#include <filesystem>
#include <string>
#include <vector>

// With a map directory, each entry named COM<n> (any case, n = 1..100) is a
// port and the entry itself (normally a symbolic link to the tty) its device.
// Without one, the serial ttys of sysfs that have a device behind them:
// ttyS<k> -> COM(k+1) (only when a UART is really there), ttyUSB<k> ->
// COM(33+k), ttyACM<k> -> COM(65+k), k = 0..31.
// Each port also names the tty a map entry leads to, and the product, serial
// number, vendor and product ids and maker of the USB adapter behind the tty
// where sysfs has them.
class CDeviceMapPorts : public IInstalledPorts {
public:
    // An empty strMapDir selects the sysfs enumeration.
    explicit CDeviceMapPorts(std::string strMapDir, std::string strSysClassTty = "/sys/class/tty",
                             std::string strDevDir = "/dev");

    // The map directory named by LTSM_SERIALCOMM when that is a directory,
    // else the sysfs enumeration; sysfs at strSysRoot either way.
    static CDeviceMapPorts FromEnvironment(const std::string& strSysRoot = "/sys");

    // Replaces ports with the installed ports in ascending order of number;
    // false (and no ports) when the directory cannot be read.
    bool List(std::vector<CInstalledPort>& ports) override;

private:
    bool ListMapDir(std::vector<CInstalledPort>& ports) const;
    bool ListSysClassTty(std::vector<CInstalledPort>& ports) const;
    CInstalledPort DescribeMapEntry(const std::string& strName, const std::filesystem::path& entry) const;
    std::filesystem::path SysRoot() const;

    std::string m_strMapDir;
    std::string m_strSysClassTty;
    std::string m_strDevDir;
};
