#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A fresh directory for one test, removed with everything in it.
class CTestDir {
public:
    CTestDir();
    ~CTestDir();
    CTestDir(const CTestDir&) = delete;
    CTestDir& operator=(const CTestDir&) = delete;

    // Ends in '/'.
    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& name) const { return m_strPath + name; }

    void Write(const std::string& name, const std::string& content) const;
    void Write(const std::string& name, const std::vector<uint8_t>& content) const;
    std::vector<uint8_t> Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The names of what the directory holds, in no order.
    std::vector<std::string> Entries() const;

private:
    std::string m_strPath;
};

// Puts other content at path, as another program would by deleting the file
// and writing a new one; false when the system refused (Windows does while
// an update holds the file open).
bool TryReplaceFile(const std::string& path, const std::vector<uint8_t>& content);

// The firmware as the Base holds it: padded with 0xFF to whole 256-byte pages.
std::vector<uint8_t> PaddedToPages(std::vector<uint8_t> firmware);

// Bytes 0, 1, 2, ... of a firmware of n bytes, in a pattern that makes
// misplaced pages visible.
std::vector<uint8_t> FirmwarePattern(size_t n);
