// The description file reader on fuzzed file contents, read back in fuzzed
// pieces, with or without the firmware file it names.
//
// Input: a flags byte, a read-fault byte, six bytes of the firmware file's
// last-write time, then the description file itself.
#include "fuzz/support/Check.h"
#include "fuzz/support/MemoryFileSystem.h"
#include "image/DescriptionFile.h"
#include "image/FirmwareFile.h"

#include <climits>
#include <cstdint>
#include <string>

namespace {

struct CLines {
    std::string strVersion;
    std::string strFile;
};

// Line 1 and line 2 as the file's format defines them, worked out apart from
// the reader: a line ends at LF, a CR just before the LF goes with it.
CLines FirstTwoLines(const std::string& text)
{
    CLines lines;
    // Fills the version first and the file name second, so text with only one line leaves strFile
    // empty.
    std::string* targets[] = {&lines.strVersion, &lines.strFile};
    size_t nStart = 0;
    for (std::string* target : targets) {
        if (nStart >= text.size())
            break;
        const size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos) {
            *target = text.substr(nStart);
            break;
        }
        *target = text.substr(nStart, nEnd - nStart);
        // "fw.hex\r\n" gives "fw.hex"; a lone CR elsewhere in the line is kept.
        if (!target->empty() && target->back() == '\r')
            target->pop_back();
        nStart = nEnd + 1;
    }
    return lines;
}

// The last-write time as shown, for a time within the clock's ranges.
std::string ExpectedDate(const CLocalTime& t)
{
    const bool bPm = t.nHour >= 12;
    // Hour 0 stays 0 and 12 stays 12, both with 12 giving PM; hour 13 becomes 1 PM. For 3-4-2021
    // 13:05:09 the text is "     (3-4-2021,  1:05:09 PM)", the hour padded by a space below 10.
    const int nHour = t.nHour > 12 ? t.nHour - 12 : t.nHour;
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return "     (" + std::to_string(t.nMonth) + "-" + std::to_string(t.nDay) + "-" + std::to_string(t.nYear) + ", "
        + (nHour < 10 ? " " : "") + std::to_string(nHour) + ":" + two(t.nMinute) + ":" + two(t.nSecond)
        + (bPm ? " PM)" : " AM)");
}

bool InRange(const CLocalTime& t)
{
    // Day runs to 31 for every month and the year need only be non-negative.
    return t.nMonth >= 1 && t.nMonth <= 12 && t.nDay >= 1 && t.nDay <= 31 && t.nYear >= 0 && t.nHour >= 0
        && t.nHour <= 23 && t.nMinute >= 0 && t.nMinute <= 59 && t.nSecond >= 0 && t.nSecond <= 59;
}

// Fields just inside and just outside their ranges, and now and then the
// extremes of int.
CLocalTime TimeOf(const uint8_t* b)
{
    CLocalTime t;
    // Month comes out 0 to 13, so both 0 and 13 fall just outside 1 to 12; likewise day 0 to 32.
    t.nMonth = b[0] % 14;
    t.nDay = b[1] % 33;
    // With the top bit clear the year is 0 to 9999 from the two bytes together.
    t.nYear = (b[2] & 0x80) ? INT_MIN : (b[2] << 8 | b[3]) % 10000;
    // Below 0x80 the hour is -1 to 24.
    t.nHour = (b[4] & 0x80) ? INT_MAX : b[4] % 26 - 1;
    // Minute runs -1 to 60, one past each end of 0 to 59.
    t.nMinute = b[5] % 62 - 1;
    t.nSecond = (b[5] & 0x80) ? INT_MIN : b[4] % 61;
    return t;
}

