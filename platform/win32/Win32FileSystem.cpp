// Windows: files through file handles; exclusive use through share mode 0,
// which keeps every other opener out while the handle lives.
#include "platform/win32/Win32FileSystem.h"

#include <windows.h>

#include <algorithm>

namespace {

class CWin32File : public IFile {
public:
    explicit CWin32File(HANDLE hFile) : m_hFile(hFile) {}
    ~CWin32File() override { ::CloseHandle(m_hFile); }
    CWin32File(const CWin32File&) = delete;
    CWin32File& operator=(const CWin32File&) = delete;

    int64_t Read(void* buffer, size_t n) override
    {
        size_t nDone = 0;
        auto* p = static_cast<char*>(buffer);
        while (nDone < n) {
            const DWORD nAsk = static_cast<DWORD>(std::min<size_t>(n - nDone, 1u << 30));
            DWORD nRead = 0;
            if (!::ReadFile(m_hFile, p + nDone, nAsk, &nRead, nullptr))
                return -1;
            if (nRead == 0)
                break;
            nDone += nRead;
        }
        return static_cast<int64_t>(nDone);
    }

    bool Write(const void* data, size_t n) override
    {
        size_t nDone = 0;
        const auto* p = static_cast<const char*>(data);
        while (nDone < n) {
            const DWORD nAsk = static_cast<DWORD>(std::min<size_t>(n - nDone, 1u << 30));
            DWORD nWritten = 0;
            if (!::WriteFile(m_hFile, p + nDone, nAsk, &nWritten, nullptr) || nWritten == 0)
                return false;
            nDone += nWritten;
        }
        return true;
    }

    bool Seek(int64_t nOffset) override
    {
        LARGE_INTEGER to{};
        to.QuadPart = nOffset;
        return ::SetFilePointerEx(m_hFile, to, nullptr, FILE_BEGIN) != 0;
    }

    int64_t Length() override
    {
        LARGE_INTEGER size{};
        return ::GetFileSizeEx(m_hFile, &size) ? static_cast<int64_t>(size.QuadPart) : -1;
    }

    bool LastWriteTime(CLocalTime& time) override
    {
        // In the zone's offset at that moment, summer time or not, as the
        // Linux side's localtime gives it (FileTimeToLocalFileTime would
        // apply today's offset to every date).
        FILETIME written{};
        SYSTEMTIME utc{};
        SYSTEMTIME st{};
        if (!::GetFileTime(m_hFile, nullptr, nullptr, &written) || !::FileTimeToSystemTime(&written, &utc)
            || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &st))
            return false;
        time = CLocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        return true;
    }

private:
    HANDLE m_hFile;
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

EFileError ErrorOfLastError(DWORD nError)
{
    switch (nError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return EFileError::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EFileError::InUse;
    default:
        return EFileError::Other;
    }
}

// A name the system takes for a device in any folder ("NUL", "CON",
// "COM1", "aux.bin"): its full path is the device's "\\.\" name.
bool IsDeviceName(const std::string& path)
{
    char szFull[MAX_PATH] = {};
    const DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, szFull, nullptr);
    return n > 0 && n < MAX_PATH && std::string(szFull, n).rfind("\\\\.\\", 0) == 0;
}

// Opens path and keeps it only when it is a plain file on a disk: a folder,
// a pipe or a device would read as something else entirely, or never end.
// A device is refused before it is opened: opening a serial port raises
// its lines. A link (a reparse point) is refused when bNoLink is set.
std::unique_ptr<IFile> OpenRegular(const std::string& path, DWORD nAccess, DWORD nShare, bool bNoLink,
                                   EFileError* pError, DWORD nDisposition = OPEN_EXISTING)
{
    if (!IsWholePath(path))
        return Fail(EFileError::NotFound, pError);
    if (IsDeviceName(path))
        return Fail(EFileError::NotRegular, pError);
    const DWORD nAttributes = ::GetFileAttributesA(path.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Fail(EFileError::Directory, pError);
    if (bNoLink && nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Fail(EFileError::NotFound, pError);
    const HANDLE hFile = ::CreateFileA(path.c_str(), nAccess, nShare, nullptr, nDisposition,
                                       FILE_ATTRIBUTE_NORMAL | (bNoLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return Fail(ErrorOfLastError(::GetLastError()), pError);
    if (::GetFileType(hFile) != FILE_TYPE_DISK) {
        ::CloseHandle(hFile);
        return Fail(EFileError::NotRegular, pError);
    }
    return std::make_unique<CWin32File>(hFile);
}

}  // namespace

std::unique_ptr<IFile> CWin32FileSystem::OpenForReading(const std::string& path, EFileError* pError)
{
    return OpenRegular(path, GENERIC_READ, FILE_SHARE_READ, false, pError);
}

std::unique_ptr<IFile> CWin32FileSystem::OpenForWriting(const std::string& path, EWriteMode mode, EFileError* pError)
{
    // With FILE_APPEND_DATA and no FILE_WRITE_DATA every write goes to the
    // end of the file, whole.
    if (mode == EWriteMode::Append)
        return OpenRegular(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, false, pError,
                           OPEN_ALWAYS);
    return OpenRegular(path, GENERIC_WRITE, FILE_SHARE_READ, false, pError, CREATE_ALWAYS);
}

std::unique_ptr<IFile> CWin32FileSystem::OpenExclusive(const std::string& path, bool bWrite, bool bPrivate,
                                                       EFileError* pError)
{
    // Readers share the file with each other (several updates may read one
    // firmware at once); a writer has it alone.
    return OpenRegular(path, GENERIC_READ | (bWrite ? GENERIC_WRITE : 0), bWrite ? 0 : FILE_SHARE_READ, bPrivate,
                       pError);
}

std::unique_ptr<IFile> CWin32FileSystem::CreatePrivate(const std::string& path)
{
    // Always a new file, held with share mode 0: nobody else can open it
    // while the update holds it. A plain file left at the name is replaced
    // only when it can be deleted, which a held image cannot; read-only or
    // not, as the Linux side replaces its own read-only image.
    if (!IsWholePath(path))
        return nullptr;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        const HANDLE hFile = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
            return std::make_unique<CWin32File>(hFile);
        const DWORD nError = ::GetLastError();
        const DWORD nAttributes = ::GetFileAttributesA(path.c_str());
        if (nError != ERROR_FILE_EXISTS || nAttributes == INVALID_FILE_ATTRIBUTES
            || (nAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            return nullptr;
        if ((nAttributes & FILE_ATTRIBUTE_READONLY) != 0)
            (void)::SetFileAttributesA(path.c_str(), nAttributes & ~FILE_ATTRIBUTE_READONLY);  // the delete tells
        if (!::DeleteFileA(path.c_str())) {
            (void)::SetFileAttributesA(path.c_str(), nAttributes);  // left as found, as far as it can be
            return nullptr;
        }
    }
    return nullptr;
}

bool CWin32FileSystem::Exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CWin32FileSystem::Remove(const std::string& path)
{
    return ::DeleteFileA(path.c_str()) != 0;
}
