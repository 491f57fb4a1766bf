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
                          local.tm_hour,        local.tm_min,     local.tm_sec};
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

std::unique_ptr<IFile> Fail(EFileError error, EFileError* pError)
{
    if (pError != nullptr)
        *pError = error;
    return nullptr;
}

EFileError ErrorOfErrno(int nErrno)
{
    switch (nErrno) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:  // a symbolic link where none may be
        return EFileError::NotFound;
    case EWOULDBLOCK:
        return EFileError::InUse;
    case EISDIR:  // a folder opened for writing
        return EFileError::Directory;
    case ENXIO:  // a FIFO opened for writing without blocking, with no reader
        return EFileError::NotRegular;
    default:
        return EFileError::Other;
    }
}

// Opens without blocking (a FIFO would wait in open() for a writer), then
// keeps only regular files: a directory, FIFO or device would read as
// something else entirely, or never end.
std::unique_ptr<IFile> OpenRegular(const std::string& path, int flags, int nLock, EFileError* pError)
{
    if (!IsWholePath(path))
        return Fail(EFileError::NotFound, pError);
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(ErrorOfErrno(errno), pError);
    struct stat st {};
    EFileError error = EFileError::None;
    if (::fstat(fd, &st) != 0)
        error = EFileError::Other;
    else if (S_ISDIR(st.st_mode))
        error = EFileError::Directory;
    else if (!S_ISREG(st.st_mode))
        error = EFileError::NotRegular;
    else if (nLock != 0 && ::flock(fd, nLock | LOCK_NB) != 0)
        error = ErrorOfErrno(errno);
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = EFileError::Other;
    if (error != EFileError::None) {
        ::close(fd);
        return Fail(error, pError);
    }
    return std::make_unique<CPosixFile>(fd);
}

// A file left at the image's name is replaced only when it is this user's
// own plain file that no running update holds: never another user's file,
// a link, or the image of an update in progress.
bool RemoveStaleImage(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool bStale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return bStale;
}

}  // namespace

std::unique_ptr<IFile> CPosixFileSystem::OpenForReading(const std::string& path, EFileError* pError)
{
    return OpenRegular(path, O_RDONLY, 0, pError);
}

std::unique_ptr<IFile> CPosixFileSystem::OpenForWriting(const std::string& path, EWriteMode mode, EFileError* pError)
{
    // O_TRUNC leaves a FIFO or a device alone; either is refused once open.
    return OpenRegular(path, O_WRONLY | O_CREAT | (mode == EWriteMode::Append ? O_APPEND : O_TRUNC), 0, pError);
}

std::unique_ptr<IFile> CPosixFileSystem::OpenExclusive(const std::string& path, bool bWrite, bool bPrivate,
                                                       EFileError* pError)
{
    // Readers share the file with each other (several updates may read one
    // firmware at once); a writer has it alone.
    return OpenRegular(path, (bWrite ? O_RDWR : O_RDONLY) | (bPrivate ? O_NOFOLLOW : 0), bWrite ? LOCK_EX : LOCK_SH,
                       pError);
}

std::unique_ptr<IFile> CPosixFileSystem::CreatePrivate(const std::string& path)
{
    // Always a new file, mode 0400: the handle made here may write, but
    // nobody can open the image for writing while the update holds it.
    // O_EXCL and O_NOFOLLOW never write through a planted link.
    if (!IsWholePath(path))
        return nullptr;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0400);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return nullptr;
            }
            return std::make_unique<CPosixFile>(fd);
        }
        if (errno != EEXIST || !RemoveStaleImage(path))
            return nullptr;
    }
    return nullptr;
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
