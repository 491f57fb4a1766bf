#pragma once
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HandoffBus.h"
#include "platform/SettingsStore.h"
#include "serial/InstalledPorts.h"
#include "serial/SerialDevice.h"

#include <memory>
#include <string>

// Everything an update needs from the computer it runs on, made in one place
// per platform and shared by the window program and the command line.
class IPlatformServices {
public:
    virtual ~IPlatformServices() = default;

    virtual IClock& Clock() = 0;
    virtual IFileSystem& Files() = 0;
    virtual ISettingsStore& Settings() = 0;
    virtual IInstalledPorts& Ports() = 0;
    virtual IHandoffBus& HandoffBus() = 0;
    virtual std::unique_ptr<ISerialDevice> MakeSerialDevice() = 0;

    // A folder of this run's own in the user's temporary directory, named
    // after strPrefix and removed with the services; empty when it cannot be
    // made. Folders that killed runs of the same prefix left are removed.
    virtual const std::string& PrivateTempDir() = 0;
};

// The services of this platform: settings kept under strSettingsName, a
// private folder named after strTempPrefix.
std::unique_ptr<IPlatformServices> MakePlatformServices(const std::string& strSettingsName,
                                                        const std::string& strTempPrefix);
