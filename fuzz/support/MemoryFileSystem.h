#pragma once
#include "platform/FileSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Files in memory, with the exclusive opens of the real file system, so a
// fuzz run touches no disk and can see every handle left open.
class CMemoryFileSystem : public IFileSystem {
public:
    struct CEntry {
        std::vector<uint8_t> data;
        bool bHasTime = true;
        CLocalTime time{2010, 3, 7, 21, 5, 7};
        size_t nReadChunk = 0;     // most bytes one Read gives; 0: no limit
        int64_t nReadFailAt = -1;  // a Read from this offset on fails; -1: never
        int nOpen = 0;
        bool bExclusive = false;
    };

    // Creates or replaces a file.
    CEntry& Put(const std::string& path, std::vector<uint8_t> data);
    // The file at path, or null.
    const CEntry* Find(const std::string& path) const;
    // Handles not yet closed, over every file.
    int OpenHandles() const { return *m_pOpenHandles; }

    std::unique_ptr<IFile> OpenForReading(const std::string& path, EFileError* pError = nullptr) override;
    std::unique_ptr<IFile> OpenExclusive(const std::string& path, bool bWrite, bool bPrivate,
                                         EFileError* pError = nullptr) override;
    std::unique_ptr<IFile> CreatePrivate(const std::string& path) override;
    std::unique_ptr<IFile> OpenForWriting(const std::string& path, EWriteMode mode,
                                          EFileError* pError = nullptr) override;
    bool Exists(const std::string& path) override;
    bool Remove(const std::string& path) override;

private:
    std::unique_ptr<IFile> Open(const std::string& path, bool bExclusive, EFileError* pError);

    // A removed file lives on while a handle holds it, as on POSIX.
    std::map<std::string, std::shared_ptr<CEntry>> m_files;
    std::shared_ptr<int> m_pOpenHandles = std::make_shared<int>(0);
};
