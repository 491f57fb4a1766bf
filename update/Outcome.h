#pragma once
#include "platform/Message.h"
#include "update/BootLoaderProtocol.h"

#include <string>

// How the end of a transfer is reported: the status line and the message
// box of each ending.
struct COutcome {
    bool bCompleted = false;
    std::string strResultLine;  // IDC_RESULT after the ending; empty for some
    CMessage message;
};

COutcome DescribeOutcome(EBootLoaderEnding ending);

// The ending's short name for reports and records: "E1" to "E10", "stopped".
std::string EndingName(EBootLoaderEnding ending);

// The paragraph that follows every failure head: what may have happened to
// the Base and whom to call.
std::string FailureTail();

// The message when the port of an update cannot be opened: "COM<n>" or a
// device path names it.
std::string UnableToOpenPortText(const std::string& strPort);

inline constexpr char FAILURE_RESULT_LINE[] = "Firmware update failed";
inline constexpr char SUCCESS_CAPTION[] = "Firmware Update Complete";
