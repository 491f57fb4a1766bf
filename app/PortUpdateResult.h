#pragma once
#include "serial/InstalledPorts.h"

#include <cstdint>
#include <string>

// The firmware an update sends, as the update record names it.
struct CFirmwareFacts {
    std::string strFile;     // the name the description file gives
    std::string strVersion;  // the version the description file gives
    int64_t nSize = -1;      // -1: the file could not be read
    std::string strSha256;   // lowercase hex; empty when the file could not be read
};

// How the update of one port ended, for the summary and the record.
struct CPortUpdateResult {
    std::string strPort;      // COM<n>, or the device path given
    std::string strDevice;    // the device opened
    CInstalledPort hardware;  // what the installed ports told of it when it was opened
    std::string strBootLoaderVersion;
    std::string strLatency;  // what the driver said of its latency, when open
    // "E1" to "E10" after the boot loader answered; else "stopped", "port"
    // (could not be opened), "port-lost", "no-answer" or "files".
    std::string strEnding;
    bool bCompleted = false;
    bool bBaseAnswered = false;  // the boot loader answered the poll
    int nExitCode = 0;
    int nPages = 0;       // pages of the image, once the transfer started
    int nPagesTaken = 0;  // pages the Base accepted
    int nResends = 0;
    uint32_t nTransferMs = 0;  // from the boot loader's answer to the ending
    uint32_t nDurationMs = 0;  // from the start of the port's update to its ending
    std::string strText;       // the first line of the ending's message
    CFirmwareFacts firmware;
};
