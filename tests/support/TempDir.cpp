/*
 * Makes a private directory for each test under the system temporary directory, under a random
 * name. The stored path ends in '/', and File builds every path by appending a name, so Write,
 * Read, Exists and Entries all work inside that directory. The destructor removes the whole tree.
 * Free helpers replace a file and shape firmware test data into pages.
 */
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include <cstdlib>

CTestDir::CTestDir()
{
    // A new name each time: create_directory says whether this call made it.
    std::random_device random;
    // Up to 100 random names are tried. A name already taken makes create_directory return false,
    // and when every attempt fails the constructor throws.
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        const auto path = std::filesystem::temp_directory_path() / ("ltsm-test." + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec)) {
            m_strPath = path.generic_string() + "/";
            return;
        }
    }
    throw std::runtime_error("no test directory could be made");
}

CTestDir::~CTestDir()
{
    std::error_code ec;
    // Errors go to ec instead of being thrown.
    std::filesystem::remove_all(m_strPath, ec);
}

void CTestDir::Write(const std::string& name, const std::string& content) const
{
    std::ofstream(File(name), std::ios::binary) << content;
}

void CTestDir::Write(const std::string& name, const std::vector<uint8_t>& content) const
{
    std::ofstream out(File(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

std::vector<uint8_t> CTestDir::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    // A missing file gives an empty vector, since the stream fails before it yields any byte.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool CTestDir::Exists(const std::string& name) const
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symbolic link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(File(name), ec));
}

std::vector<std::string> CTestDir::Entries() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_strPath, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

bool TryReplaceFile(const std::string& path, const std::vector<uint8_t>& content)
{
    std::error_code ec;
    // remove also returns false when nothing was at path, so a missing file counts as a failure
    // here.
    if (!std::filesystem::remove(path, ec))
        return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> PaddedToPages(std::vector<uint8_t> firmware)
{
    // Rounds up to a multiple of 256: 1000 bytes become 1024, ending in 24 bytes of 0xFF. An empty
    // firmware stays empty.
    firmware.resize((firmware.size() + 255) / 256 * 256, 0xFF);
    return firmware;
}

std::vector<uint8_t> FirmwarePattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return bytes;
}
