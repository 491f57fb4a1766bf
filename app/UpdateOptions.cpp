/*
 * Parses the update command's arguments into CUpdateOptions, or into the first error found, and
 * holds the usage text. Arguments are read left to right, and value options take the next
 * argument. Checks that involve more than one option run after the loop.
 */
#include "app/UpdateOptions.h"

#include "serial/PortName.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Separators in a device path or a folder as either platform writes them:
// /dev/ttyUSB0, \\.\COM12 or C:\Firmware\Base (a slash or a backslash).
constexpr char kPathSeparators[] = "/\\";

// Accepts a non-negative number of at most 4e6 seconds and rounds it to milliseconds: "2.5" gives
// 2500, while "", "5s", "-1" and "inf" are refused.
bool ParseSeconds(const std::string& text, uint32_t& nMs)
{
    if (text.empty())
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const double seconds = std::strtod(text.c_str(), &pEnd);
    // The upper bound keeps the result inside uint32_t: 4e6 s is 4e9 ms, below its limit of about
    // 4.29e9.
    if (errno != 0 || *pEnd != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 4.0e6)
        return false;
    nMs = static_cast<uint32_t>(std::llround(seconds * 1000.0));
    return true;
}

}  // namespace

std::string UpdateUsage()
{
    return "Usage: orvendale-update [--port COM<n>|PATH]... [--all-ports] [--station] [--dir PROGRAM_DIR]\n"
           "                        [--wait-timeout SECONDS] [--record FILE] [--trace FILE] [--json]\n"
           "  --port COM<n>|PATH     the Base's serial port (default: the port of the last completed update,\n"
           "                         else the only installed port); give it once per Base to update several\n"
           "                         Bases at once\n"
           "  --all-ports            update a Base on every installed port at once\n"
           "  --station              wait for Bases: update each one whose port appears (on the ports named\n"
           "                         with --port, else on any), then wait for the next; Ctrl-C ends it\n"
           "  --dir PROGRAM_DIR      where Orvendale_ATZB_Base.txt and the firmware lie (default: this program's "
           "folder)\n"
           "  --wait-timeout SECONDS give up when the Base has not answered in this time (default: wait for ever)\n"
           "  --record FILE          append one JSON line per update to FILE, as each update ends\n"
           "  --trace FILE           write every byte on the wire with its time to FILE (with several ports,\n"
           "                         one file each: FILE with the port's name added)\n"
           "  --json                 one JSON object per line on stdout for each event\n";
}

// On the first error, strError is set and parsing stops; options already read stay in the result.
CParsedOptions ParseUpdateOptions(const std::vector<std::string>& args)
{
    CParsedOptions parsed;
    CUpdateOptions& opt = parsed.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves i past the value it takes, so the loop does not read that value again as an
        // option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                parsed.strError = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            opt.bHelp = true;
        } else if (arg == "--json") {
            opt.bJson = true;
        } else if (arg == "--all-ports") {
            opt.bAllPorts = true;
        } else if (arg == "--station") {
            opt.bStation = true;
        } else if (arg == "--port") {
            if (!value(text))
                return parsed;
            CPortRequest request;
            request.nPort = ParseComPortName(text);
            if (request.nPort < 0) {
                // Text that is not a COM name is taken as a device path only when it holds a slash
                // or backslash: /dev/ttyUSB0 is kept, while ttyUSB0 is refused.
                if (text.find_first_of(kPathSeparators) == std::string::npos) {
                    parsed.strError = "--port takes COM1 to COM100 or a device path, not \"" + text + "\"";
                    return parsed;
                }
                request.strDevice = text;
            }
            // Two updates of one Base at once would fight over its port.
            for (const CPortRequest& earlier : opt.ports) {
                // Requests are compared whole, so COM3 given twice or the same path given twice is
                // refused.
                if (earlier == request) {
                    parsed.strError = "--port " + text + " is given twice";
                    return parsed;
                }
            }
            opt.ports.push_back(request);
        } else if (arg == "--dir") {
            if (!value(text))
                return parsed;
            if (!text.empty() && std::string_view(kPathSeparators).find(text.back()) == std::string_view::npos)
                text += '/';
            opt.programDir = text;
        } else if (arg == "--wait-timeout") {
            if (!value(text))
                return parsed;
            uint32_t nMs = 0;
            if (!ParseSeconds(text, nMs)) {
                parsed.strError = "--wait-timeout takes a number of seconds, not \"" + text + "\"";
                return parsed;
            }
            // A later --wait-timeout, --record or --trace replaces an earlier one.
            opt.waitTimeoutMs = nMs;
        } else if (arg == "--record" || arg == "--trace") {
            if (!value(text))
                return parsed;
            if (text.empty()) {
                parsed.strError = arg + " needs a file name";
                return parsed;
            }
            (arg == "--record" ? opt.recordFile : opt.traceFile) = text;
        } else {
            parsed.strError = "unknown argument \"" + arg + "\"";
            return parsed;
        }
    }
    // Checked once all arguments are read, so the order of --all-ports and --port does not matter.
    if (opt.bAllPorts && !opt.ports.empty())
        parsed.strError = "--all-ports and --port exclude each other";
    return parsed;
}
