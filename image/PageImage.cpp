/*
 * Turns the firmware file into the page image that the transfer sends. BuildPageImage opens the
 * source exclusively and refuses an empty or oversized file before writing anything. It then
 * copies the file page by page into a privately created temporary file and keeps that handle open.
 * CheckFirmwareSize applies the same size rule earlier without building anything, and
 * DeletePageImage removes the image afterwards.
 */
#include "image/PageImage.h"

#include "platform/Product.h"

#include <array>
#include <cstdio>

namespace {

CPageImageResult Failure(const std::string& strText, const std::string& strCaption,
                         EMessageIcon icon = EMessageIcon::None)
{
    CPageImageResult result;
    result.message = CMessage{strText, strCaption, icon};
    return result;
}

std::string TooLargeText(int64_t nLength, int64_t nPages)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "The firmware file is too large: its %lld bytes need %lld pages, but the %s "
                  "takes at most %lld pages of %zu bytes.     ",
                  static_cast<long long>(nLength), static_cast<long long>(nPages), DEVICE_NAME,
                  static_cast<long long>(MAX_FIRMWARE_PAGES), FIRMWARE_PAGE_SIZE);
    return text;
}

// Nothing to send, or page numbers that would wrap: the message when the
// firmware of nLength bytes cannot be sent.
std::optional<CMessage> SizeProblem(int64_t nLength)
{
    const int64_t nPageSize = static_cast<int64_t>(FIRMWARE_PAGE_SIZE);
    // Pages round up: 600 bytes need (600 + 255) / 256 = 3 pages, and 65535 pages of 256 bytes, or
    // 16776960 bytes, is the most accepted.
    const int64_t nRequired = (nLength + nPageSize - 1) / nPageSize;
    if (nLength == 0)
        return CMessage{EmptyFirmwareText(), FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation};
    if (nRequired > MAX_FIRMWARE_PAGES)
        return CMessage{TooLargeText(nLength, nRequired), FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation};
    return std::nullopt;
}

std::string MismatchText(int64_t nRequired, int64_t nWritten)
{
    char text[160];
    std::snprintf(
        text, sizeof text,
        "Invalid binary output file: \n    Number of pages required = %lld\n    Number of pages written = %lld",
        static_cast<long long>(nRequired), static_cast<long long>(nWritten));
    return text;
}

}  // namespace

std::string EmptyFirmwareText()
{
    return std::string("The firmware file is empty: no firmware was sent to the ") + DEVICE_NAME + ".     ";
}

std::optional<CMessage> CheckFirmwareSize(IFileSystem& files, const std::string& strProgramDir,
                                          const std::string& strFirmwareFile)
{
    const auto source = files.OpenForReading(strProgramDir + strFirmwareFile);
    if (!source)
        return std::nullopt;
    const int64_t nLength = source->Length();
    return nLength < 0 ? std::nullopt : SizeProblem(nLength);
}

std::string PageImagePath(const std::string& strTempDir)
{
    return strTempDir + PAGE_IMAGE_NAME;
}

CPageImageResult BuildPageImage(IFileSystem& files, const std::string& strProgramDir, const std::string& strTempDir,
                                std::string strFirmwareFile, const std::string& strAppName)
{
    const auto source = files.OpenExclusive(strProgramDir + strFirmwareFile, false, false);
    if (!source) {
        // Removes any image left from an earlier run when the firmware cannot be opened.
        DeletePageImage(files, strTempDir);
        return Failure("Unable to open the firmware file.", FIRMWARE_ERROR_CAPTION);
    }

    const int64_t nLength = source->Length();
    if (nLength < 0)
        return Failure("Unable to read the firmware file.", FIRMWARE_ERROR_CAPTION);
    // Refused before anything is written: wrapped page numbers would end
    // the transfer early and leave the Base with part of its firmware, and
    // an empty image would wake the boot loader for nothing.
    if (const auto problem = SizeProblem(nLength))
        return Failure(problem->strText, problem->strCaption, problem->icon);
    const int64_t nPageSize = static_cast<int64_t>(FIRMWARE_PAGE_SIZE);
    const int64_t nRequired = (nLength + nPageSize - 1) / nPageSize;

    // An empty temporary directory gives no image at all rather than one in the current directory.
    auto image = strTempDir.empty() ? nullptr : files.CreatePrivate(PageImagePath(strTempDir));
    if (!image)
        return Failure("Unable to create the temporary firmware file.", FIRMWARE_ERROR_CAPTION);

    int64_t nWritten = 0;
    std::array<uint8_t, FIRMWARE_PAGE_SIZE> page{};
    for (;;) {
        // Refilling with 0xFF before each read pads the short last page.
        page.fill(0xFF);
        const int64_t nRead = source->Read(page.data(), page.size());
        if (nRead < 0)
            return Failure("Unable to read the firmware file.", FIRMWARE_ERROR_CAPTION);
        if (nRead == 0)
            break;
        if (!image->Write(page.data(), page.size()))
            return Failure("Unable to write the temporary firmware file.", FIRMWARE_ERROR_CAPTION);
        ++nWritten;
        // A read shorter than a page ends the loop, so a source that gives fewer bytes per read
        // stops early and the count check below reports the mismatch.
        if (nRead < nPageSize)
            break;
    }

    CPageImageResult result;
    result.nPagesRequired = nRequired;
    result.nPagesWritten = nWritten;
    // Page counts are compared, so a file that grew after Length was taken yields more pages than
    // required and is refused too.
    result.bComplete = nWritten == nRequired;
    if (result.bComplete)
        result.image = std::move(image);
    else
        result.message = CMessage{MismatchText(nRequired, nWritten), strAppName, EMessageIcon::None};
    return result;
}

void DeletePageImage(IFileSystem& files, const std::string& strTempDir, std::unique_ptr<IFile> image)
{
    // The handle is closed before the name is removed.
    image.reset();
    const std::string path = PageImagePath(strTempDir);
    if (files.Exists(path))
        files.Remove(path);
}
