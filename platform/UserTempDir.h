#pragma once
#include <cstdint>
#include <string>

// The user's temporary directory, ending in a separator.
std::string UserTempDir();

// A directory of this run's own inside the user's temporary directory, so
// that several updates at once never share a page image. It is held for the
// life of the object, so that a later run can tell a folder left by a
// killed run (ours, and held by nobody) from one in use, and remove it.
// Removed with the object, with anything left in it.
class CPrivateTempDir {
public:
    explicit CPrivateTempDir(const std::string& strPrefix);
    ~CPrivateTempDir();
    CPrivateTempDir(const CPrivateTempDir&) = delete;
    CPrivateTempDir& operator=(const CPrivateTempDir&) = delete;

    bool Created() const { return !m_strPath.empty(); }
    // Ends in a separator; empty when the directory could not be made.
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    intptr_t m_hHold = -1;  // what holds the directory: a descriptor or a handle
};
