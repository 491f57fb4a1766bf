#pragma once
#include "app/PortUpdateResult.h"
#include "image/DescriptionFile.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

// "2026-12-13T02:14:56.123Z": a moment in UTC as ISO 8601 writes it.
std::string UtcTimeText(std::chrono::system_clock::time_point when);

// The firmware the description names: its name, version, size and SHA-256.
CFirmwareFacts ReadFirmwareFacts(IFileSystem& files, const std::string& strProgramDir,
                                 const CFirmwareDescription& desc);

// One line of the update record: a JSON object, ending in a line feed. The
// USB adapter's fields are empty where nothing is known of it.
std::string UpdateRecordLine(const CPortUpdateResult& result, const std::string& strHost,
                             const std::string& strUtcTime);

// The update record: a file that each update ending appends one line to.
// Opened for appending, each line written whole in one write, so that
// several programs recording into one file never mix their lines. Safe to
// use from several updates at once.
class CUpdateRecord {
public:
    CUpdateRecord(IFileSystem& files, std::string strPath);

    // Opens the file, created when missing; false with strError when it
    // cannot be written.
    bool Open(std::string& strError);
    // Appends line; false with strError when it was not written whole.
    bool Append(const std::string& line, std::string& strError);

    const std::string& Path() const { return m_strPath; }

private:
    IFileSystem& m_files;
    std::string m_strPath;
    std::unique_ptr<IFile> m_file;
    std::mutex m_mutex;
};
