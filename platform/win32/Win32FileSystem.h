/*
 * Windows files behind IFileSystem: each open returns an owned handle wrapper or null, and an
 * exclusive writer is held with share mode 0, keeping every other opener out while it lives.
 */
#pragma once
// Windows: files through file handles; exclusive use through share mode 0.
#include "platform/FileSystem.h"

class CWin32FileSystem : public IFileSystem {
public:
    std::unique_ptr<IFile> OpenForReading(const std::string& path, EFileError* pError = nullptr) override;
    std::unique_ptr<IFile> OpenExclusive(const std::string& path, bool bWrite, bool bPrivate,
                                         EFileError* pError = nullptr) override;
    // Has no error out-parameter, so a failure shows only as null.
    std::unique_ptr<IFile> CreatePrivate(const std::string& path) override;
    std::unique_ptr<IFile> OpenForWriting(const std::string& path, EWriteMode mode,
                                          EFileError* pError = nullptr) override;
    bool Exists(const std::string& path) override;
    bool Remove(const std::string& path) override;
};
