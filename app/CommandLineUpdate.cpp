/*
 * Runs a firmware update from a terminal. RunCommandLineUpdate opens the update record, checks the
 * firmware once before any Base is touched, then goes to a station run, a run of several ports, or
 * one port chosen by ChoosePort and updated through CUpdateRun::Update. UpdateOnePort takes one
 * port through these steps: an optional wire trace, opening the port handed over by the serial
 * test program, wake commands, the page image, polling for the boot loader, and the protocol
 * dialogue. Every return from UpdateOnePort goes through its end lambda, and CUpdateCleanup's
 * destructor then closes the port, gives it back and deletes the image. CUpdateRun::Record appends
 * one line per result, and a failed append later turns an otherwise completed exit code into
 * EXIT_RECORD.
 */
#include "app/CommandLineUpdate.h"

#include "app/SeveralPorts.h"
#include "app/TraceFile.h"
#include "app/UpdateRecord.h"
#include "app/UpdateRun.h"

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
#include "update/WireTrace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Builds the port list that error texts end with: each installed port as its name followed by its
// device in parentheses, or a sentence saying there are none instead of a bare heading.
std::string InstalledList(const std::vector<CInstalledPort>& installed)
{
    if (installed.empty())
        return "No serial ports are installed on this computer.";
    std::string list = "Installed ports:";
    for (const auto& port : installed)
        list += " " + port.name + " (" + port.device + ")";
    return list;
}

// Pauses ms, but gives up early when a stop is asked for.
bool PauseUnlessStopped(const CDeviceLink& link, uint32_t ms)
{
    // Tick counts are unsigned 32-bit, so the subtraction below still gives the right elapsed time
    // if the counter wraps during the pause.
    const uint32_t dwStart = link.clock.GetTickCount();
    for (;;) {
        if (link.StopRequested())
            return false;
        const uint32_t dwElapsed = link.clock.GetTickCount() - dwStart;
        if (dwElapsed >= ms)
            return true;
        // Sleeps at most 50 ms at a time, so a stop is noticed within about 50 ms; e.g. ms 120
        // sleeps about 50, 50 and then 20.
        link.clock.Sleep(std::min<uint32_t>(ms - dwElapsed, 50));
    }
}

// Passes the dialogue's notices to the report and keeps the figures of the
// summary and the record.
class CReportNotices : public IBootLoaderNotices {
public:
    // The start time is taken at construction, and UpdateOnePort builds the notices just before
    // the transfer, so Elapsed counts transfer time only, not the wait for the Base.
    CReportNotices(IUpdateReport& report, IClock& clock, CPortUpdateResult& result)
        : m_report(report), m_clock(clock), m_result(result), m_dwStart(clock.GetTickCount())
    {
    }

    void OnVersion(const std::string& strVersion) override
    {
        m_result.strBootLoaderVersion = strVersion;
        m_report.Version(strVersion);
    }
    void OnPage(int nIndex, int nCount) override
    {
        // A page is sent only once every page before it was taken.
        m_result.nPagesTaken = nIndex;
        m_result.nPages = nCount;
        m_report.Page(nIndex, nCount, Elapsed());
    }
    // Resends are only counted for the summary and the record; the report hears nothing of them.
    void OnResend(int) override { ++m_result.nResends; }
    uint32_t Elapsed() { return m_clock.GetTickCount() - m_dwStart; }

private:
    IUpdateReport& m_report;
    IClock& m_clock;
    CPortUpdateResult& m_result;
    uint32_t m_dwStart;
};

// Four endings have codes of their own; any other gives EXIT_ENDING_BASE plus the ending's enum
// value, e.g. a value of 3 exits with 13.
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
    // Declared after the port and the handoff in UpdateOnePort, so this runs before their
    // destructors on every return. The port is closed before the test program resumes it. image
    // may still be null when the update ended before the page image was built.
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
COutcome CancelledOutcome()
{
    // Not completed and with an empty result line, so the message alone tells the user what
    // happened.
    return COutcome{false, "",
                    CMessage{"Firmware update cancelled; nothing was sent to the boot loader of the "
                                 + std::string(DEVICE_NAME) + ", so its firmware is as it was.",
                             FIRMWARE_ERROR_CAPTION, EMessageIcon::None}};
}

