// The window program's command line on fuzzed arguments (the input split at
// NUL bytes; the first piece is the program path): the port preset against
// a reading of the /C switch worked out apart from the parser, and the
// program's folder and name.
#include "app/CommandLine.h"
#include "fuzz/support/Check.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The number after "C" as the C library's atoi reads one, for numbers that
// fit an int; beyond that the value is plainly outside 1 to 100, so it is
// held at a value outside that range instead of wrapping.
long long AtoiValue(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        bNegative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min<long long>(n * 10 + (text[i] - '0'), 1LL << 40);
    return bNegative ? -n : n;
}

int ExpectedPreset(const std::vector<std::string>& args)
{
    int nPreset = -1;
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-') || arg[1] != 'C')
            continue;
        const long long n = AtoiValue(arg.substr(2));
        if (n >= 1 && n <= 100)
            nPreset = static_cast<int>(n);
    }
    return nPreset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = SplitAtNul(data, size);
    const std::string strArgv0 = pieces.front();
    const std::vector<std::string> args(pieces.begin() + 1, pieces.end());

    int8_t nPreset = -1;
    CCommandLine(nPreset).Parse(args);
    FUZZ_REQUIRE(nPreset == -1 || (nPreset >= 1 && nPreset <= 100), "preset " + std::to_string(nPreset));
    FUZZ_REQUIRE(nPreset == ExpectedPreset(args),
                 ShowArgs(args) + "preset " + std::to_string(nPreset) + ", expected "
                     + std::to_string(ExpectedPreset(args)));

    // The folder: all of the path up to and including its last '/'.
    const std::string dir = ProgramDirOf(strArgv0);
    const size_t nSlash = strArgv0.rfind('/');
    FUZZ_REQUIRE(dir == (nSlash == std::string::npos ? "" : strArgv0.substr(0, nSlash + 1)),
                 Quoted(strArgv0) + " has the folder " + Quoted(dir));
    // The name: what follows, less its extension (a leading dot is no extension).
    const std::string file = strArgv0.substr(dir.size());
    const size_t nDot = file.rfind('.');
    const std::string name = ProgramNameOf(strArgv0);
    FUZZ_REQUIRE(name == (nDot == std::string::npos || nDot == 0 ? file : file.substr(0, nDot)),
                 Quoted(strArgv0) + " has the name " + Quoted(name));
    return 0;
}
