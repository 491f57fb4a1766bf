/*
 * Declares the Linux IFileSystem. Its three open methods refuse anything but regular files, and
 * the exclusive one takes an flock. CreatePrivate makes a new file, and when one already sits at
 * the name it removes it only if stale, then tries once more.
 */
#pragma once
// Linux: files through POSIX descriptors, exclusive use through flock.
#include "platform/FileSystem.h"

class CPosixFileSystem : public IFileSystem {
public:
    std::unique_ptr<IFile> OpenForReading(const std::string& path, EFileError* pError = nullptr) override;
    std::unique_ptr<IFile> OpenExclusive(const std::string& path, bool bWrite, bool bPrivate,
                                         EFileError* pError = nullptr) override;
    std::unique_ptr<IFile> CreatePrivate(const std::string& path) override;
    std::unique_ptr<IFile> OpenForWriting(const std::string& path, EWriteMode mode,
                                          EFileError* pError = nullptr) override;
    bool Exists(const std::string& path) override;
    bool Remove(const std::string& path) override;
};