// The firmware checked before any Base is touched: a missing, empty or
// oversized file must not disturb a Base at all.
struct CCheckedFirmware {
    CFirmwareDescription desc;
    // The options' program directory when given, else the context's; the description and firmware
    // files are looked up there.
    std::string strProgramDir;
    int nExitCode = EXIT_COMPLETED;  // not 0: refused, and said so
};

// Loads the description and shows its messages and firmware lines, then refuses in this order: a
// stop already asked for, an update the description disables, a firmware file whose size check
// reports a problem. Only a stop is reported as an ending here; a disabled update adds no message
// beyond the description's own.
CCheckedFirmware CheckFirmware(const CUpdateOptions& options, CCommandLineContext& context, IUpdateReport& report)
{
    CCheckedFirmware checked;
    checked.strProgramDir = options.programDir.value_or(context.strProgramDir);
    checked.desc = LoadDescriptionFile(context.files, checked.strProgramDir);
    const CFirmwareDescription& desc = checked.desc;
    for (const auto& message : desc.messages)
        report.Message(message);
    if (desc.firmwareFileLine)
        report.Status(*desc.firmwareFileLine);
    report.Status(desc.firmwareVersionLine);
    // A stop this early is reported as an ending with a duration of 0, before any port is opened.
    if (context.pStop != nullptr && context.pStop->load()) {
        report.Ending(EBootLoaderEnding::Stopped, CancelledOutcome(), EXIT_STOPPED, 0);
        checked.nExitCode = EXIT_STOPPED;
    } else if (!desc.bUpdateEnabled) {
        checked.nExitCode = EXIT_FILES;
    } else if (const auto problem = CheckFirmwareSize(context.files, checked.strProgramDir, desc.strFirmwareFile)) {
        report.Message(*problem);
        checked.nExitCode = EXIT_FILES;
    }
    return checked;
}

}  // namespace

std::string PortLabel(const CPortChoice& choice)
{
    // nPort is 0 for a device path that matched no COM port and -1 in a failed choice; both show
    // the device path instead.
    return choice.nPort > 0 ? ComPortName(choice.nPort) : choice.strDevice;
}

int RunExitCode(const std::vector<CPortUpdateResult>& results)
{
    for (const CPortUpdateResult& result : results)
        if (result.nExitCode != EXIT_COMPLETED)
            return result.nExitCode;
    return EXIT_COMPLETED;
}

CPortChoice ChoosePort(const CPortRequest& request, ISettingsStore& settings,
                       const std::vector<CInstalledPort>& installed)
{
    CPortChoice choice;
    // A device path wins over a number and is kept as given. Its COM number is looked up only so
    // PortLabel can show COM<n>; nPort stays 0 when no installed port named COM<n> has that
    // device.
    if (!request.strDevice.empty()) {
        choice.nPort = 0;
        for (const auto& port : installed) {
            if (port.device == request.strDevice && ParseComPortName(port.name) > 0) {
                choice.nPort = ParseComPortName(port.name);
                break;
            }
        }
        choice.strDevice = request.strDevice;
        return choice;
    }
    int nPort = request.nPort;
    if (nPort < 0) {
        // The stored port of the last completed update, -1 when none is stored, is taken only when
        // DeviceOfPort finds an installed device for it, so a port since removed falls through.
        const int nStored = settings.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1);
        if (!DeviceOfPort(installed, nStored).empty())
            nPort = nStored;
    }
    if (nPort < 0) {
        std::vector<int> numbers;
        for (const auto& port : installed)
            if (const int n = ParseComPortName(port.name); n > 0)
                numbers.push_back(n);
        // Exactly one installed COM port is taken without asking. With none, or with e.g. COM3 and
        // COM4 installed and nothing requested or stored, the user is asked to choose.
        if (numbers.size() != 1) {
            choice.strError = "Choose the Base's port with --port. " + InstalledList(installed);
            return choice;
        }
        nPort = numbers.front();
    }
    // A requested number is not checked against the installed list here; opening the port reports
    // it.
    choice.nPort = nPort;
    choice.strDevice = DeviceOfPort(installed, nPort);
    return choice;
}

