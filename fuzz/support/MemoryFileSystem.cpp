/*
 * Keeps files as shared entries in a map and hands out CMemoryFile handles that read and write an
 * entry's bytes at their own position. Each handle counts itself in the entry's nOpen and in a
 * counter shared by the whole file system. The entry's bExclusive flag makes Open refuse other
 * opens with InUse. Put replaces the map's entry, so handles opened before keep the old bytes; the
 * reading, writing and creating calls all go through Open.
 */
#include "fuzz/support/MemoryFileSystem.h"

#include <algorithm>
#include <cstring>

namespace {

class CMemoryFile : public IFile {
public:
    // The handle counter is held by a shared pointer, so a handle can still decrement it if it
    // outlives the file system.
    CMemoryFile(std::shared_ptr<CMemoryFileSystem::CEntry> entry, bool bExclusive, std::shared_ptr<int> pOpenHandles)
        : m_entry(std::move(entry)), m_bExclusive(bExclusive), m_pOpenHandles(std::move(pOpenHandles))
    {
        ++m_entry->nOpen;
        m_entry->bExclusive = m_entry->bExclusive || bExclusive;
        ++*m_pOpenHandles;
    }
    ~CMemoryFile() override
    {
        --m_entry->nOpen;
        // Only the handle that asked for exclusive access clears the flag, since Open admits no
        // other handle while it is set.
        if (m_bExclusive)
            m_entry->bExclusive = false;
        --*m_pOpenHandles;
    }
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    int64_t Read(void* buffer, size_t n) override
    {
        const auto& data = m_entry->data;
        if (m_entry->nReadFailAt >= 0 && static_cast<int64_t>(m_nPos) >= m_entry->nReadFailAt)
            return -1;
        // Example: with nReadFailAt 300 and the position at 256, a 256-byte request gives 44 bytes
        // and the next Read returns -1.
        size_t nRead = m_nPos < data.size() ? std::min(n, data.size() - m_nPos) : 0;
        if (m_entry->nReadChunk > 0)
            nRead = std::min(nRead, m_entry->nReadChunk);
        // A read that would cross the failing offset stops short of it.
        if (m_entry->nReadFailAt >= 0)
            nRead = std::min(nRead, static_cast<size_t>(m_entry->nReadFailAt) - m_nPos);
        if (nRead > 0)
            std::memcpy(buffer, data.data() + m_nPos, nRead);
        m_nPos += nRead;
        return static_cast<int64_t>(nRead);
    }

    bool Write(const void* bytes, size_t n) override
    {
        auto& data = m_entry->data;
        // Writing past the end grows the data, zero-filling any gap left by a Seek beyond it.
        if (data.size() < m_nPos + n)
            data.resize(m_nPos + n);
        if (n > 0)
            std::memcpy(data.data() + m_nPos, bytes, n);
        m_nPos += n;
        return true;
    }

    bool Seek(int64_t nOffset) override
    {
        if (nOffset < 0)
            return false;
        // Any non-negative offset is accepted; reading beyond the end then gives 0 bytes.
        m_nPos = static_cast<size_t>(nOffset);
        return true;
    }

    int64_t Length() override { return static_cast<int64_t>(m_entry->data.size()); }

    bool LastWriteTime(CLocalTime& time) override
    {
        time = m_entry->time;
        return m_entry->bHasTime;
    }

private:
    std::shared_ptr<CMemoryFileSystem::CEntry> m_entry;
    bool m_bExclusive;
    std::shared_ptr<int> m_pOpenHandles;
    size_t m_nPos = 0;
};

std::unique_ptr<IFile> Fail(EFileError error, EFileError* pError)
{
    if (pError != nullptr)
        *pError = error;
    return nullptr;
}

}  // namespace

CMemoryFileSystem::CEntry& CMemoryFileSystem::Put(const std::string& path, std::vector<uint8_t> data)
{
    auto entry = std::make_shared<CEntry>();
    entry->data = std::move(data);
    m_files[path] = entry;
    return *entry;
}

const CMemoryFileSystem::CEntry* CMemoryFileSystem::Find(const std::string& path) const
{
    const auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : it->second.get();
}

std::unique_ptr<IFile> CMemoryFileSystem::Open(const std::string& path, bool bExclusive, EFileError* pError)
{
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return Fail(EFileError::NotFound, pError);
    const auto& entry = it->second;
    // An exclusively held file refuses every open, and an exclusive open also needs the file to
    // have no handles.
    if (entry->bExclusive || (bExclusive && entry->nOpen > 0))
        return Fail(EFileError::InUse, pError);
    return std::make_unique<CMemoryFile>(entry, bExclusive, m_pOpenHandles);
}

std::unique_ptr<IFile> CMemoryFileSystem::OpenForReading(const std::string& path, EFileError* pError)
{
    return Open(path, false, pError);
}

std::unique_ptr<IFile> CMemoryFileSystem::OpenExclusive(const std::string& path, bool, bool, EFileError* pError)
{
    return Open(path, true, pError);
}

std::unique_ptr<IFile> CMemoryFileSystem::CreatePrivate(const std::string& path)
{
    // A file with open handles is not replaced; otherwise a fresh empty entry takes the name and
    // is opened exclusively.
    if (const CEntry* old = Find(path); old != nullptr && old->nOpen > 0)
        return nullptr;
    Put(path, {});
    return Open(path, true, nullptr);
}

std::unique_ptr<IFile> CMemoryFileSystem::OpenForWriting(const std::string& path, EWriteMode mode, EFileError* pError)
{
    // A missing file is created empty, so opening for writing never fails with NotFound.
    CEntry* entry = m_files.count(path) > 0 ? m_files[path].get() : &Put(path, {});
    if (mode == EWriteMode::Truncate)
        entry->data.clear();
    std::unique_ptr<IFile> file = Open(path, false, pError);
    if (file && mode == EWriteMode::Append)
        file->Seek(static_cast<int64_t>(entry->data.size()));  // one writer at a time here: the end stays the end
    return file;
}

bool CMemoryFileSystem::Exists(const std::string& path)
{
    return m_files.count(path) > 0;
}

bool CMemoryFileSystem::Remove(const std::string& path)
{
    return m_files.erase(path) > 0;
}
