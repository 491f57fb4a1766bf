#pragma once
#include "app/PortUpdateResult.h"
#include "app/UpdateOptions.h"
#include "app/UpdateReport.h"
#include "image/DescriptionFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HandoffBus.h"
#include "platform/SettingsStore.h"
#include "serial/InstalledPorts.h"
#include "serial/SerialDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum EUpdateExitCode : int {
    EXIT_COMPLETED = 0,
    EXIT_USAGE = 1,
    EXIT_FILES = 2,
    EXIT_PORT = 3,
    EXIT_NO_ANSWER = 4,
    EXIT_PORT_LOST = 5,         // the port went away before the boot loader was reached
    EXIT_RECORD = 6,            // every update ended well, but the update record could not be written
    EXIT_ENDING_BASE = 10,      // + the ending's number, 11 to 17
    EXIT_CONNECTION_LOST = 18,  // the line failed during the transfer
    EXIT_STOPPED = 130,
};

// Makes the serial device of the update.
using CSerialDeviceFactory = std::function<std::unique_ptr<ISerialDevice>()>;

// A private folder for one port's page image in a run of several, removed
// with the object.
class ITempFolder {
public:
    virtual ~ITempFolder() = default;
    // Ends in a separator; empty when the folder could not be made.
    virtual const std::string& Path() const = 0;
};
using CTempFolderFactory = std::function<std::unique_ptr<ITempFolder>()>;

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
    // For runs of several ports (--port more than once, --all-ports,
    // --station): the reports of the ports and the run, and a private
    // folder per port.
    IRunReport* pRunReport = nullptr;
    CTempFolderFactory makeTempFolder;
    std::string strHostName;  // for the update record
};

struct CPortChoice {
    int nPort = -1;         // COM number; 0 for a device path that is no installed port
    std::string strDevice;  // the device path to open
    std::string strError;   // not empty: no port could be chosen
};

// The port requested, else (for a request of no port) the port of the last
// completed update when it is installed, else the only installed port.
CPortChoice ChoosePort(const CPortRequest& request, ISettingsStore& settings,
                       const std::vector<CInstalledPort>& installed);

// The port's name for the user: COM<n>, or the device path given.
std::string PortLabel(const CPortChoice& choice);

// The exit code of a run over several ports: 0 when every update completed,
// else the first failure's in the order of results.
int RunExitCode(const std::vector<CPortUpdateResult>& results);

// Why a port could not be opened, in words a technician can act on.
std::string DescribeOpenFailure(const COpenFailure& failure, const std::string& strPort,
                                const std::vector<CInstalledPort>& installed);

// What an update of one port needs beyond the context: the firmware,
// checked already, and what the run asked for.
struct CPortJob {
    CPortChoice choice;
    std::string strProgramDir;
    CFirmwareDescription desc;
    std::optional<uint32_t> waitTimeoutMs;
    std::string strTempDir;            // this port's page image folder, ends in a separator
    std::optional<std::string> trace;  // the wire trace's file
    bool bRemember = false;            // a completed update's port is remembered for the next run
};

// One port's update, from opening the port to its ending; reports through
// report and returns how it ended. Safe to run for several ports at once,
// each on its own thread.
CPortUpdateResult UpdateOnePort(const CPortJob& job, CCommandLineContext& context, IUpdateReport& report);

// The whole update from a terminal; returns the exit code.
int RunCommandLineUpdate(const CUpdateOptions& options, CCommandLineContext& context);
