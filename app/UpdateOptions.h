#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One --port: a COM name or a device path.
struct CPortRequest {
    int nPort = -1;         // from --port COM<n>
    std::string strDevice;  // from --port PATH
    bool operator==(const CPortRequest&) const = default;
};

// orvendale-update [--port COM<n>|PATH]... [--all-ports] [--station] [--dir PROGRAM_DIR]
//                  [--wait-timeout SECONDS] [--record FILE] [--trace FILE] [--json]
struct CUpdateOptions {
    std::vector<CPortRequest> ports;        // in the order given; none: the port is chosen
    bool bAllPorts = false;                 // every installed port
    bool bStation = false;                  // wait for Bases, update each that appears
    std::optional<std::string> programDir;  // from --dir, ends in a separator
    std::optional<uint32_t> waitTimeoutMs;
    std::optional<std::string> recordFile;
    std::optional<std::string> traceFile;
    bool bJson = false;
    bool bHelp = false;

    // One Base, as before several could be named: the only run that
    // remembers its port for the next.
    bool SinglePort() const { return ports.size() <= 1 && !bAllPorts && !bStation; }
};

struct CParsedOptions {
    CUpdateOptions options;
    std::string strError;  // not empty: a usage error
};

CParsedOptions ParseUpdateOptions(const std::vector<std::string>& args);

std::string UpdateUsage();
