/*
 * Reads the description file's two lines through a buffered line reader capped at 1 MiB, then
 * checks the firmware file they name and builds what the window shows. When the description or
 * firmware file cannot be opened, or the description is over the cap, a message is added. In those
 * cases the version and file name are cleared, which disables the update.
 */
#include "image/DescriptionFile.h"

#include "image/FirmwareFile.h"

bool CLineReader::Fill()
{
    // Asks for no more than the bytes left under the limit, so reading stops at the cap even if
    // the file is longer; a failed read counts as the end.
    const size_t nWant =
        m_nLeft < static_cast<int64_t>(sizeof m_buffer) ? static_cast<size_t>(m_nLeft) : sizeof m_buffer;
    const int64_t n = nWant > 0 ? m_file.Read(m_buffer, nWant) : 0;
    m_nPos = 0;
    m_nEnd = n > 0 ? static_cast<size_t>(n) : 0;
    m_nLeft -= static_cast<int64_t>(m_nEnd);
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

namespace {

// strReason, when not empty, says what is wrong with a file that exists.
CMessage UnusableDescriptionMessage(const std::string& strDescPath, const std::string& strReason)
{
    return CMessage{"Unable to open the firmware description file:     \n     " + strDescPath + "     \n\n"
                        + (strReason.empty() ? "" : strReason + "\n\n") + "Firmware update wil be disabled.",
                    UpdateCaption(), EMessageIcon::Exclamation};
}

}  // namespace

CFirmwareDescription LoadDescriptionFile(IFileSystem& files, const std::string& strProgramDir)
{
    CFirmwareDescription desc;
    const std::string strDescPath = strProgramDir + DESCRIPTION_FILE_NAME;
    std::string strFirmwarePath;

    EFileError error = EFileError::None;
    if (const auto file = files.OpenForReading(strDescPath, &error)) {
        // A file over the cap gets its own reason and is not read at all.
        if (file->Length() > MAX_DESCRIPTION_FILE_BYTES) {
            desc.messages.push_back(UnusableDescriptionMessage(
                strDescPath,
                "It is larger than 1 MiB, so it is not a description file: that holds two short lines, "
                "the firmware version and the firmware file's name."));
        } else {
            CLineReader reader(*file, MAX_DESCRIPTION_FILE_BYTES);
            // Example: "1.2\r\nfw.hex" gives the version 1.2 and the file fw.hex; a file of one
            // line leaves the name empty.
            if (reader.ReadLine(desc.strFirmwareVersion))
                reader.ReadLine(desc.strFirmwareFile);
            strFirmwarePath = strProgramDir + desc.strFirmwareFile;
        }
    } else {
        desc.messages.push_back(UnusableDescriptionMessage(strDescPath, NotRegularReason(error)));
    }

    if (!strFirmwarePath.empty()) {
        CFirmwareCheck check = CheckFirmwareFile(files, strProgramDir, desc.strFirmwareFile);
        desc.firmwareFileLine = check.strFileLine;
        if (check.message)
            desc.messages.push_back(*check.message);
        if (!check.bOpened)
            strFirmwarePath.clear();
    }
    // Clearing both keeps the version line and the saved names from showing a firmware that will
    // not be sent.
    if (strFirmwarePath.empty()) {
        desc.strFirmwareVersion.clear();
        desc.strFirmwareFile.clear();
    }
    desc.firmwareVersionLine = FirmwareVersionLine(desc.strFirmwareVersion);
    desc.bUpdateEnabled = !strFirmwarePath.empty();
    return desc;
}
