// Linux: $TMPDIR when set and not empty, else /tmp. A private directory is
// held with flock on the directory itself.
#include "platform/UserTempDir.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t TEMPLATE_CHARS = 6;  // the XXXXXX of mkdtemp

// Removes what the directory fd holds, without following links; a private
// directory holds only the page image.
void EmptyDirectory(int fd)
{
    const int fdList = ::dup(fd);
    if (fdList < 0)
        return;
    DIR* dir = ::fdopendir(fdList);
    if (dir == nullptr) {
        ::close(fdList);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name != "." && name != ".." && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISDIR(st.st_mode))
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(dir);
}

// A folder left by a run that was killed: named like ours, this user's,
// private, and held by no running program.
void RemoveStaleDirectories(const std::string& strParent, const std::string& strPrefix)
{
    DIR* parent = ::opendir(strParent.c_str());
    if (parent == nullptr)
        return;
    const std::string stem = strPrefix + ".";
    while (const dirent* entry = ::readdir(parent)) {
        const std::string name = entry->d_name;
        if (name.size() != stem.size() + TEMPLATE_CHARS || name.compare(0, stem.size(), stem) != 0)
            continue;
        const int fd = ::openat(::dirfd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            EmptyDirectory(fd);
            ::unlinkat(::dirfd(parent), name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(parent);
}

bool IsStillAt(int fd, const std::string& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

}  // namespace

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
    const std::string parent = UserTempDir();
    RemoveStaleDirectories(parent, strPrefix);
    // Another run's clean-up may take a new folder in the moment between its
    // making and its hold; then it is gone, and a new one is made.
    for (int nAttempt = 0; nAttempt < 3 && m_strPath.empty(); ++nAttempt) {
        const std::string templ = parent + strPrefix + "." + std::string(TEMPLATE_CHARS, 'X');
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            return;
        const std::string path(buffer.data());
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsStillAt(fd, path)) {
            m_hHold = fd;
            m_strPath = path + "/";
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

CPrivateTempDir::~CPrivateTempDir()
{
    if (!Created())
        return;
    const int fd = static_cast<int>(m_hHold);
    EmptyDirectory(fd);
    ::rmdir(m_strPath.c_str());
    ::close(fd);
}