std::string DescribeOpenFailure(const COpenFailure& failure, const std::string& strPort,
                                const std::vector<CInstalledPort>& installed)
{
    // The failure's own device path when known, else the port label, so each message names
    // something the user can find.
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
        // With no group known, the advice names "dialout".
        const std::string group = failure.group.empty() ? std::string("dialout") : failure.group;
        return "Permission denied on " + device + ". Add your user to the group \"" + group
            + "\" that owns the device (sudo usermod -aG " + group + " $USER), then log out and in again.";
    }
    case EOpenError::Busy:
        return device + " is held by another program. Close that program and try again.";
    default:
        // Any other error shows its raw detail after the device.
        return device + ": " + failure.detail;
    }
}

CPortUpdateResult UpdateOnePort(const CPortJob& job, CCommandLineContext& context, IUpdateReport& report)
{
    const CPortChoice& choice = job.choice;
    const uint32_t dwStart = context.clock.GetTickCount();
    CPortUpdateResult result;
    result.strPort = PortLabel(choice);
    result.strDevice = choice.strDevice;
    result.firmware.strFile = job.desc.strFirmwareFile;
    result.firmware.strVersion = job.desc.strFirmwareVersion;
    // Every way out of the update: its ending reported once, its figures kept.
    std::unique_ptr<CTraceFile> trace;
    auto end = [&](const std::string& strEnding, int nExitCode, const CMessage& message) {
        if (trace) {
            // Only the message's first line goes into the trace and the result; e.g. "Unable to
            // open COM3\nPermission denied..." keeps "Unable to open COM3", and a text without
            // '\n' is kept whole because find returns npos.
            trace->Trace().Note("ending " + strEnding + ": " + message.strText.substr(0, message.strText.find('\n')));
            trace->Trace().Flush();
            // A trace that could not be written whole is reported, but the ending and exit code
            // stay as they are.
            if (trace->Failed())
                report.Message(CMessage{"The wire trace " + trace->Path() + " could not be written whole.",
                                        context.strAppName, EMessageIcon::Exclamation});
        }
        result.strEnding = strEnding;
        result.nExitCode = nExitCode;
        result.strText = message.strText.substr(0, message.strText.find('\n'));
        // Counts from the job's start, so it includes opening, waking and the wait for the Base.
        result.nDurationMs = context.clock.GetTickCount() - dwStart;
        return result;
    };
    auto endWithMessage = [&](const std::string& strEnding, int nExitCode, const CMessage& message) {
        report.Message(message);
        return end(strEnding, nExitCode, message);
    };
    auto stopped = [&context] { return context.pStop != nullptr && context.pStop->load(); };
    // Called only before the Base has answered, which is what lets CancelledOutcome's text say the
    // firmware is as it was.
    auto cancelled = [&] {
        const COutcome outcome = CancelledOutcome();
        report.Ending(EBootLoaderEnding::Stopped, outcome, EXIT_STOPPED, 0);
        return end("stopped", EXIT_STOPPED, outcome.message);
    };

    // The trace first: it must see the port from its opening, and outlive it.
    if (job.trace) {
        std::string strError;
        trace = CTraceFile::Open(context.files, *job.trace, context.clock, strError);
        // A trace that cannot be opened ends the job before the port is touched; Open fills
        // strError for the message.
        if (!trace)
            return endWithMessage("files", EXIT_FILES,
                                  CMessage{strError, context.strAppName, EMessageIcon::Exclamation});
        trace->Trace().Note("orvendale-update on " + PortLabel(choice) + ", firmware " + job.desc.strFirmwareFile
                            + " version " + job.desc.strFirmwareVersion);
    }
    std::unique_ptr<ISerialDevice> device = context.makeDevice();
    // With a trace, the device is wrapped so the traffic through it is also written to the trace.
    if (trace)
        device = TraceSerialDevice(std::move(device), trace->Trace());
    CRS232 port(std::move(device), context.ports);
    // link runs on the trace's clock when tracing and on the context's otherwise; the wait loop
    // below still times its timeout on context.clock.
    CDeviceLink link{port, trace ? trace->Clock() : context.clock, context.pStop};
    CTestProgramHandoff handoff(context.handoffBus, context.clock);
    // Built after port and handoff, so it is destroyed before them on every return below.
    CUpdateCleanup cleanup(port, handoff, context.files, job.strTempDir);
    auto portLost = [&] {
        return endWithMessage(
            "port-lost", EXIT_PORT_LOST,
            CMessage{PortLostText(PortLabel(choice)), FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation});
    };

    // The open result is checked only after the hardware is listed and a stop is checked, so a
    // stop asked for during opening ends as a cancellation rather than an open failure.
    const bool bOpen = OpenUpdatePort(link, handoff, choice.nPort, choice.strDevice);
    // The port's hardware as it is now: a port that goes away takes its
    // description with it.
    std::vector<CInstalledPort> installed;
    context.ports.List(installed);
    for (const CInstalledPort& known : installed)
        if ((choice.nPort > 0 && ParseComPortName(known.name) == choice.nPort) || known.device == choice.strDevice)
            result.hardware = known;
    if (stopped())
        return cancelled();
    if (!bOpen) {
        return endWithMessage("port", EXIT_PORT,
                              CMessage{UnableToOpenPortText(PortLabel(choice)) + "\n"
                                           + DescribeOpenFailure(port.LastOpenFailure(), PortLabel(choice), installed),
                                       "", EMessageIcon::Exclamation});
    }

    // A failure to send the wake commands is treated as the port having gone away.
    if (!SendWakeCommands(link))
        return portLost();
    // The firmware file is checked again here, after waking, and once more after the Base answers,
    // so a file that went away in the meantime ends the update before the transfer.
    const CFirmwareCheck check = CheckFirmwareFile(context.files, job.strProgramDir, job.desc.strFirmwareFile);
    if (!check.bOpened)
        return endWithMessage("files", EXIT_FILES, *check.message);
    if (stopped())
        return cancelled();
    if (!SendCommandZ(link))
        return portLost();

    CPageImageResult image =
        BuildPageImage(context.files, job.strProgramDir, job.strTempDir, job.desc.strFirmwareFile, context.strAppName);
    // The image is handed to cleanup before bComplete is checked, so a partly built image is
    // deleted as well.
    cleanup.image = std::move(image.image);
    if (!image.bComplete)
        return endWithMessage("files", EXIT_FILES, *image.message);
    result.firmware = ReadFirmwareFacts(context.files, job.strProgramDir, job.desc);

    report.Waiting(PortLabel(choice), RESET_PROMPT);
    // The wait timeout counts from the prompt, not from the job's start.
    const uint32_t dwWaitStart = context.clock.GetTickCount();
    for (;;) {
        if (stopped())
            return cancelled();
        const EPollResult poll = PollForBootLoader(port);
        if (poll == EPollResult::PortLost)
            return portLost();
        if (poll == EPollResult::Answered)
            break;
        // Without a timeout the loop waits until an answer, a stop or a lost port; e.g.
        // waitTimeoutMs 30000 gives a text of "30.0 seconds".
        if (job.waitTimeoutMs && context.clock.GetTickCount() - dwWaitStart >= *job.waitTimeoutMs) {
            char text[160];
            std::snprintf(text, sizeof text, "No answer from the %s within %.1f seconds; nothing was sent to it.",
                          DEVICE_NAME, *job.waitTimeoutMs / 1000.0);
            return endWithMessage("no-answer", EXIT_NO_ANSWER,
                                  CMessage{text, FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation});
        }
        // Polls every POLL_PERIOD_MS; a stop during the pause ends as a cancellation.
        if (!PauseUnlessStopped(link, POLL_PERIOD_MS))
            return cancelled();
    }
    // Read by CUpdateRun::Update: a station port where this stays false gets no record line.
    result.bBaseAnswered = true;

    // The transfer: check the file once more, then the dialogue.
    const CFirmwareCheck recheck = CheckFirmwareFile(context.files, job.strProgramDir, job.desc.strFirmwareFile);
    if (!recheck.bOpened)
        return endWithMessage("files", EXIT_FILES, *recheck.message);
    result.strLatency = port.DescribeLatency();
    if (trace)
        trace->Trace().Note("latency: " + (result.strLatency.empty() ? "not known" : result.strLatency));
    report.TransferStart(image.nPagesWritten, result.strLatency);
    CReportNotices notices(report, context.clock, result);
    // The transfer reads the image file held open in cleanup, the same file that was built above.
    const EBootLoaderEnding ending = RunBootLoaderProtocol(link, cleanup.image.get(), notices);
    const COutcome outcome = DescribeOutcome(ending);
    // OnPage sets nPagesTaken to the index of the page being sent, so after the last page of 40 it
    // stands at 39; a completed transfer raises it to nPages here.
    if (outcome.bCompleted)
        result.nPagesTaken = result.nPages;
    result.bCompleted = outcome.bCompleted;
    // Only single-port runs remember the port; RememberCompletedPort is given whether the update
    // completed.
    if (job.bRemember)
        RememberCompletedPort(context.settings, outcome.bCompleted, port.GetPortNumber());
    // Closed before the ending is reported; cleanup still resumes the test program and deletes the
    // image when the function returns.
    port.Close();
    const int nExitCode = ExitCodeOf(ending);
    // Time since the notices were built, so the transfer alone.
    result.nTransferMs = notices.Elapsed();
    report.Ending(ending, outcome, nExitCode, result.nTransferMs);
    return end(EndingName(ending), nExitCode, outcome.message);
}

