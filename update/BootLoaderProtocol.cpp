#include "update/BootLoaderProtocol.h"

#include "image/PageImage.h"

#include <cstring>
#include <optional>

namespace {

// Each phase gives an ending, or nothing when the dialogue goes on.
using CPhaseResult = std::optional<EBootLoaderEnding>;

// Why a wait for a byte ended without one.
EBootLoaderEnding EndingOfWait(EWaitResult wait, EBootLoaderEnding timeoutEnding)
{
    switch (wait) {
    case EWaitResult::Stopped:
        return EBootLoaderEnding::Stopped;
    case EWaitResult::LineLost:
        return EBootLoaderEnding::E10_ConnectionLost;
    default:
        return timeoutEnding;
    }
}

// Reads the version reply: 12 characters and CR, all within the limit.
CPhaseResult ReceiveVersion(const CDeviceLink& link, IBootLoaderNotices& notices)
{
    char reply[VERSION_REPLY_LENGTH + 1] = {};
    int nCount = 0;
    bool bFailed = false;
    const uint32_t dwStart = link.clock.GetTickCount();
    for (;;) {
        const EWaitResult wait = WaitForByte(link, dwStart, VERSION_LIMIT_MS);
        if (wait != EWaitResult::ByteWaiting)
            return EndingOfWait(wait, EBootLoaderEnding::E1_NoVersionReply);

        uint8_t byte = 0;
        if (!ReadOneByte(link.port, byte))
            bFailed = true;
        if (byte == '\r') {
            if (nCount != VERSION_REPLY_LENGTH)
                return EBootLoaderEnding::E2_InvalidVersionReply;
            reply[VERSION_REPLY_LENGTH] = '\0';
            // Compared as terminated texts: a reply starting with NUL is the
            // empty alternative version.
            if (std::strcmp(reply, BOOT_LOADER_VERSION) != 0 && std::strcmp(reply, BOOT_LOADER_ALT_VERSION) != 0)
                return EBootLoaderEnding::E2_InvalidVersionReply;
            notices.OnVersion(reply);
            return std::nullopt;
        }
        if (bFailed)
            return EBootLoaderEnding::E2_InvalidVersionReply;
        if (nCount < VERSION_REPLY_LENGTH)
            reply[nCount] = static_cast<char>(byte);
        ++nCount;
    }
}

// Waits up to nLimitMs for one byte and reads it (a failed read gives 0x00);
// on time-out the phase ends with timeoutEnding.
CPhaseResult ReceiveByte(const CDeviceLink& link, uint32_t nLimitMs, EBootLoaderEnding timeoutEnding, uint8_t& byte)
{
    const EWaitResult wait = WaitForByte(link, link.clock.GetTickCount(), nLimitMs);
    if (wait != EWaitResult::ByteWaiting)
        return EndingOfWait(wait, timeoutEnding);
    (void)ReadOneByte(link.port, byte);  // a failed read gives 0x00, which no check accepts
    return std::nullopt;
}

CPhaseResult ReceiveReady(const CDeviceLink& link)
{
    uint8_t byte = 0;
    if (const CPhaseResult ending = ReceiveByte(link, READY_LIMIT_MS, EBootLoaderEnding::E3_NoReadyReply, byte))
        return ending;
    if (byte != READY_CHAR)
        return EBootLoaderEnding::E4_InvalidReadyReply;
    return std::nullopt;
}

uint8_t PageChecksum(const uint8_t* page)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < FIRMWARE_PAGE_SIZE; ++i)
        sum = static_cast<uint8_t>(sum + page[i]);
    return sum;
}

EBootLoaderEnding SendPages(const CDeviceLink& link, IFile& image, IBootLoaderNotices& notices)
{
    const int64_t nLength = image.Length();
    if (nLength < 0)
        return EBootLoaderEnding::E5_ImageUnopenable;
    const int64_t nPages = nLength / static_cast<int64_t>(FIRMWARE_PAGE_SIZE);
    if (nPages == 0)
        return EBootLoaderEnding::E9_EmptyImage;
    // Page numbers are 16 bits and 0xFFFF is the end marker.
    if (nPages > MAX_FIRMWARE_PAGES)
        return EBootLoaderEnding::E5_ImageUnopenable;
    const int nCount = static_cast<int>(nPages);

    uint8_t page[FIRMWARE_PAGE_SIZE];
    int nResends = 0;
    for (int nIndex = 0; nIndex < nCount;) {
        if (link.StopRequested())
            return EBootLoaderEnding::Stopped;
        if (nResends == 0) {
            notices.OnPage(nIndex, nCount);
            // Never send a byte that was not read from the image.
            if (!image.Seek(static_cast<int64_t>(nIndex) * static_cast<int64_t>(FIRMWARE_PAGE_SIZE))
                || image.Read(page, FIRMWARE_PAGE_SIZE) != static_cast<int64_t>(FIRMWARE_PAGE_SIZE))
                return EBootLoaderEnding::E5_ImageUnopenable;
        }

        // A write the driver did not take means the line is gone: the Base
        // holds part of the firmware, and no later write may look like success.
        if (!link.port.WriteByte((nIndex >> 8) & 0xFF) || !link.port.WriteByte(nIndex & 0xFF))
            return EBootLoaderEnding::E10_ConnectionLost;
        DelayMs(link.clock, AFTER_PAGE_NUMBER_MS);
        if (!link.port.WriteBytes(page, static_cast<int>(FIRMWARE_PAGE_SIZE)))
            return EBootLoaderEnding::E10_ConnectionLost;
        DelayMs(link.clock, AFTER_PAGE_DATA_MS);
        if (!link.port.WriteByte(PageChecksum(page)))
            return EBootLoaderEnding::E10_ConnectionLost;
        DelayMs(link.clock, AFTER_CHECKSUM_MS);

        uint8_t reply = 0;
        if (const CPhaseResult ending =
                ReceiveByte(link, PAGE_REPLY_LIMIT_MS, EBootLoaderEnding::E6_NoPageReply, reply))
            return *ending;
        if (reply == PAGE_ACCEPTED) {
            nResends = 0;
            ++nIndex;
        } else if (reply == PAGE_RESEND) {
            if (++nResends == MAX_PAGE_SENDS)
                return EBootLoaderEnding::E7_InvalidPageReply;
            notices.OnResend(nIndex);
        } else {
            return EBootLoaderEnding::E7_InvalidPageReply;
        }
    }

    if (!link.port.WriteByte(END_MARKER_BYTE) || !link.port.WriteByte(END_MARKER_BYTE))
        return EBootLoaderEnding::E10_ConnectionLost;
    DelayMs(link.clock, AFTER_END_MARKER_MS);
    return EBootLoaderEnding::E8_Completed;
}

}  // namespace

EBootLoaderEnding RunBootLoaderProtocol(const CDeviceLink& link, IFile* pImage, IBootLoaderNotices& notices)
{
    DelayMs(link.clock, SETTLE_MS);
    // A failed purge leaves old bytes that the version check then refuses.
    (void)link.port.PurgeInput();
    if (!link.port.WriteString(BOOT_LOADER_ENTRY_CODE))
        return EBootLoaderEnding::E10_ConnectionLost;
    DelayMs(link.clock, AFTER_ENTRY_CODE_MS);

    if (const CPhaseResult ending = ReceiveVersion(link, notices))
        return *ending;
    if (const CPhaseResult ending = ReceiveReady(link))
        return *ending;

    if (pImage == nullptr)
        return EBootLoaderEnding::E5_ImageUnopenable;
    return SendPages(link, *pImage, notices);
}
