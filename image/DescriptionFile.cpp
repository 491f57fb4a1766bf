#include "image/DescriptionFile.h"

#include "image/FirmwareFile.h"

bool CLineReader::Fill()
{
    const int64_t n = m_file.Read(m_buffer, sizeof m_buffer);
    m_nPos = 0;
    m_nEnd = n > 0 ? static_cast<size_t>(n) : 0;
    return m_nEnd > 0;
}

bool CLineReader::ReadLine(std::string& line)
{
    line.clear();
    bool bAny = false;
    for (;;) {
        if (m_nPos == m_nEnd && !Fill())
            return bAny;
        bAny = true;
        const char c = m_buffer[m_nPos++];
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.push_back(c);
    }
}

std::string FirmwareVersionLine(const std::string& strVersion)
{
    return "Firmware version  =  " + strVersion;
}

CFirmwareDescription LoadDescriptionFile(IFileSystem& files, const std::string& strProgramDir)
{
    CFirmwareDescription desc;
    const std::string strDescPath = strProgramDir + DESCRIPTION_FILE_NAME;
    std::string strFirmwarePath;

    if (const auto file = files.OpenForReading(strDescPath)) {
        CLineReader reader(*file);
        if (reader.ReadLine(desc.strFirmwareVersion))
            reader.ReadLine(desc.strFirmwareFile);
        strFirmwarePath = strProgramDir + desc.strFirmwareFile;
    } else {
        desc.messages.push_back(CMessage{"Unable to open the firmware description file:     \n     " + strDescPath
                                             + "     \n\nFirmware update wil be disabled.",
                                         UpdateCaption(), EMessageIcon::Exclamation});
    }

    if (!strFirmwarePath.empty()) {
        CFirmwareCheck check = CheckFirmwareFile(files, strProgramDir, desc.strFirmwareFile);
        desc.firmwareFileLine = check.strFileLine;
        if (check.message)
            desc.messages.push_back(*check.message);
        if (!check.bOpened)
            strFirmwarePath.clear();
    }
    if (strFirmwarePath.empty()) {
        desc.strFirmwareVersion.clear();
        desc.strFirmwareFile.clear();
    }
    desc.firmwareVersionLine = FirmwareVersionLine(desc.strFirmwareVersion);
    desc.bUpdateEnabled = !strFirmwarePath.empty();
    return desc;
}