std::string TraceFileOf(const std::string& strTraceFile, const std::string& strPort, bool bSeveral)
{
    if (!bSeveral)
        return strTraceFile;
    // "trace.txt" and COM3 make "trace-COM3.txt"; a device path's
    // separators become '_' so that it names a file beside the others.
    std::string name = strPort;
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    const size_t nSlash = strTraceFile.find_last_of("/\\");
    const size_t nDot = strTraceFile.find_last_of('.');
    // With no usable extension (no dot, a dot only in a directory name, or a name starting with a
    // dot) the port is appended. For example ".trace" gives ".trace-COM3" because npos+1 wraps to
    // 0, and "logs.d/trace" gives "logs.d/trace-COM3".
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash) || nDot == nSlash + 1)
        return strTraceFile + "-" + name;
    return strTraceFile.substr(0, nDot) + "-" + name + strTraceFile.substr(nDot);
}

CPortUpdateResult CUpdateRun::Update(const CPortChoice& choice, IUpdateReport& report, const std::string& strTempDir,
                                     bool bSeveral)
{
    CPortJob job;
    job.choice = choice;
    job.strProgramDir = strProgramDir;
    job.desc = desc;
    job.waitTimeoutMs = options.waitTimeoutMs;
    job.strTempDir = strTempDir;
    if (options.traceFile)
        job.trace = TraceFileOf(*options.traceFile, PortLabel(choice), bSeveral);
    // Only a single-port run remembers its port for the next run.
    job.bRemember = !bSeveral;
    const CPortUpdateResult result = UpdateOnePort(job, context, report);
    // A station's port where no Base answered saw no update.
    if (!options.bStation || result.bBaseAnswered)
        Record(result, report);
    return result;
}

