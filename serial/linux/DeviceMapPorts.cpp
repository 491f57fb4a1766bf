// Linux: the installed serial ports, from a device map directory or sysfs.
#include "serial/linux/DeviceMapPorts.h"

#include "serial/PortName.h"
#include "serial/linux/SysfsTty.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int TTYS_PER_KIND = 32;

// k of "<strPrefix><k>" with k = 0..31 written as the kernel writes it (no
// leading zeros); -1 for any other name.
int TtyIndex(const std::string& strName, const std::string& strPrefix)
{
    if (strName.size() <= strPrefix.size() || strName.compare(0, strPrefix.size(), strPrefix) != 0)
        return -1;
    const std::string strDigits = strName.substr(strPrefix.size());
    if (strDigits.size() > 2 || (strDigits.size() > 1 && strDigits[0] == '0'))
        return -1;
    int nIndex = 0;
    for (char c : strDigits) {
        if (c < '0' || c > '9')
            return -1;
        nIndex = nIndex * 10 + (c - '0');
    }
    return nIndex < TTYS_PER_KIND ? nIndex : -1;
}

// An 8250-type tty exists for every configured slot; the driver reports the
// UART type PORT_UNKNOWN (0) where no chip answered.
bool UartPresent(const fs::path& ttyDir)
{
    std::ifstream typeFile(ttyDir / "type");
    long nType = 0;
    if (!(typeFile >> nType))
        return false;
    return nType != 0;
}

// A sysfs attribute's first line, without its line end; empty when the
// attribute is missing.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// How far above a tty's hardware its USB device may be: the tty's own node
// (ttyUSB<k>), the interface, the device.
constexpr int USB_DEVICE_MAX_LEVELS = 4;

// A USB id as the kernel writes it, four hex digits; empty for anything else.
std::string ReadUsbId(const fs::path& file)
{
    const std::string strId = ReadAttribute(file);
    const bool bHex = std::all_of(strId.begin(), strId.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return strId.size() == 4 && bHex ? strId : std::string();
}

// What sysfs tells of the USB device that a tty's "device" link leads into:
// the nearest directory above it, within the sysfs root, that holds a USB
// device's "idVendor". Nothing for other hardware.
void ReadUsbAdapter(const fs::path& deviceLink, const fs::path& sysRoot, CInstalledPort& port)
{
    std::error_code ec;
    fs::path dir = fs::canonical(deviceLink, ec);
    if (ec)
        return;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec)
        return;
    for (int nLevel = 0; nLevel < USB_DEVICE_MAX_LEVELS && dir != root && dir.has_relative_path(); ++nLevel) {
        if (fs::exists(dir / "idVendor", ec)) {
            port.product = ReadAttribute(dir / "product");
            port.serialNumber = ReadAttribute(dir / "serial");
            port.vendorId = ReadUsbId(dir / "idVendor");
            port.productId = ReadUsbId(dir / "idProduct");
            port.manufacturer = ReadAttribute(dir / "manufacturer");
            return;
        }
        dir = dir.parent_path();
    }
}

void SortByNumber(std::vector<std::pair<int, CInstalledPort>>& numbered, std::vector<CInstalledPort>& ports)
{
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    for (auto& entry : numbered)
        ports.push_back(std::move(entry.second));
}

}  // namespace

CDeviceMapPorts::CDeviceMapPorts(std::string strMapDir, std::string strSysClassTty, std::string strDevDir)
    : m_strMapDir(std::move(strMapDir)), m_strSysClassTty(std::move(strSysClassTty)), m_strDevDir(std::move(strDevDir))
{
}

CDeviceMapPorts CDeviceMapPorts::FromEnvironment(const std::string& strSysRoot)
{
    const char* pszMapDir = std::getenv("LTSM_SERIALCOMM");
    std::string strMapDir;
    std::error_code ec;
    if (pszMapDir != nullptr && *pszMapDir != '\0' && fs::is_directory(pszMapDir, ec))
        strMapDir = pszMapDir;
    return CDeviceMapPorts(strMapDir, (fs::path(strSysRoot) / "class" / "tty").string());
}

bool CDeviceMapPorts::List(std::vector<CInstalledPort>& ports)
{
    ports.clear();
    const bool bRead = m_strMapDir.empty() ? ListSysClassTty(ports) : ListMapDir(ports);
    if (!bRead)
        ports.clear();
    return bRead;
}

bool CDeviceMapPorts::ListMapDir(std::vector<CInstalledPort>& ports) const
{
    std::error_code ec;
    fs::directory_iterator it(m_strMapDir, ec);
    if (ec)
        return false;
    std::vector<std::pair<int, CInstalledPort>> numbered;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        const int nPort = ParseComPortName(strName);
        if (nPort > 0)
            numbered.push_back({nPort, DescribeMapEntry(strName, it->path())});
    }
    if (ec)
        return false;
    SortByNumber(numbered, ports);
    return true;
}

fs::path CDeviceMapPorts::SysRoot() const
{
    // <root>/class/tty
    return fs::path(m_strSysClassTty).parent_path().parent_path();
}

CInstalledPort CDeviceMapPorts::DescribeMapEntry(const std::string& strName, const fs::path& entry) const
{
    CInstalledPort port{strName, entry.string()};
    // The tty the entry leads to, and its adapter when that is a tty of
    // the device directory that sysfs knows.
    std::error_code ec;
    const fs::path tty = fs::canonical(entry, ec);
    if (ec || tty == entry)
        return port;
    port.tty = tty.string();
    const fs::path devDir = fs::canonical(m_strDevDir, ec);
    const std::string strSysfsName = ec ? std::string() : SysfsTtyName(tty, devDir);
    if (!strSysfsName.empty())
        ReadUsbAdapter(fs::path(m_strSysClassTty) / strSysfsName / "device", SysRoot(), port);
    return port;
}

bool CDeviceMapPorts::ListSysClassTty(std::vector<CInstalledPort>& ports) const
{
    std::error_code ec;
    fs::directory_iterator it(m_strSysClassTty, ec);
    if (ec)
        return false;
    std::vector<std::pair<int, CInstalledPort>> numbered;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        int nPort = -1;
        if (int k = TtyIndex(strName, "ttyS"); k >= 0)
            nPort = UartPresent(it->path()) ? k + 1 : -1;
        else if (k = TtyIndex(strName, "ttyUSB"); k >= 0)
            nPort = 33 + k;
        else if (k = TtyIndex(strName, "ttyACM"); k >= 0)
            nPort = 65 + k;
        if (nPort < 0)
            continue;
        // Virtual ttys (consoles, pseudo-terminals) have no device behind them.
        std::error_code ecDevice;
        if (!fs::exists(it->path() / "device", ecDevice))
            continue;
        CInstalledPort port{ComPortName(nPort), m_strDevDir + "/" + strName};
        ReadUsbAdapter(it->path() / "device", SysRoot(), port);
        numbered.push_back({nPort, std::move(port)});
    }
    if (ec)
        return false;
    SortByNumber(numbered, ports);
    return true;
}
