#pragma once
#include <string>
#include <vector>

// A Wine prefix for the Windows programs, with COM ports mapped to fixed
// paths in it. Whatever is linked at such a path when a program opens the
// port is what it reaches, so a new pseudo-terminal behind the same link
// needs no new map. The prefix has a Wine server of its own that writes
// nowhere: one that a program started would keep that program's
// output files open and write into them after it ended.
class CWinePrefix {
public:
    // Boots the prefix in strDir unless it is booted already (another test
    // process may be doing it at the same time), and maps each of comPorts
    // ("COM5") to its LinkPath.
    CWinePrefix(std::string strDir, std::vector<std::string> comPorts);

    const std::string& Dir() const { return m_strDir; }
    // Where the simulated Base links its pseudo-terminal for the port.
    std::string LinkPath(const std::string& strComPort) const { return m_strDir + "/" + strComPort + "-link"; }
    // Empty when the prefix is ready, else what went wrong.
    const std::string& Error() const { return m_strError; }

    // The command line that runs a Windows program in this prefix.
    std::vector<std::string> Command(const std::string& strProgram, const std::vector<std::string>& args) const;
    // The environment entries that choose this prefix.
    std::vector<std::string> Environment() const;

    // Runs a Windows program to its end; its exit code, its stdout in strOut.
    int Run(const std::string& strProgram, const std::vector<std::string>& args, std::string& strOut) const;
    // reg.exe's view of a value: its type and data ("REG_DWORD 0x5"), or
    // empty when the value or its key is not there.
    std::string RegistryValue(const std::string& strKey, const std::string& strValue) const;
    void DeleteRegistryKey(const std::string& strKey) const;

    // The user's temporary directory, as a path on this machine.
    std::string UserTempDir() const;

    // Stops the prefix's Wine server and removes the prefix.
    void Remove() const;

private:
    bool Boot();
    bool StartServer() const;
    int RunTool(const std::vector<std::string>& args, std::string& strOut) const;

    std::string m_strDir;
    std::vector<std::string> m_comPorts;
    std::string m_strError;
};

// A path on this machine as the Windows programs see it, on drive Z:.
std::string WindowsPath(const std::string& strUnixPath);
