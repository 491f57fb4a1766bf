// Linux: the platform's services for both programs.
#include "app/PlatformServices.h"

#include "platform/Product.h"
#include "platform/UserTempDir.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/X11HandoffBus.h"
#include "platform/qt/QtSettingsStore.h"
#include "serial/linux/DeviceMapPorts.h"
#include "serial/linux/SysfsTty.h"
#include "serial/linux/TermiosSerialDevice.h"

namespace {

// Owns one of each Linux service and hands out references, which stay valid as long as this object
// lives.
class CLinuxServices : public IPlatformServices {
public:
    // Members are built in declaration order, so m_strSysRoot is set before m_ports and the serial
    // devices read it. Moving m_ports above it would hand CDeviceMapPorts an empty root.
    CLinuxServices(const std::string& strSettingsName, const std::string& strTempPrefix)
        : m_settings(COMPANY_NAME, strSettingsName), m_strSysRoot(SysfsRootFromEnvironment()),
          m_ports(CDeviceMapPorts::FromEnvironment(m_strSysRoot)), m_tempDir(strTempPrefix)
    {
    }

    IClock& Clock() override { return m_clock; }
    IFileSystem& Files() override { return m_files; }
    ISettingsStore& Settings() override { return m_settings; }
    IInstalledPorts& Ports() override { return m_ports; }
    IHandoffBus& HandoffBus() override { return m_handoffBus; }
    // Each call returns a new device that the caller owns, all of them given the same sysfs root.
    std::unique_ptr<ISerialDevice> MakeSerialDevice() override
    {
        return std::make_unique<CTermiosSerialDevice>(m_strSysRoot);
    }
    // The folder made at construction with strTempPrefix. The command line treats an empty path as
    // failure to make it.
    const std::string& PrivateTempDir() override { return m_tempDir.Path(); }

private:
    CMonotonicClock m_clock;
    CPosixFileSystem m_files;
    CQtSettingsStore m_settings;
    std::string m_strSysRoot;
    CDeviceMapPorts m_ports;
    CX11HandoffBus m_handoffBus;
    CPrivateTempDir m_tempDir;
};

}  // namespace

std::unique_ptr<IPlatformServices> MakePlatformServices(const std::string& strSettingsName,
                                                        const std::string& strTempPrefix)
{
    // The caller owns the services, and so every reference they hand out.
    return std::make_unique<CLinuxServices>(strSettingsName, strTempPrefix);
}
