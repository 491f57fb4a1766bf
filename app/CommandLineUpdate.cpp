#include "app/CommandLineUpdate.h"

#include "image/DescriptionFile.h"
#include "image/FirmwareFile.h"
#include "image/PageImage.h"
#include "platform/Product.h"
#include "serial/PortHandoff.h"
#include "serial/PortName.h"
#include "serial/RS232.h"
#include "update/BootLoaderProtocol.h"
#include "update/DeviceCommands.h"
#include "update/UpdateSteps.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string InstalledList(const std::vector<CInstalledPort>& installed)
{
    if (installed.empty())
        return "No serial ports are installed on this computer.";
    std::string list = "Installed ports:";
    for (const auto& port : installed)
        list += " " + port.name + " (" + port.device + ")";
    return list;
}

std::string PortLabel(const CPortChoice& choice)
{
    return choice.nPort > 0 ? ComPortName(choice.nPort) : choice.strDevice;
}

// Pauses ms, but gives up early when a stop is asked for.
bool PauseUnlessStopped(const CDeviceLink& link, uint32_t ms)
{
    const uint32_t dwStart = link.clock.GetTickCount();
    for (;;) {
        if (link.StopRequested())
            return false;
        const uint32_t dwElapsed = link.clock.GetTickCount() - dwStart;
        if (dwElapsed >= ms)
            return true;
        link.clock.Sleep(std::min<uint32_t>(ms - dwElapsed, 50));
    }
}

class CReportNotices : public IBootLoaderNotices {
public:
    CReportNotices(IUpdateReport& report, IClock& clock)
        : m_report(report), m_clock(clock), m_dwStart(clock.GetTickCount())
    {
    }

    void OnVersion(const std::string& strVersion) override { m_report.Version(strVersion); }
    void OnPage(int nIndex, int nCount) override { m_report.Page(nIndex, nCount, Elapsed()); }
    uint32_t Elapsed() { return m_clock.GetTickCount() - m_dwStart; }

private:
    IUpdateReport& m_report;
    IClock& m_clock;
    uint32_t m_dwStart;
};

int ExitCodeOf(EBootLoaderEnding ending)
{
    switch (ending) {
    case EBootLoaderEnding::E8_Completed:
        return EXIT_COMPLETED;
    case EBootLoaderEnding::E9_EmptyImage:
        return EXIT_FILES;
    case EBootLoaderEnding::E10_ConnectionLost:
        return EXIT_CONNECTION_LOST;
    case EBootLoaderEnding::Stopped:
        return EXIT_STOPPED;
    default:
        return EXIT_ENDING_BASE + static_cast<int>(ending);
    }
}

// Closes the port, gives it back to the serial test program and removes
// the page image on every way out.
class CUpdateCleanup {
public:
    CUpdateCleanup(CRS232& port, CTestProgramHandoff& handoff, IFileSystem& files, std::string strTempDir)
        : m_port(port), m_handoff(handoff), m_files(files), m_strTempDir(std::move(strTempDir))
    {
    }
    ~CUpdateCleanup()
    {
        m_port.Close();
        m_handoff.ResumeTestProgramPort();
        DeletePageImage(m_files, m_strTempDir, std::move(image));
    }
    CUpdateCleanup(const CUpdateCleanup&) = delete;
    CUpdateCleanup& operator=(const CUpdateCleanup&) = delete;

    // The page image from its build to the end, held open so that the
    // transfer sends exactly the bytes that were built.
    std::unique_ptr<IFile> image;

private:
    CRS232& m_port;
    CTestProgramHandoff& m_handoff;
    IFileSystem& m_files;
    std::string m_strTempDir;
};

// A stop before the boot loader answered: nothing reached it, so the Base's
// firmware is as it was.
void ReportCancelled(IUpdateReport& report)
{
    const COutcome outcome{false, "",
                           CMessage{"Firmware update cancelled; nothing was sent to the boot loader of the "
                                        + std::string(DEVICE_NAME) + ", so its firmware is as it was.",
                                    FIRMWARE_ERROR_CAPTION, EMessageIcon::None}};
    report.Ending(EBootLoaderEnding::Stopped, outcome, EXIT_STOPPED, 0);
}

}  // namespace

CPortChoice ChoosePort(const CUpdateOptions& options, ISettingsStore& settings,
                       const std::vector<CInstalledPort>& installed)
{
    CPortChoice choice;
    if (!options.strDevice.empty()) {
        choice.nPort = 0;
        for (const auto& port : installed) {
            if (port.device == options.strDevice && ParseComPortName(port.name) > 0) {
                choice.nPort = ParseComPortName(port.name);
                break;
            }
        }
        choice.strDevice = options.strDevice;
        return choice;
    }
    int nPort = options.nPort;
    if (nPort < 0) {
        const int nStored = settings.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1);
        if (!DeviceOfPort(installed, nStored).empty())
            nPort = nStored;
    }
    if (nPort < 0) {
        std::vector<int> numbers;
        for (const auto& port : installed)
            if (const int n = ParseComPortName(port.name); n > 0)
                numbers.push_back(n);
        if (numbers.size() != 1) {
            choice.strError = "Choose the Base's port with --port. " + InstalledList(installed);
            return choice;
        }
        nPort = numbers.front();
    }
    choice.nPort = nPort;
    choice.strDevice = DeviceOfPort(installed, nPort);
    return choice;
}

