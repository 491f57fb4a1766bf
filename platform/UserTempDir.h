#pragma once
#include <string>

// The user's temporary directory, ending in a separator.
std::string UserTempDir();

// A directory of this run's own inside the user's temporary directory, so
// that several updates at once never share a page image. Removed with the
// object (it must be empty by then).
class CPrivateTempDir {
public:
    explicit CPrivateTempDir(const std::string& strPrefix);
    ~CPrivateTempDir();
    CPrivateTempDir(const CPrivateTempDir&) = delete;
    CPrivateTempDir& operator=(const CPrivateTempDir&) = delete;

    bool Created() const { return !m_strPath.empty(); }
    // Ends in a separator.
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};
