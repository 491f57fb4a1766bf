// Windows: the platform's services for both programs.
#include "app/PlatformServices.h"

#include "platform/Product.h"
#include "platform/UserTempDir.h"
#include "platform/win32/RegistrySettingsStore.h"
#include "platform/win32/TickCountClock.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/WindowHandoffBus.h"
#include "serial/win32/RegistryPorts.h"
#include "serial/win32/Win32SerialDevice.h"

namespace {

// Owns one of each Windows service and hands out references, which stay valid as long as this
// object lives.
class CWin32Services : public IPlatformServices {
public:
    // Settings are kept under COMPANY_NAME and strSettingsName, which is how both programs can
    // share them. The temporary folder is named from strTempPrefix.
    CWin32Services(const std::string& strSettingsName, const std::string& strTempPrefix)
        : m_settings(COMPANY_NAME, strSettingsName), m_tempDir(strTempPrefix)
    {
    }

    IClock& Clock() override { return m_clock; }
    IFileSystem& Files() override { return m_files; }
    ISettingsStore& Settings() override { return m_settings; }
    IInstalledPorts& Ports() override { return m_ports; }
    IHandoffBus& HandoffBus() override { return m_handoffBus; }
    // Each call returns a new device that the caller owns.
    std::unique_ptr<ISerialDevice> MakeSerialDevice() override { return std::make_unique<CWin32SerialDevice>(); }
    const std::string& PrivateTempDir() override { return m_tempDir.Path(); }

private:
    CTickCountClock m_clock;
    CWin32FileSystem m_files;
    CRegistrySettingsStore m_settings;
    CRegistryPorts m_ports;
    CWindowHandoffBus m_handoffBus;
    CPrivateTempDir m_tempDir;
};

}  // namespace

std::unique_ptr<IPlatformServices> MakePlatformServices(const std::string& strSettingsName,
                                                        const std::string& strTempPrefix)
{
    // The caller owns the services, and so every reference they hand out.
    return std::make_unique<CWin32Services>(strSettingsName, strTempPrefix);
}
