// Linux: files through POSIX descriptors, exclusive use through flock.
#include "platform/linux/PosixFileSystem.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CPosixFile : public IFile {
public:
    explicit CPosixFile(int fd) : m_fd(fd) {}
    ~CPosixFile() override { ::close(m_fd); }
    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    int64_t Read(void* buffer, size_t n) override
    {
        size_t nDone = 0;
        auto* p = static_cast<char*>(buffer);
        while (nDone < n) {
            const ssize_t r = ::read(m_fd, p + nDone, n - nDone);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            if (r == 0)
                break;
            nDone += static_cast<size_t>(r);
        }
        return static_cast<int64_t>(nDone);
    }

    bool Write(const void* data, size_t n) override
    {
        size_t nDone = 0;
        const auto* p = static_cast<const char*>(data);
        while (nDone < n) {
            const ssize_t w = ::write(m_fd, p + nDone, n - nDone);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            nDone += static_cast<size_t>(w);
        }
        return true;
    }

    bool Seek(int64_t nOffset) override { return ::lseek(m_fd, static_cast<off_t>(nOffset), SEEK_SET) == nOffset; }

    int64_t Length() override
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return -1;
        return static_cast<int64_t>(st.st_size);
    }

    bool LastWriteTime(CLocalTime& time) override
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return false;
        tm local{};
        const time_t t = st.st_mtim.tv_sec;
        if (!::localtime_r(&t, &local))
            return false;
        time = CLocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min, local.tm_sec};
        return true;
    }

private:
    int m_fd;
};

// A name with a NUL inside would open a file other than the one named.
bool IsWholePath(const std::string& path)
{
    return path.find('\0') == std::string::npos;
}

// Only regular files are firmware, description or page image files: a
// directory or a device would read as something else entirely.
std::unique_ptr<IFile> Adopt(int fd, bool bExclusive)
{
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (bExclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CPosixFile>(fd);
}

} // namespace

std::unique_ptr<IFile> CPosixFileSystem::OpenForReading(const std::string& path)
{
    if (!IsWholePath(path))
        return nullptr;
    return Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC), false);
}

std::unique_ptr<IFile> CPosixFileSystem::OpenExclusive(const std::string& path, bool bWrite, bool bPrivate)
{
    if (!IsWholePath(path))
        return nullptr;
    int flags = (bWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (bPrivate)
        flags |= O_NOFOLLOW;
    return Adopt(::open(path.c_str(), flags), true);
}

std::unique_ptr<IFile> CPosixFileSystem::CreatePrivate(const std::string& path)
{
    // O_NOFOLLOW refuses a planted symbolic link; the checks below refuse a
    // file of another user or a hard link to one, before anything is cut.
    if (!IsWholePath(path))
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1
        || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CPosixFile>(fd);
}

bool CPosixFileSystem::Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool CPosixFileSystem::Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}