std::string DescribeOpenFailure(const COpenFailure& failure, const std::string& strPort,
                                const std::vector<CInstalledPort>& installed)
{
    const std::string device = failure.device.empty() ? strPort : failure.device;
    switch (failure.error) {
    case EOpenError::NotInstalled:
        return strPort + " is not installed on this computer. " + InstalledList(installed);
    case EOpenError::NoDevice:
        return "There is no device " + device + " behind " + strPort + ". Is the Base plugged in?";
    case EOpenError::PermissionDenied: {
        // Joining root's group would give away far more than a serial port.
        if (failure.group == "root" || failure.group == "0")
            return "Permission denied on " + device
                + ", which belongs to root's group. Ask your administrator to give the device to a serial port group "
                  "such as \"dialout\" (a udev rule does it), then join that group.";
        const std::string group = failure.group.empty() ? std::string("dialout") : failure.group;
        return "Permission denied on " + device + ". Add your user to the group \"" + group
            + "\" that owns the device (sudo usermod -aG " + group + " $USER), then log out and in again.";
    }
    case EOpenError::Busy:
        return device + " is held by another program. Close that program and try again.";
    default:
        return device + ": " + failure.detail;
    }
}

int RunCommandLineUpdate(const CUpdateOptions& options, CCommandLineContext& context)
{
    IUpdateReport& report = context.report;
    const std::string strProgramDir = options.programDir.value_or(context.strProgramDir);
    // Ctrl-C ends the update with 130 wherever it comes; before the boot
    // loader answers, nothing more goes to the Base.
    auto stopped = [&context] { return context.pStop != nullptr && context.pStop->load(); };
    auto cancelled = [&report] {
        ReportCancelled(report);
        return EXIT_STOPPED;
    };

    // The firmware first: a missing, empty or oversized file must not
    // disturb the Base at all.
    const CFirmwareDescription desc = LoadDescriptionFile(context.files, strProgramDir);
    for (const auto& message : desc.messages)
        report.Message(message);
    if (desc.firmwareFileLine)
        report.Status(*desc.firmwareFileLine);
    report.Status(desc.firmwareVersionLine);
    if (stopped())
        return cancelled();
    if (!desc.bUpdateEnabled)
        return EXIT_FILES;
    if (const auto problem = CheckFirmwareSize(context.files, strProgramDir, desc.strFirmwareFile)) {
        report.Message(*problem);
        return EXIT_FILES;
    }

    std::vector<CInstalledPort> installed;
    context.ports.List(installed);
    const CPortChoice choice = ChoosePort(options, context.settings, installed);
    if (!choice.strError.empty()) {
        report.Message(CMessage{choice.strError, context.strAppName, EMessageIcon::Exclamation});
        return EXIT_USAGE;
    }

    CRS232 port(context.makeDevice(), context.ports);
    CDeviceLink link{port, context.clock, context.pStop};
    CTestProgramHandoff handoff(context.handoffBus, context.clock);
    CUpdateCleanup cleanup(port, handoff, context.files, context.strTempDir);
    auto portLost = [&] {
        report.Message(CMessage{PortLostText(PortLabel(choice)), FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation});
        return EXIT_PORT_LOST;
    };

    const bool bOpen = OpenUpdatePort(link, handoff, choice.nPort, choice.strDevice);
    if (stopped())
        return cancelled();
    if (!bOpen) {
        report.Message(CMessage{UnableToOpenPortText(PortLabel(choice)) + "\n"
                                    + DescribeOpenFailure(port.LastOpenFailure(), PortLabel(choice), installed),
                                "", EMessageIcon::Exclamation});
        return EXIT_PORT;
    }

    if (!SendWakeCommands(link))
        return portLost();
    const CFirmwareCheck check = CheckFirmwareFile(context.files, strProgramDir, desc.strFirmwareFile);
    if (!check.bOpened) {
        report.Message(*check.message);
        return EXIT_FILES;
    }
    if (stopped())
        return cancelled();
    if (!SendCommandZ(link))
        return portLost();

    CPageImageResult image =
        BuildPageImage(context.files, strProgramDir, context.strTempDir, desc.strFirmwareFile, context.strAppName);
    cleanup.image = std::move(image.image);
    if (!image.bComplete) {
        report.Message(*image.message);
        return EXIT_FILES;
    }

    report.Waiting(PortLabel(choice), RESET_PROMPT);
    const uint32_t dwWaitStart = context.clock.GetTickCount();
    for (;;) {
        if (stopped())
            return cancelled();
        const EPollResult poll = PollForBootLoader(port);
        if (poll == EPollResult::PortLost)
            return portLost();
        if (poll == EPollResult::Answered)
            break;
        if (options.waitTimeoutMs && context.clock.GetTickCount() - dwWaitStart >= *options.waitTimeoutMs) {
            char text[160];
            std::snprintf(text, sizeof text, "No answer from the %s within %.1f seconds; nothing was sent to it.",
                          DEVICE_NAME, *options.waitTimeoutMs / 1000.0);
            report.Message(CMessage{text, FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation});
            return EXIT_NO_ANSWER;
        }
        if (!PauseUnlessStopped(link, POLL_PERIOD_MS))
            return cancelled();
    }

    // The transfer: check the file once more, then the dialogue.
    const CFirmwareCheck recheck = CheckFirmwareFile(context.files, strProgramDir, desc.strFirmwareFile);
    if (!recheck.bOpened) {
        report.Message(*recheck.message);
        return EXIT_FILES;
    }
    report.TransferStart(image.nPagesWritten);
    CReportNotices notices(report, context.clock);
    const EBootLoaderEnding ending = RunBootLoaderProtocol(link, cleanup.image.get(), notices);
    const COutcome outcome = DescribeOutcome(ending);
    RememberCompletedPort(context.settings, outcome.bCompleted, port.GetPortNumber());
    port.Close();
    const int nExitCode = ExitCodeOf(ending);
    report.Ending(ending, outcome, nExitCode, notices.Elapsed());
    return nExitCode;
}
