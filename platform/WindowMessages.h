#pragma once
#include <cstdint>

// Every window message number the system uses, with the values the Base's
// home platform gives them: the window logic, its hosts and the serial test
// program all speak in these.

inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_APP = 0x8000;

// Private messages the main window posts to itself.
inline constexpr unsigned UM_RUN_TRANSFER = WM_USER + 0x65;  // the Base answered: run the transfer
inline constexpr unsigned UM_BEGIN_UPDATE = WM_USER + 0x66;  // as a press on Begin Update

// Posted to the serial test program's windows; wParam says what to do.
inline constexpr uint32_t UM_PORT_HANDOFF = WM_APP + 0x65;
inline constexpr int32_t PORT_RELEASE = 1001;  // please close COM port lParam
inline constexpr int32_t PORT_RESUME = 1002;   // COM port lParam is free again

// Mouse messages behind a link notification.
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
