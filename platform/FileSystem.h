#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A moment in local time, as a file's last-write time is shown.
struct CLocalTime {
    int nYear = 0;
    int nMonth = 0;   // 1 to 12
    int nDay = 0;     // 1 to 31
    int nHour = 0;    // 0 to 23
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

// The files the update works with.
class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // Opens an existing file for reading, shared with other readers.
    virtual std::unique_ptr<IFile> OpenForReading(const std::string& path) = 0;

    // Opens an existing file that no other program may use while it is
    // open; bWrite asks for reading and writing. A symbolic link is refused
    // when bPrivate is set (files in a shared temporary directory).
    virtual std::unique_ptr<IFile> OpenExclusive(const std::string& path, bool bWrite, bool bPrivate) = 0;

    // Creates or truncates a file readable and writable by this user alone,
    // never through a symbolic link and never another user's file, and holds
    // it exclusively while open.
    virtual std::unique_ptr<IFile> CreatePrivate(const std::string& path) = 0;

    virtual bool Exists(const std::string& path) = 0;
    virtual bool Remove(const std::string& path) = 0;
};