void CUpdateRun::Record(const CPortUpdateResult& result, IUpdateReport& report)
{
    // Without a record file there is nothing to write.
    if (pRecord == nullptr)
        return;
    const std::string line =
        UpdateRecordLine(result, context.strHostName, UtcTimeText(std::chrono::system_clock::now()));
    std::string strError;
    if (!pRecord->Append(line, strError)) {
        report.Message(CMessage{strError, context.strAppName, EMessageIcon::Exclamation});
        // The run goes on; ExitCode later turns only an otherwise completed run into EXIT_RECORD.
        bRecordFailed = true;
    }
}

int CUpdateRun::ExitCode(int nExitCode) const
{
    // A failure code is kept even when recording also failed; e.g. EXIT_PORT stays 3.
    return nExitCode == EXIT_COMPLETED && bRecordFailed ? EXIT_RECORD : nExitCode;
}

namespace {

// A refused run still leaves its line in the record, for each port it was
// to update (or one without a port when none was named).
void RecordRefusal(CUpdateRun& run, int nExitCode, const std::string& strEnding)
{
    std::vector<CPortRequest> requests = run.options.ports;
    if (requests.empty())
        requests.push_back({});
    for (const CPortRequest& request : requests) {
        CPortUpdateResult result;
        // Labelled the way PortLabel would label it, since no choice was made.
        result.strPort = request.nPort > 0 ? ComPortName(request.nPort) : request.strDevice;
        result.strDevice = request.strDevice;
        result.strEnding = strEnding;
        result.nExitCode = nExitCode;
        result.firmware = ReadFirmwareFacts(run.context.files, run.strProgramDir, run.desc);
        result.strText = "The firmware was refused before any Base was woken.";
        run.Record(result, run.context.report);
    }
}

}  // namespace

