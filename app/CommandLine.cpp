#include "app/CommandLine.h"

#include <cctype>

void CCommandLine::Parse(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool bSwitch = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        ParseParam(arg.c_str() + (bSwitch ? 1 : 0), bSwitch, i + 1 == args.size());
    }
}

namespace {

// Reads a number as atoi does (blanks, an optional sign, digits up to the
// first other character, 0 for none), except that a number too large for
// any port gives -1 instead of wrapping into the range.
int PortNumberOf(const char* psz)
{
    while (std::isspace(static_cast<unsigned char>(*psz)))
        ++psz;
    bool bNegative = false;
    if (*psz == '+' || *psz == '-')
        bNegative = *psz++ == '-';
    int n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*psz)); ++psz) {
        n = n * 10 + (*psz - '0');
        if (n > MAX_PRESET_PORT)
            return -1;
    }
    return bNegative ? -n : n;
}

}  // namespace

void CCommandLine::ParseParam(const char* pszParam, bool bSwitch, bool)
{
    if (!bSwitch || pszParam[0] != 'C')
        return;
    const int n = PortNumberOf(pszParam + 1);
    if (n >= 1 && n <= MAX_PRESET_PORT)
        m_nPortPreset = static_cast<int8_t>(n);
}

std::string ProgramDirOf(const std::string& strArgv0)
{
    const size_t slash = strArgv0.rfind('/');
    return slash == std::string::npos ? std::string() : strArgv0.substr(0, slash + 1);
}

std::string ProgramNameOf(const std::string& strArgv0)
{
    std::string name = strArgv0.substr(ProgramDirOf(strArgv0).size());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}
