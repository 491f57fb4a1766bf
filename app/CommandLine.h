#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The window program's command line: its only option presets the port.
// "/C<n>" or "-C<n>" (upper-case C, n from 1 to 100, read as atoi reads
// it) presets COM<n>; the last valid one wins; everything else is ignored.
inline constexpr int MAX_PRESET_PORT = 100;

class CCommandLine {
public:
    explicit CCommandLine(int8_t& nPortPreset) : m_nPortPreset(nPortPreset) {}

    // Takes the arguments after the program's own path, in order.
    void Parse(const std::vector<std::string>& args);

    // One argument, its leading '-' or '/' removed when bSwitch.
    void ParseParam(const char* pszParam, bool bSwitch, bool bLast);

private:
    int8_t& m_nPortPreset;
};

// The directory of the program file as written in argv[0], up to and
// including its last '/'; empty when there is none.
std::string ProgramDirOf(const std::string& strArgv0);

// The program file's name without directory and extension.
std::string ProgramNameOf(const std::string& strArgv0);
