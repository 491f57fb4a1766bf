#pragma once
#include "app/UpdateOptions.h"
#include "app/UpdateReport.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HandoffBus.h"
#include "platform/SettingsStore.h"
#include "serial/InstalledPorts.h"
#include "serial/SerialDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum EUpdateExitCode : int {
    EXIT_COMPLETED = 0,
    EXIT_USAGE = 1,
    EXIT_FILES = 2,
    EXIT_PORT = 3,
    EXIT_NO_ANSWER = 4,
    EXIT_PORT_LOST = 5,         // the port went away before the boot loader was reached
    EXIT_ENDING_BASE = 10,      // + the ending's number, 11 to 17
    EXIT_CONNECTION_LOST = 18,  // the line failed during the transfer
    EXIT_STOPPED = 130,
};

// Makes the serial device of the update.
using CSerialDeviceFactory = std::function<std::unique_ptr<ISerialDevice>()>;

// Everything a command-line update talks to.
struct CCommandLineContext {
    IClock& clock;
    IFileSystem& files;
    ISettingsStore& settings;
    IInstalledPorts& ports;
    IHandoffBus& handoffBus;  // to borrow the port from the serial test program
    CSerialDeviceFactory makeDevice;
    IUpdateReport& report;
    const std::atomic<bool>* pStop = nullptr;  // Ctrl-C
    std::string strProgramDir;                 // used when the options give none
    std::string strTempDir;                    // where the page image goes, ends in '/'
    std::string strAppName;
};

struct CPortChoice {
    int nPort = -1;         // COM number; 0 for a device path that is no installed port
    std::string strDevice;  // the device path to open
    std::string strError;   // not empty: no port could be chosen
};

// The port given, else the port of the last completed update when it is
// installed, else the only installed port.
CPortChoice ChoosePort(const CUpdateOptions& options, ISettingsStore& settings,
                       const std::vector<CInstalledPort>& installed);

// Why a port could not be opened, in words a technician can act on.
std::string DescribeOpenFailure(const COpenFailure& failure, const std::string& strPort,
                                const std::vector<CInstalledPort>& installed);

// The whole update from a terminal; returns the exit code.
int RunCommandLineUpdate(const CUpdateOptions& options, CCommandLineContext& context);
