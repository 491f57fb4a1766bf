#pragma once
#include "platform/FileSystem.h"
#include "platform/Message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr size_t FIRMWARE_PAGE_SIZE = 256;
// Page numbers travel in 16 bits and 0xFFFF is the end marker, so the last
// page that can be sent is 0xFFFE.
inline constexpr int64_t MAX_FIRMWARE_PAGES = 0xFFFF;
inline constexpr char PAGE_IMAGE_NAME[] = "Hex.tmp";
inline constexpr char FIRMWARE_ERROR_CAPTION[] = "Firmware Update Error";

struct CPageImageResult {
    bool bComplete = false;
    int64_t nPagesRequired = 0;
    int64_t nPagesWritten = 0;
    std::optional<CMessage> message;  // what to show when not complete
    // The image, still open and held, when complete: the transfer reads
    // through this handle, so it sends exactly the bytes built here even if
    // the name is replaced in between.
    std::unique_ptr<IFile> image;
};

// The page image's path: the temporary directory (ending in a separator or
// empty) joined with "Hex.tmp".
std::string PageImagePath(const std::string& strTempDir);

// The message for a firmware file that holds no byte to send.
std::string EmptyFirmwareText();

// A firmware that cannot be sent (empty, or more pages than the page numbers
// can carry) is refused before the Base is woken. Gives the message to show,
// nothing when the firmware can be sent or cannot be opened at all (that is
// reported where the file is checked).
std::optional<CMessage> CheckFirmwareSize(IFileSystem& files, const std::string& strProgramDir,
                                          const std::string& strFirmwareFile);

// Cuts the firmware file strProgramDir + strFirmwareFile into 256-byte pages
// in the page image, the last page padded with 0xFF. strAppName captions the
// message about a page count that does not add up.
CPageImageResult BuildPageImage(IFileSystem& files, const std::string& strProgramDir, const std::string& strTempDir,
                                std::string strFirmwareFile, const std::string& strAppName);

// Closes the image (when given) and removes it when there is one; errors are
// swallowed.
void DeletePageImage(IFileSystem& files, const std::string& strTempDir, std::unique_ptr<IFile> image = nullptr);
