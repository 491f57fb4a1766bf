// orvendale-update's options on fuzzed argument lists (the input split at
// NUL bytes), against a reading of the options worked out apart from the
// parser.
#include "app/UpdateOptions.h"
#include "fuzz/support/Check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// A slash, or a backslash as Windows writes paths.
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// "COM<n>", any case, n from 1 to 100 without leading zeros; else -1.
int ComNumber(const std::string& text)
{
    if (text.size() < 4 || text.size() > 6)
        return -1;
    for (size_t i = 0; i < 3; ++i)
        if ((text[i] | 0x20) != "com"[i])
            return -1;
    const std::string digits = text.substr(3);
    if (digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int n = std::stoi(digits);
    return n <= 100 ? n : -1;
}

// Seconds written as digits alone: the milliseconds they mean, or nothing
// when the text is anything else (then only the parser's limits are checked).
std::optional<uint64_t> PlainSeconds(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text) * 1000u;
}

struct CExpected {
    bool bError = false;
    bool bDecided = true;  // false: a timeout not written as digits alone
    CUpdateOptions options;
};

// The options as documented: flags in any order, each value the next
// argument; each --port adds a port (never the same twice, never beside
// --all-ports), the last of another repeated option wins.
CExpected Expected(const std::vector<std::string>& args)
{
    CExpected expected;
    CUpdateOptions& opt = expected.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            opt.bHelp = true;
            continue;
        }
        if (arg == "--json" || arg == "--all-ports" || arg == "--station") {
            (arg == "--json" ? opt.bJson : arg == "--station" ? opt.bStation : opt.bAllPorts) = true;
            continue;
        }
        if ((arg != "--port" && arg != "--dir" && arg != "--wait-timeout" && arg != "--record" && arg != "--trace")
            || i + 1 == args.size()) {
            expected.bError = true;
            return expected;
        }
        const std::string& value = args[++i];
        if (arg == "--port") {
            CPortRequest port{ComNumber(value), ""};
            if (port.nPort < 0) {
                if (value.find_first_of("/\\") == std::string::npos) {
                    expected.bError = true;
                    return expected;
                }
                port.strDevice = value;
            }
            for (const CPortRequest& earlier : opt.ports) {
                if (earlier.nPort == port.nPort && earlier.strDevice == port.strDevice) {
                    expected.bError = true;
                    return expected;
                }
            }
            opt.ports.push_back(port);
        } else if (arg == "--record" || arg == "--trace") {
            if (value.empty()) {
                expected.bError = true;
                return expected;
            }
            (arg == "--record" ? opt.recordFile : opt.traceFile) = value;
        } else if (arg == "--dir") {
            opt.programDir = value.empty() || IsSeparator(value.back()) ? value : value + "/";
        } else if (const auto ms = PlainSeconds(value)) {
            if (*ms > 4000000000u) {
                expected.bError = true;
                return expected;
            }
            opt.waitTimeoutMs = static_cast<uint32_t>(*ms);
        } else {
            // Decimals, exponents and the like: left to the parser's limits.
            expected.bDecided = false;
            opt.waitTimeoutMs.reset();
        }
    }
    expected.bError = opt.bAllPorts && !opt.ports.empty();
    return expected;
}

std::string Show(const CUpdateOptions& o)
{
    std::string ports;
    for (const CPortRequest& port : o.ports)
        ports += std::to_string(port.nPort) + ":" + Quoted(port.strDevice) + " ";
    return "ports " + ports + "all " + std::to_string(o.bAllPorts) + " station " + std::to_string(o.bStation)
        + " record " + (o.recordFile ? Quoted(*o.recordFile) : "none") + " trace "
        + (o.traceFile ? Quoted(*o.traceFile) : "none") + " dir " + (o.programDir ? Quoted(*o.programDir) : "none")
        + " timeout " + (o.waitTimeoutMs ? std::to_string(*o.waitTimeoutMs) : "none") + " json "
        + std::to_string(o.bJson) + " help " + std::to_string(o.bHelp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = size > 0 ? SplitAtNul(data, size) : std::vector<std::string>{};

    const CParsedOptions parsed = ParseUpdateOptions(args);
    const CUpdateOptions& o = parsed.options;
    const CExpected expected = Expected(args);

    if (!parsed.strError.empty()) {
        FUZZ_REQUIRE(expected.bError || !expected.bDecided,
                     "refused " + ShowArgs(args) + "with " + Quoted(parsed.strError));
        return 0;
    }
    FUZZ_REQUIRE(!expected.bError, "accepted " + ShowArgs(args) + "as " + Show(o));
    // Whatever was given, the options agree with themselves.
    for (const CPortRequest& port : o.ports) {
        FUZZ_REQUIRE(port.nPort == -1 || (port.nPort >= 1 && port.nPort <= 100), "port " + std::to_string(port.nPort));
        FUZZ_REQUIRE((port.nPort == -1) != port.strDevice.empty(),
                     ShowArgs(args) + "gives a port that is both or neither a number and a device: " + Show(o));
        FUZZ_REQUIRE(port.strDevice.empty() || port.strDevice.find_first_of("/\\") != std::string::npos,
                     "device " + Quoted(port.strDevice));
    }
    FUZZ_REQUIRE(!(o.bAllPorts && !o.ports.empty()), "--all-ports beside --port: " + Show(o));
    FUZZ_REQUIRE(!o.programDir || o.programDir->empty() || IsSeparator(o.programDir->back()),
                 "directory " + Quoted(*o.programDir));
    FUZZ_REQUIRE(!o.waitTimeoutMs || *o.waitTimeoutMs <= 4000000000u, "timeout " + std::to_string(*o.waitTimeoutMs));
    if (!expected.bDecided)
        return 0;
    const CUpdateOptions& e = expected.options;
    FUZZ_REQUIRE(o.ports == e.ports && o.bAllPorts == e.bAllPorts && o.bStation == e.bStation
                     && o.recordFile == e.recordFile && o.traceFile == e.traceFile && o.programDir == e.programDir
                     && o.waitTimeoutMs == e.waitTimeoutMs && o.bJson == e.bJson && o.bHelp == e.bHelp,
                 ShowArgs(args) + "read as " + Show(o) + ", expected " + Show(e));
    return 0;
}
