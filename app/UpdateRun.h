#pragma once
#include "app/CommandLineUpdate.h"
#include "app/UpdateRecord.h"

#include <atomic>
#include <string>

// What every port's update in one run shares: the options, the firmware
// checked once before any Base was touched, and the update record.
struct CUpdateRun {
    const CUpdateOptions& options;
    CCommandLineContext& context;
    CFirmwareDescription desc;
    std::string strProgramDir;
    CUpdateRecord* pRecord = nullptr;
    std::atomic<bool> bRecordFailed = false;

    // Updates the Base on one port (bSeveral: one of several in this run),
    // reporting through report, the page image in strTempDir; records the
    // ending. Safe to call for several ports at once.
    CPortUpdateResult Update(const CPortChoice& choice, IUpdateReport& report, const std::string& strTempDir,
                             bool bSeveral);
    // Appends the ending's line to the record; a line not written is said.
    void Record(const CPortUpdateResult& result, IUpdateReport& report);
    // nExitCode, unless it says all went well and the record failed.
    int ExitCode(int nExitCode) const;
};

// The wire trace's file for one port: strTraceFile itself for a run of one
// port, else strTraceFile with the port's name added before its extension.
std::string TraceFileOf(const std::string& strTraceFile, const std::string& strPort, bool bSeveral);
