/*
 * Builds the caption, reasons and status line for the firmware file. CheckFirmwareFile tries to
 * open the file and adds its last-write time when the file system gives one. When the file cannot
 * be opened, it prepares the message to show instead.
 */
#include "image/FirmwareFile.h"

#include "platform/Product.h"

#include <cstdio>

std::string UpdateCaption()
{
    return std::string(DEVICE_NAME) + " Update";
}

std::string NotRegularReason(EFileError error)
{
    return error == EFileError::NotRegular ? "It is not a regular file but a FIFO, a device or a socket." : "";
}

std::string FormatLastWriteTime(const CLocalTime& time)
{
    char date[64];
    std::snprintf(date, sizeof date, "     (%d-%d-%d, ", time.nMonth, time.nDay, time.nYear);

    int nHour = time.nHour;
    const char* pszHalf = "AM";
    // Hours 12 to 23 are PM and hours 13 to 23 drop by 12; hours below 12 stay as they are.
    if (nHour == 12) {
        pszHalf = "PM";
    } else if (nHour > 12) {
        pszHalf = "PM";
        nHour -= 12;
    }
    char clock[64];
    // Example: 21:05:07 prints " 9: 5: 7 PM)", and filling positions 3 and 6 gives " 9:05:07 PM)".
    std::snprintf(clock, sizeof clock, "%2d:%2d:%2d %s)", nHour, time.nMinute, time.nSecond, pszHalf);
    // Minutes and seconds always show two digits; the hour keeps its blank.
    if (clock[3] == ' ')
        clock[3] = '0';
    if (clock[6] == ' ')
        clock[6] = '0';
    return std::string(date) + clock;
}

CFirmwareCheck CheckFirmwareFile(IFileSystem& files, const std::string& strProgramDir,
                                 const std::string& strFirmwareFile)
{
    CFirmwareCheck check;
    std::string strDate;
    EFileError error = EFileError::None;
    if (const auto file = files.OpenForReading(strProgramDir + strFirmwareFile, &error)) {
        CLocalTime time;
        if (file->LastWriteTime(time))
            strDate = FormatLastWriteTime(time);
        check.bOpened = true;
    } else {
        const std::string strReason = NotRegularReason(error);
        check.message = CMessage{"Unable to open the firmware hex file:     \n     " + strFirmwareFile + "     "
                                     + (strReason.empty() ? "" : "\n\n" + strReason),
                                 UpdateCaption(), EMessageIcon::Exclamation};
    }
    // The status line is built even when the open failed, and then it has no date.
    check.strFileLine = "Firmware file  =  " + strFirmwareFile + strDate;
    return check;
}
