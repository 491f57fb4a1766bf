#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A moment in local time, as a file's last-write time is shown.
struct CLocalTime {
    int nYear = 0;
    int nMonth = 0;  // 1 to 12
    int nDay = 0;    // 1 to 31
    int nHour = 0;   // 0 to 23
    int nMinute = 0;
    int nSecond = 0;
};

// An open file. Closed when the object goes.
class IFile {
public:
    virtual ~IFile() = default;
    // Bytes read, 0 at the end, -1 on error.
    virtual int64_t Read(void* buffer, size_t n) = 0;
    // True when every byte was written.
    virtual bool Write(const void* data, size_t n) = 0;
    virtual bool Seek(int64_t nOffset) = 0;
    // -1 on error.
    virtual int64_t Length() = 0;
    virtual bool LastWriteTime(CLocalTime& time) = 0;
};

// Why a file could not be opened.
enum class EFileError {
    None,
    NotFound,    // no such file, or a name no file can have
    Directory,   // a folder
    NotRegular,  // a device, a FIFO or a socket
    InUse,       // held exclusively by another opener
    Other,
};

enum class EWriteMode { Append, Truncate };

// The files the update works with. Opening never blocks: a FIFO or a
// device is refused at once, not waited on.
class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // Opens an existing regular file for reading, shared with other readers.
    // On failure pError, when given, says why.
    virtual std::unique_ptr<IFile> OpenForReading(const std::string& path, EFileError* pError = nullptr) = 0;

    // Opens an existing regular file that no other program may change while
    // it is open: other readers may share it, unless bWrite asks for reading
    // and writing, which holds it alone. A symbolic link is refused when
    // bPrivate is set (files in a shared temporary directory).
    virtual std::unique_ptr<IFile> OpenExclusive(const std::string& path, bool bWrite, bool bPrivate,
                                                 EFileError* pError = nullptr) = 0;

    // Creates or truncates a file that this user alone may read and that
    // nobody may open for writing, never through a symbolic link and never
    // another user's file, and holds it exclusively while open. The handle
    // returned reads and writes.
    virtual std::unique_ptr<IFile> CreatePrivate(const std::string& path) = 0;

    // Opens a regular file for writing, created when missing (readable by
    // others, as a log is): Append puts every write at the end, whole, so
    // that programs appending to one file never mix their lines; Truncate
    // empties it first. A FIFO, a device or a folder is refused at once.
    virtual std::unique_ptr<IFile> OpenForWriting(const std::string& path, EWriteMode mode,
                                                  EFileError* pError = nullptr) = 0;

    virtual bool Exists(const std::string& path) = 0;
    virtual bool Remove(const std::string& path) = 0;
};
