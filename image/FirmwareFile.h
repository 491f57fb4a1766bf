#pragma once
#include "platform/FileSystem.h"
#include "platform/Message.h"

#include <optional>
#include <string>

// The caption of the description and firmware file messages.
std::string UpdateCaption();

// What to add to an "Unable to open" message when the name is there but is a
// FIFO, a device or a socket; empty otherwise.
std::string NotRegularReason(EFileError error);

struct CFirmwareCheck {
    bool bOpened = false;
    std::string strFileLine;          // "Firmware file  =  " + name [+ date]
    std::optional<CMessage> message;  // when the file cannot be opened
};

// Can strProgramDir + strFirmwareFile be opened? Gives the status line with
// the file's last-write date and time in local time.
CFirmwareCheck CheckFirmwareFile(IFileSystem& files, const std::string& strProgramDir,
                                 const std::string& strFirmwareFile);

// "     (3-7-2010,  9:05:07 PM)": month, day and year without leading zeros,
// the hour on a 12-hour clock padded with a blank, minutes and seconds in
// two digits.
std::string FormatLastWriteTime(const CLocalTime& time);
