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
// argument, the last of a repeated option wins.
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
        if (arg == "--json") {
            opt.bJson = true;
            continue;
        }
        if ((arg != "--port" && arg != "--dir" && arg != "--wait-timeout") || i + 1 == args.size()) {
            expected.bError = true;
            return expected;
        }
        const std::string& value = args[++i];
        if (arg == "--port") {
            opt.nPort = ComNumber(value);
            opt.strDevice.clear();
            if (opt.nPort < 0) {
                if (value.find_first_of("/\\") == std::string::npos) {
                    expected.bError = true;
                    return expected;
                }
                opt.strDevice = value;
            }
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
    return expected;
}

std::string Show(const CUpdateOptions& o)
{
    return "port " + std::to_string(o.nPort) + " device " + Quoted(o.strDevice) + " dir "
        + (o.programDir ? Quoted(*o.programDir) : "none") + " timeout "
        + (o.waitTimeoutMs ? std::to_string(*o.waitTimeoutMs) : "none") + " json " + std::to_string(o.bJson) + " help "
        + std::to_string(o.bHelp);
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
    FUZZ_REQUIRE(o.nPort == -1 || (o.nPort >= 1 && o.nPort <= 100), "port " + std::to_string(o.nPort));
    FUZZ_REQUIRE(o.strDevice.empty() || o.nPort == -1,
                 ShowArgs(args) + "gives both a port number and a device: " + Show(o));
    FUZZ_REQUIRE(o.strDevice.empty() || o.strDevice.find_first_of("/\\") != std::string::npos,
                 "device " + Quoted(o.strDevice));
    FUZZ_REQUIRE(!o.programDir || o.programDir->empty() || IsSeparator(o.programDir->back()),
                 "directory " + Quoted(*o.programDir));
    FUZZ_REQUIRE(!o.waitTimeoutMs || *o.waitTimeoutMs <= 4000000000u, "timeout " + std::to_string(*o.waitTimeoutMs));
    if (!expected.bDecided)
        return 0;
    const CUpdateOptions& e = expected.options;
    FUZZ_REQUIRE(o.nPort == e.nPort && o.strDevice == e.strDevice && o.programDir == e.programDir
                     && o.waitTimeoutMs == e.waitTimeoutMs && o.bJson == e.bJson && o.bHelp == e.bHelp,
                 ShowArgs(args) + "read as " + Show(o) + ", expected " + Show(e));
    return 0;
}
