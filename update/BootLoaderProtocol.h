#pragma once
#include "platform/FileSystem.h"
#include "update/DeviceLink.h"

#include <string>

// How a run of the boot-loader dialogue ended.
enum class EBootLoaderEnding {
    E1_NoVersionReply = 1,   // no complete version reply in time
    E2_InvalidVersionReply,  // wrong length, unknown version or failed read
    E3_NoReadyReply,         // no character after the version reply
    E4_InvalidReadyReply,    // first character after the version is not '!'
    E5_ImageUnopenable,      // page image cannot be opened (or read)
    E6_NoPageReply,          // no reply to a page in time
    E7_InvalidPageReply,     // unknown reply, or the fifth resend request
    E8_Completed,            // every page accepted, end marker sent
    E9_EmptyImage,           // the image holds no page: nothing was sent
    E10_ConnectionLost,      // a write failed or the line hung up: the Base may hold part of the firmware
    Stopped,                 // stopped from outside before it completed
};

// What the caller learns while the dialogue runs; each notice is handled
// before the dialogue goes on.
class IBootLoaderNotices {
public:
    virtual ~IBootLoaderNotices() = default;
    // The accepted 12-character version reply, before the ready character.
    virtual void OnVersion(const std::string& strVersion) = 0;
    // Before the first send of page nIndex (0-based) of nCount.
    virtual void OnPage(int nIndex, int nCount) = 0;
    // The Base asked for page nIndex again.
    virtual void OnResend(int /*nIndex*/) {}
};

inline constexpr char BOOT_LOADER_ENTRY_CODE[] = "!$#-QX-NODE-482-7.15";
inline constexpr char BOOT_LOADER_VERSION[] = "OD-BASE-2.30";
inline constexpr char BOOT_LOADER_ALT_VERSION[] = "";
inline constexpr int VERSION_REPLY_LENGTH = 12;
inline constexpr uint8_t READY_CHAR = '!';
inline constexpr uint8_t PAGE_ACCEPTED = '!';
inline constexpr uint8_t PAGE_RESEND = '@';
inline constexpr int MAX_PAGE_SENDS = 5;
inline constexpr uint8_t END_MARKER_BYTE = 0xFF;

inline constexpr uint32_t SETTLE_MS = 100;
inline constexpr uint32_t AFTER_ENTRY_CODE_MS = 20;
inline constexpr uint32_t VERSION_LIMIT_MS = 3000;
inline constexpr uint32_t READY_LIMIT_MS = 2000;
inline constexpr uint32_t AFTER_PAGE_NUMBER_MS = 20;
inline constexpr uint32_t AFTER_PAGE_DATA_MS = 10;
inline constexpr uint32_t AFTER_CHECKSUM_MS = 20;
inline constexpr uint32_t PAGE_REPLY_LIMIT_MS = 3000;
inline constexpr uint32_t AFTER_END_MARKER_MS = 20;

// Drives the Base's boot loader, which has just answered the poll, through
// the entry code, the version check, the ready character, every page of the
// page image and the end marker. The image is read through pImage, the
// handle its build kept open; nullptr when there is none (ending E5 after the
// ready character). The port stays open.
EBootLoaderEnding RunBootLoaderProtocol(const CDeviceLink& link, IFile* pImage, IBootLoaderNotices& notices);
