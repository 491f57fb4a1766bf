#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// orvendale-update [--port COM<n>|PATH] [--dir PROGRAM_DIR] [--wait-timeout SECONDS] [--json]
struct CUpdateOptions {
    int nPort = -1;                         // from --port COM<n>
    std::string strDevice;                  // from --port PATH
    std::optional<std::string> programDir;  // from --dir, ends in '/'
    std::optional<uint32_t> waitTimeoutMs;
    bool bJson = false;
    bool bHelp = false;
};

struct CParsedOptions {
    CUpdateOptions options;
    std::string strError;  // not empty: a usage error
};

CParsedOptions ParseUpdateOptions(const std::vector<std::string>& args);

std::string UpdateUsage();
