/*
 * Names the numeric ids shared by the dialog templates, the window logic and the host. Ids need
 * only be unique within one template, so IDC_STEP and IDC_ABOUT_RELEASED can both be 1014.
 */
#pragma once
#include "platform/WindowMessages.h"
// Identifiers of the windows' controls, menu commands and private messages.

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_LTSM_UPDATE_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;  // the application icon
inline constexpr int IDB_LOGO = 139;

// Standard commands.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;  // the Done button

// Main window.
inline constexpr int IDC_BEGIN_UPDATE = 1006;
inline constexpr int IDC_BOOTLOADER_VERSION = 1007;
inline constexpr int IDC_FIRMWARE_FILE = 1008;
inline constexpr int IDC_FIRMWARE_VERSION = 1009;
inline constexpr int IDC_PROGRESS = 1010;
inline constexpr int IDC_RESULT = 1011;
inline constexpr int IDC_REFRESH_PORTS = 1012;
inline constexpr int IDC_STEP = 1014;
inline constexpr int IDC_CONTACT = 1016;
inline constexpr int IDC_USE_WITH = 1017;
inline constexpr int IDC_DETAILED_INSTRUCTIONS = 1022;
inline constexpr int IDC_LOGO_INFO = 1032;
inline constexpr int IDC_LOGO = 1033;
inline constexpr int IDC_INSTRUCTIONS = 1100;
// Port buttons are addressed as IDC_COM1 + i for i below PORT_BUTTON_COUNT, so 2001..2022 must
// stay contiguous and match the count.
inline constexpr int IDC_COM1 = 2001;
inline constexpr int IDC_COM22 = 2022;
inline constexpr int PORT_BUTTON_COUNT = 22;

// About and contact window.
inline constexpr int IDC_ABOUT_COPYRIGHT = 1013;
inline constexpr int IDC_ABOUT_RELEASED = 1014;
inline constexpr int IDC_ABOUT_VERSION = 1015;
inline constexpr int IDC_ABOUT_USE_NOTE = 1018;
inline constexpr int IDC_ABOUT_PRODUCT = 1019;
inline constexpr int IDC_LINK_WEB = 1081;
inline constexpr int IDC_LINK_SALES = 1082;
inline constexpr int IDC_LINK_SUPPORT = 1083;

// System menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;
// Greyed while the update waits for the device, so the window cannot be closed from its system
// menu then.
inline constexpr int SC_CLOSE = 0xF060;

// The update timer.
inline constexpr int UPDATE_TIMER_ID = 10;
// On 500 ms ticks, the 1500 ms and 250 ms blink limits in OnTimer are first passed at 2000 ms and
// 500 ms.
inline constexpr unsigned UPDATE_TIMER_MS = 500;
