// Linux: $TMPDIR when set and not empty, else /tmp.
#include "platform/UserTempDir.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

std::string UserTempDir()
{
    const char* pszTmp = std::getenv("TMPDIR");
    std::string dir = (pszTmp != nullptr && *pszTmp != '\0') ? pszTmp : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

CPrivateTempDir::CPrivateTempDir(const std::string& strPrefix)
{
    std::string templ = UserTempDir() + strPrefix + ".XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr)
        m_strPath = std::string(buffer.data()) + "/";
}

CPrivateTempDir::~CPrivateTempDir()
{
    if (Created())
        ::rmdir(m_strPath.c_str());
}
