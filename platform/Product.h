/*
 * Compile-time strings shown by windows, messages and programs: names, contact details, release
 * text and notice lines. Each is an inline constexpr pointer to a string literal, so every file
 * that includes this header sees the same object with no separate definition.
 */
#pragma once
// The product's names and the maker's contact details, defined once for
// every window, message and program.

inline constexpr const char* DEVICE_NAME = "Orvendale ATZB Base";
inline constexpr const char* COMPANY_NAME = "Quellbrook Systems";
inline constexpr const char* APPLICATION_NAME = "LTSM_Update";

// The contact strings are shown as they stand; nothing here parses or checks them.
inline constexpr const char* SUPPORT_PHONE = "(503) 555-0147";
inline constexpr const char* SUPPORT_FAX = "(503) 555-0148";
inline constexpr const char* SUPPORT_EMAIL = "support@quellbrook-systems.example";
inline constexpr const char* SALES_EMAIL = "sales@quellbrook-systems.example";
inline constexpr const char* WEB_ADDRESS = "www.quellbrook-systems.example";
inline constexpr const char* OFFICE_HOURS = "8:00 am to 4:30 pm Pacific Time";
// Its lines are joined by newline characters, so any text that shows it spans several lines
// without further splitting.
inline constexpr const char* POSTAL_ADDRESS = "Quellbrook Systems\n2140 Orchard Mill Road\nHood River, OR 97031";
inline constexpr const char* PROGRAM_VERSION = "1.0.0.0";
inline constexpr const char* RELEASE_DATE = "December 12, 2026";
inline constexpr const char* COPYRIGHT_NOTICE = "Copyright (C) 2026 Quellbrook Systems";
inline constexpr const char* RIGHTS_RESERVED = "All rights reserved.";
