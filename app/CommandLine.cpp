#include "app/CommandLine.h"

#include <cstdlib>

void CCommandLine::Parse(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool bSwitch = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        ParseParam(arg.c_str() + (bSwitch ? 1 : 0), bSwitch, i + 1 == args.size());
    }
}

void CCommandLine::ParseParam(const char* pszParam, bool bSwitch, bool)
{
    if (!bSwitch || pszParam[0] != 'C')
        return;
    const int n = std::atoi(pszParam + 1);
    if (n >= 1 && n <= 100)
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
