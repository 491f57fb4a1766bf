/*
 * Turns how one port's update ended into a single JSON line and appends it to a record file that
 * several updates share. ReadFirmwareFacts reads and hashes the firmware, UtcTimeText stamps the
 * moment, and UpdateRecordLine joins these with the port's result and host into the line.
 * CUpdateRecord::Open has to come before Append, because Append fails while no file is open. Both
 * methods hold the same mutex, so appends from several threads of this process are written one
 * after another.
 */
#include "app/UpdateRecord.h"

#include "app/JsonText.h"
#include "app/WriteErrorText.h"
#include "image/Sha256.h"

#include <cstdio>

std::string UtcTimeText(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // Whole milliseconds; floor<days> then gives midnight of that day, so ms - day is the time of
    // day in [0, 86400000) ms. For example, 45296789 ms gives hours 12, minutes 34, seconds 56 and
    // subseconds 789.
    const auto ms = time_point_cast<milliseconds>(when);
    const sys_days day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss time{ms - day};
    // A four-digit year yields 24 characters with the terminator, which leaves room for wider
    // years.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

CFirmwareFacts ReadFirmwareFacts(IFileSystem& files, const std::string& strProgramDir, const CFirmwareDescription& desc)
{
    // Name and version are always copied. Size and hash are set only after the whole file has been
    // read, so an empty name, a file that won't open or a failed read leave them at
    // CFirmwareFacts' defaults.
    CFirmwareFacts facts;
    facts.strFile = desc.strFirmwareFile;
    facts.strVersion = desc.strFirmwareVersion;
    if (desc.strFirmwareFile.empty())
        return facts;
    // The path is joined by plain concatenation, so strProgramDir must end in a separator or be
    // empty.
    const auto file = files.OpenForReading(strProgramDir + desc.strFirmwareFile);
    if (!file)
        return facts;
    CSha256 sha;
    uint8_t buffer[16384];
    int64_t nSize = 0;
    for (;;) {
        const int64_t n = file->Read(buffer, sizeof buffer);
        if (n < 0)
            return facts;
        // End of file. An empty firmware file gives size 0 and the digest of no bytes.
        if (n == 0)
            break;
        sha.Add(buffer, static_cast<size_t>(n));
        nSize += n;
    }
    facts.nSize = nSize;
    facts.strSha256 = sha.HexDigest();
    return facts;
}

namespace {

std::string Field(const char* pszName, const std::string& value)
{
    // Each field begins with its comma, so the "time" member that UpdateRecordLine writes first
    // needs none. Names are literals and are not escaped; values are quoted by JsonQuoted.
    return std::string(",\"") + pszName + "\":" + JsonQuoted(value);
}

std::string Field(const char* pszName, int64_t nValue)
{
    // Numbers go in unquoted.
    return std::string(",\"") + pszName + "\":" + std::to_string(nValue);
}

}  // namespace

std::string UpdateRecordLine(const CPortUpdateResult& result, const std::string& strHost, const std::string& strUtcTime)
{
    const CInstalledPort& hw = result.hardware;
    // Members always appear in this fixed order, and string fields are present even when empty.
    std::string line = "{\"time\":" + JsonQuoted(strUtcTime);
    line += Field("host", strHost);
    line += Field("port", result.strPort);
    line += Field("device", result.strDevice);
    line += Field("tty", hw.tty);
    line += Field("usb_vendor_id", hw.vendorId);
    line += Field("usb_product_id", hw.productId);
    line += Field("usb_manufacturer", hw.manufacturer);
    line += Field("usb_product", hw.product);
    line += Field("usb_serial", hw.serialNumber);
    line += Field("firmware_file", result.firmware.strFile);
    line += Field("firmware_size", result.firmware.nSize);
    line += Field("firmware_sha256", result.firmware.strSha256);
    line += Field("firmware_version", result.firmware.strVersion);
    line += Field("boot_loader_version", result.strBootLoaderVersion);
    line += Field("latency", result.strLatency);
    line += Field("ending", result.strEnding);
    line += std::string(",\"completed\":") + (result.bCompleted ? "true" : "false");
    line += Field("exit_code", result.nExitCode);
    line += Field("pages", result.nPages);
    line += Field("pages_sent", result.nPagesTaken);
    line += Field("resends", result.nResends);
    line += Field("transfer_ms", result.nTransferMs);
    line += Field("duration_ms", result.nDurationMs);
    line += Field("text", result.strText);
    // The line feed is part of the line, so Append writes the whole line in one write.
    return line + "}\n";
}

CUpdateRecord::CUpdateRecord(IFileSystem& files, std::string strPath) : m_files(files), m_strPath(std::move(strPath)) {}

bool CUpdateRecord::Open(std::string& strError)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    EFileError error = EFileError::None;
    // Append mode with creation when the file is missing; error receives the reason, which
    // WhyNotWritable turns into the end of the sentence.
    m_file = m_files.OpenForWriting(m_strPath, EWriteMode::Append, &error);
    if (!m_file)
        strError = "The update record " + m_strPath + " cannot be written: " + WhyNotWritable(error) + ".";
    return m_file != nullptr;
}

bool CUpdateRecord::Append(const std::string& line, std::string& strError)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // This fails both when Open never succeeded and when Write did not take the whole line, and
    // both cases get the same message.
    if (m_file && m_file->Write(line.data(), line.size()))
        return true;
    strError =
        "The update record " + m_strPath + " could not be written (is the disk full?); this update is not in it.";
    return false;
}
