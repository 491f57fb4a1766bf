#pragma once
#include "platform/FileSystem.h"
#include "platform/Message.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr char DESCRIPTION_FILE_NAME[] = "Orvendale_ATZB_Base.txt";
// Its two lines are a version and a file name; a larger file is not one.
inline constexpr int64_t MAX_DESCRIPTION_FILE_BYTES = 1024 * 1024;

// Reads one line: up to a line feed, which is dropped together with a
// carriage return just before it. False at the end of the file. Reads no
// more than nLimit bytes of the file in all.
class CLineReader {
public:
    CLineReader(IFile& file, int64_t nLimit) : m_file(file), m_nLeft(nLimit) {}
    bool ReadLine(std::string& line);

private:
    bool Fill();
    IFile& m_file;
    int64_t m_nLeft;
    char m_buffer[4096] = {};
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
};

// What the window shows and keeps after reading the description file and
// checking the firmware file it names.
struct CFirmwareDescription {
    std::string strFirmwareVersion;               // empty when firmware update is disabled
    std::string strFirmwareFile;                  // empty when firmware update is disabled
    std::vector<CMessage> messages;               // to show, in order
    std::optional<std::string> firmwareFileLine;  // status line, when the file was looked at
    std::string firmwareVersionLine;
    bool bUpdateEnabled = false;
};

// "Firmware version  =  " and the version.
std::string FirmwareVersionLine(const std::string& strVersion);

// Reads strProgramDir + "Orvendale_ATZB_Base.txt": line 1 the firmware
// version, line 2 the firmware file name; then checks that file.
CFirmwareDescription LoadDescriptionFile(IFileSystem& files, const std::string& strProgramDir);