// Indexed by the flags byte's high four bits, so all sixteen entries are reachable.
constexpr size_t READ_CHUNKS[16] = {0, 1, 2, 3, 5, 7, 13, 64, 255, 256, 1000, 4095, 4096, 4097, 8192, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Eight header bytes come first; a shorter input has nothing to test.
    if (size < 8)
        return 0;
    const uint8_t flags = data[0];
    const bool bDescExists = (flags & 0x01) == 0;  // present unless asked otherwise
    const std::string strProgramDir = (flags & 0x02) ? "" : "prog/";
    const bool bFirmwareExists = (flags & 0x04) == 0;
    const bool bHasTime = (flags & 0x08) == 0;
    const size_t nChunk = READ_CHUNKS[flags >> 4];
    // Zero means reads never fail; otherwise 1 fails at offset 0, 2 at 33, up to 255 at 8382.
    const int64_t nFailAt = data[1] == 0 ? -1 : (data[1] - 1) * 33;
    const CLocalTime time = TimeOf(data + 2);
    const std::string content(reinterpret_cast<const char*>(data + 8), size - 8);

    CMemoryFileSystem files;
    const std::string strDescPath = strProgramDir + DESCRIPTION_FILE_NAME;
    if (bDescExists) {
        auto& desc = files.Put(strDescPath, std::vector<uint8_t>(content.begin(), content.end()));
        desc.nReadChunk = nChunk;
        desc.nReadFailAt = nFailAt;
    }
    // What the reader can see: the file up to the offset where reading fails.
    const std::string readable = nFailAt >= 0 ? content.substr(0, std::min<size_t>(content.size(), nFailAt)) : content;
    const CLines lines = FirstTwoLines(readable);
    const std::string strFirmwarePath = strProgramDir + lines.strFile;
    // An empty line 2 names the program directory itself, never a file.
    if (bDescExists && bFirmwareExists && !lines.strFile.empty() && !files.Exists(strFirmwarePath)) {
        auto& firmware = files.Put(strFirmwarePath, {0x12, 0x34, 0x56});
        firmware.bHasTime = bHasTime;
        firmware.time = time;
    }
    const CMemoryFileSystem::CEntry* pFirmware = bDescExists ? files.Find(strFirmwarePath) : nullptr;

    const CFirmwareDescription result = LoadDescriptionFile(files, strProgramDir);

    // Checked before any early return, so handles must be closed on every path, failed reads
    // included.
    FUZZ_REQUIRE(files.OpenHandles() == 0, "a file was left open");
    FUZZ_REQUIRE(result.strFirmwareVersion.find('\n') == std::string::npos,
                 "version " + Quoted(result.strFirmwareVersion));
    FUZZ_REQUIRE(result.strFirmwareFile.find('\n') == std::string::npos, "file name " + Quoted(result.strFirmwareFile));
    FUZZ_REQUIRE(result.firmwareVersionLine == "Firmware version  =  " + result.strFirmwareVersion,
                 "version line " + Quoted(result.firmwareVersionLine));
    // Update is enabled exactly when a firmware file name came out.
    FUZZ_REQUIRE(result.bUpdateEnabled == !result.strFirmwareFile.empty(),
                 "update enabled " + std::to_string(result.bUpdateEnabled) + " with file "
                     + Quoted(result.strFirmwareFile));

    if (!bDescExists) {
        // Without the description file nothing may be read and exactly one message, starting with
        // that text, is given.
        FUZZ_REQUIRE(!result.bUpdateEnabled && result.strFirmwareVersion.empty() && !result.firmwareFileLine,
                     "no description file, yet something was read");
        FUZZ_REQUIRE(result.messages.size() == 1
                         && result.messages[0].strText.rfind("Unable to open the firmware description file:", 0) == 0,
                     "no description file, yet no message about it");
        return 0;
    }
    if (strFirmwarePath.empty()) {
        // No program directory and no line 2: disabled without a word.
        FUZZ_REQUIRE(!result.bUpdateEnabled && result.strFirmwareVersion.empty() && result.messages.empty()
                         && !result.firmwareFileLine,
                     "no firmware named, yet " + Quoted(result.strFirmwareFile) + " was taken");
        return 0;
    }
    if (pFirmware == nullptr) {
        FUZZ_REQUIRE(!result.bUpdateEnabled && result.strFirmwareVersion.empty(),
                     "update enabled without the firmware file " + Quoted(strFirmwarePath));
        FUZZ_REQUIRE(result.messages.size() == 1
                         && result.messages[0].strText
                             == "Unable to open the firmware hex file:     \n     " + lines.strFile + "     ",
                     "missing firmware file, message "
                         + (result.messages.empty() ? "none" : Quoted(result.messages[0].strText)));
        FUZZ_REQUIRE(result.firmwareFileLine == "Firmware file  =  " + lines.strFile,
                     "missing firmware file, status line " + Quoted(result.firmwareFileLine.value_or("none")));
        return 0;
    }
    // From here the firmware entry exists, so both lines must come through unchanged.
    FUZZ_REQUIRE(result.bUpdateEnabled && result.messages.empty(), "firmware file there, yet update disabled");
    FUZZ_REQUIRE(result.strFirmwareVersion == lines.strVersion,
                 "version " + Quoted(result.strFirmwareVersion) + ", line 1 is " + Quoted(lines.strVersion));
    FUZZ_REQUIRE(result.strFirmwareFile == lines.strFile,
                 "file " + Quoted(result.strFirmwareFile) + ", line 2 is " + Quoted(lines.strFile));
    const std::string strHead = "Firmware file  =  " + lines.strFile;
    FUZZ_REQUIRE(result.firmwareFileLine && result.firmwareFileLine->rfind(strHead, 0) == 0,
                 "status line " + Quoted(result.firmwareFileLine.value_or("none")));
    // Without a time no date may follow the head; with a time outside InRange only the head is
    // checked.
    if (!pFirmware->bHasTime)
        FUZZ_REQUIRE(*result.firmwareFileLine == strHead, "a date without a time: " + Quoted(*result.firmwareFileLine));
    else if (InRange(pFirmware->time))
        FUZZ_REQUIRE(*result.firmwareFileLine == strHead + ExpectedDate(pFirmware->time),
                     "status line " + Quoted(*result.firmwareFileLine) + ", expected date "
                         + Quoted(ExpectedDate(pFirmware->time)));
    return 0;
}
