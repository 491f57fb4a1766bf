#include "tests/wine/WinePrefix.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string WINE = "/usr/lib/wine/wine64";
const std::string WINESERVER = "/usr/lib/wine/wineserver";
constexpr int TOOL_TIMEOUT_MS = 60000;

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Held while this process boots the prefix or starts its server, so that
// test processes started together do it once. Not inherited: the Wine
// server started under it lives on.
class CPrefixLock {
public:
    explicit CPrefixLock(const std::string& strPath) : m_fd(open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0)
            (void)flock(m_fd, LOCK_EX);  // without the lock two boots may race; the boot then fails visibly
    }
    ~CPrefixLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CPrefixLock(const CPrefixLock&) = delete;
    CPrefixLock& operator=(const CPrefixLock&) = delete;

private:
    int m_fd;
};

}  // namespace

std::string WindowsPath(const std::string& strUnixPath)
{
    std::string path = "Z:" + strUnixPath;
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return path;
}

CWinePrefix::CWinePrefix(std::string strDir, std::vector<std::string> comPorts)
    : m_strDir(std::move(strDir)), m_comPorts(std::move(comPorts))
{
    CPrefixLock lock(m_strDir + ".lock");
    if (!Boot())
        return;
    if (!StartServer())
        m_strError = "the Wine server of " + m_strDir + " did not start";
}

std::vector<std::string> CWinePrefix::Environment() const
{
    // Wine's own temporary files (the server's socket folder) in the prefix,
    // removed with it; the Windows programs' temporary directory is the
    // prefix's C:\users\<user>\Temp either way.
    return {"WINEPREFIX=" + m_strDir, "WINEDEBUG=-all", "TMPDIR=" + m_strDir + "/tmp"};
}

std::vector<std::string> CWinePrefix::Command(const std::string& strProgram, const std::vector<std::string>& args) const
{
    std::vector<std::string> command = {WINE, strProgram};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

int CWinePrefix::RunTool(const std::vector<std::string>& args, std::string& strOut) const
{
    const CTestDir out;
    CChildProcess tool(args, Environment(), out.File("stdout"), out.File("stderr"));
    const int nExit = tool.Wait(TOOL_TIMEOUT_MS);
    strOut = ReadText(out.File("stdout"));
    return nExit;
}

int CWinePrefix::Run(const std::string& strProgram, const std::vector<std::string>& args, std::string& strOut) const
{
    return RunTool(Command(strProgram, args), strOut);
}

bool CWinePrefix::Boot()
{
    // Written last: a prefix without it is one whose boot did not finish.
    const std::string ready = m_strDir + "/ltsm-ready";
    if (Exists(ready))
        return true;
    std::string out;
    for (const std::string& dir : {m_strDir, m_strDir + "/tmp"}) {
        if (mkdir(dir.c_str(), 0755) != 0 && !Exists(dir)) {
            m_strError = "cannot create " + dir;
            return false;
        }
    }
    if (RunTool({WINE, "wineboot", "-i"}, out) != 0) {
        m_strError = "wineboot failed in " + m_strDir;
        return false;
    }
    // The port map is read when the server starts, so the server that the
    // boot left is stopped once the map is written (it saves the registry
    // as it ends).
    bool bMapped = true;
    for (const std::string& port : m_comPorts) {
        const std::vector<std::string> map = {WINE, "reg",          "add", "HKLM\\Software\\Wine\\Ports", "/v", port,
                                              "/d", LinkPath(port), "/f"};
        bMapped = bMapped && RunTool(map, out) == 0;
    }
    RunTool({WINESERVER, "-k"}, out);
    RunTool({WINESERVER, "-w"}, out);
    if (!bMapped) {
        m_strError = "reg add of the port map failed: " + out;
        return false;
    }
    const int fd = open(ready.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        m_strError = "cannot write " + ready;
        return false;
    }
    close(fd);
    return true;
}

bool CWinePrefix::StartServer() const
{
    // A persistent server that lives until Remove; it fails at once (and
    // harmlessly) when one runs already. What it writes as it ends (its
    // objects, by the thousand) is of no use to the tests.
    CChildProcess server({WINESERVER, "-p"}, Environment(), "/dev/null", "/dev/null");
    server.Wait(TOOL_TIMEOUT_MS);
    std::string out;
    return RunTool({WINE, "reg", "query", "HKLM\\Software\\Wine\\Ports"}, out) == 0;
}

std::string CWinePrefix::RegistryValue(const std::string& strKey, const std::string& strValue) const
{
    std::string out;
    if (RunTool({WINE, "reg", "query", strKey, "/v", strValue}, out) != 0)
        return "";
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, type, data;
        if (words >> name >> type >> data && name == strValue)
            return type + " " + data;
    }
    return "";
}

void CWinePrefix::DeleteRegistryKey(const std::string& strKey) const
{
    std::string out;
    RunTool({WINE, "reg", "delete", strKey, "/f"}, out);  // a key not there is what is wanted
}

std::string CWinePrefix::UserTempDir() const
{
    // C:\users\<user>\Temp, the user's name being the Linux one.
    const std::string users = m_strDir + "/drive_c/users/";
    DIR* pDir = opendir(users.c_str());
    std::string found;
    if (pDir == nullptr)
        return found;
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string name = pEntry->d_name;
        if (name != "." && name != ".." && name != "Public" && Exists(users + name + "/Temp"))
            found = users + name + "/Temp/";
    }
    closedir(pDir);
    return found;
}

void CWinePrefix::Remove() const
{
    std::string out;
    RunTool({WINESERVER, "-k"}, out);
    RunTool({WINESERVER, "-w"}, out);
    RunTool({"/bin/rm", "-rf", m_strDir, m_strDir + ".lock"}, out);
}
