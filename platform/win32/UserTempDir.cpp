// Windows: the user's temporary directory in its long form; a private
// directory is held by a handle on the directory itself that lets nobody
// delete it.
#include "platform/UserTempDir.h"

#include <windows.h>

#include <random>

namespace {

constexpr size_t TEMPLATE_CHARS = 6;

// Removes the files the directory holds; a private directory holds only the
// page image.
void EmptyDirectory(const std::string& strDir)
{
    WIN32_FIND_DATAA found{};
    const HANDLE hFind = ::FindFirstFileA((strDir + "*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ::DeleteFileA((strDir + found.cFileName).c_str());
    } while (::FindNextFileA(hFind, &found));
    ::FindClose(hFind);
}

// Holds the directory: while this handle lives, nobody can delete it.
HANDLE Hold(const std::string& strDir, DWORD nShare)
{
    return ::CreateFileA(strDir.c_str(), GENERIC_READ, nShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
}

// A folder left by a run that was killed: named like ours and held by no
// running program (a running one holds it without letting it be opened
// exclusively).
void RemoveStaleDirectories(const std::string& strParent, const std::string& strPrefix)
{
    WIN32_FIND_DATAA found{};
    const std::string stem = strPrefix + ".";
    const HANDLE hFind = ::FindFirstFileA((strParent + stem + "*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || name.size() != stem.size() + TEMPLATE_CHARS)
            continue;
        const std::string dir = strParent + name;
        const HANDLE hDir = Hold(dir, 0);
        if (hDir == INVALID_HANDLE_VALUE)
            continue;  // a running update holds it
        ::CloseHandle(hDir);
        EmptyDirectory(dir + "\\");
        ::RemoveDirectoryA(dir.c_str());
    } while (::FindNextFileA(hFind, &found));
    ::FindClose(hFind);
}

std::string RandomName(size_t nChars)
{
    static const char CHARS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof CHARS - 2);
    std::string name;
    for (size_t i = 0; i < nChars; ++i)
        name += CHARS[pick(random)];
    return name;
}

}  // namespace

std::string UserTempDir()
{
    char szTemp[MAX_PATH] = {};
    char szLong[MAX_PATH] = {};
    const DWORD nTemp = ::GetTempPathA(MAX_PATH, szTemp);
    if (nTemp == 0 || nTemp >= MAX_PATH)
        return "C:\\";
    const DWORD nLong = ::GetLongPathNameA(szTemp, szLong, MAX_PATH);
    if (nLong == 0 || nLong >= MAX_PATH)
        return "C:\\";
    std::string dir = szLong;
    if (dir.back() != '\\')
        dir += '\\';
    return dir;
}

CPrivateTempDir::CPrivateTempDir(const std::string& strPrefix)
{
    const std::string parent = UserTempDir();
    RemoveStaleDirectories(parent, strPrefix);
    for (int nAttempt = 0; nAttempt < 8 && m_strPath.empty(); ++nAttempt) {
        const std::string path = parent + strPrefix + "." + RandomName(TEMPLATE_CHARS);
        if (!::CreateDirectoryA(path.c_str(), nullptr))
            continue;
        const HANDLE hDir = Hold(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (hDir == INVALID_HANDLE_VALUE)
            continue;
        m_hHold = reinterpret_cast<intptr_t>(hDir);
        m_strPath = path + "\\";
    }
}

CPrivateTempDir::~CPrivateTempDir()
{
    if (!Created())
        return;
    EmptyDirectory(m_strPath);
    ::CloseHandle(reinterpret_cast<HANDLE>(m_hHold));
    ::RemoveDirectoryA(m_strPath.c_str());
}