int RunCommandLineUpdate(const CUpdateOptions& options, CCommandLineContext& context)
{
    const bool bSingle = options.SinglePort();
    // A run of several ports needs a run report; without one it is a usage error.
    if (!bSingle && context.pRunReport == nullptr)
        return EXIT_USAGE;
    // A single port reports straight to context.report; otherwise run-level messages go to the run
    // report's Run.
    IUpdateReport& report = bSingle ? context.report : context.pRunReport->Run();

    // The record first: an update that could not be recorded is not started.
    std::optional<CUpdateRecord> record;
    if (options.recordFile) {
        record.emplace(context.files, *options.recordFile);
        std::string strError;
        if (!record->Open(strError)) {
            report.Message(CMessage{strError, context.strAppName, EMessageIcon::Exclamation});
            return EXIT_RECORD;
        }
    }

    const CCheckedFirmware firmware = CheckFirmware(options, context, report);
    // run holds the record by pointer; record lives until this function returns, after every use
    // of run.
    CUpdateRun run{options, context, firmware.desc, firmware.strProgramDir, record ? &*record : nullptr};
    if (firmware.nExitCode != EXIT_COMPLETED) {
        // The refusal is recorded under "stopped" for a stop and "files" for every other refusal,
        // then returned through ExitCode so a failed record still shows.
        RecordRefusal(run, firmware.nExitCode, firmware.nExitCode == EXIT_STOPPED ? "stopped" : "files");
        return run.ExitCode(firmware.nExitCode);
    }
    if (options.bStation)
        return run.ExitCode(RunStation(run));

    std::vector<CInstalledPort> installed;
    context.ports.List(installed);
    if (!bSingle)
        return run.ExitCode(RunSeveralPorts(run, installed));

    const CPortChoice choice =
        ChoosePort(options.ports.empty() ? CPortRequest{} : options.ports.front(), context.settings, installed);
    if (!choice.strError.empty()) {
        report.Message(CMessage{choice.strError, context.strAppName, EMessageIcon::Exclamation});
        return EXIT_USAGE;
    }
    // bSeveral false lets the port be remembered and uses the trace file name unchanged.
    const CPortUpdateResult result = run.Update(choice, report, context.strTempDir, false);
    return run.ExitCode(result.nExitCode);
}
