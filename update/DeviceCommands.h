#pragma once
#include "update/DeviceLink.h"

#include <cstdint>
#include <string>

// Wakes the Base: command U9 at 9600 and again at 19200 baud, then settles
// the port at 38400 baud, where it stays for the rest of the update.
// The port must be open at 9600 baud. False when a command could not be
// written: the port is gone.
bool SendWakeCommands(CDeviceLink& link);

// Command Z, sent once the firmware file has been checked, with the pauses
// the Base needs after it. False when it could not be written.
bool SendCommandZ(CDeviceLink& link);

enum class EPollResult {
    NoAnswer,
    Answered,  // the boot loader's answer byte arrived
    PortLost,  // the poll byte could not be written: the Base was unplugged
};

// One tick of the wait for the boot loader: reads and discards the Base's
// input until the answer byte, then sends the poll byte (also on the tick
// that found the answer). Bytes after the answer stay in the input for the
// transfer.
EPollResult PollForBootLoader(CRS232& port);

// What the technician reads when the port goes away before the boot loader
// was reached: strPort names it, and the Base's firmware is as it was.
std::string PortLostText(const std::string& strPort);

// Pauses of the start, in milliseconds, as the Base needs them.
inline constexpr uint32_t AFTER_U9_MS = 30;         // after each U9, before the speed changes
inline constexpr uint32_t SETTLE_AT_38400_MS = 30;  // once the port is at 38400 baud
inline constexpr uint32_t AFTER_Z_MS = 50;          // after Z ...
inline constexpr uint32_t AFTER_Z_SETTLE_MS = 200;  // ... and a further settle before the poll

inline constexpr char COMMAND_U9[] = "\x1B$:U9";
inline constexpr char COMMAND_Z[] = "\x1B#:Z";
inline constexpr uint8_t POLL_BYTE = 0xC0;
inline constexpr uint8_t ANSWER_BYTE = 0xD0;
inline constexpr uint32_t POLL_PERIOD_MS = 500;

// What the technician must do while the Base is polled.
inline constexpr char RESET_PROMPT[] = "Press & release the Orvendale Base Reset button to start update.";
