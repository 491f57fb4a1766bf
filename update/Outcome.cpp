/*
 * Turns a boot-loader ending into what the user is shown. DescribeOutcome has its own text for
 * success and for an unopenable image; every other ending gets a head from FailureHead followed by
 * the common FailureTail. EndingName gives the short code used in reports and records.
 */
#include "update/Outcome.h"

#include "image/PageImage.h"
#include "platform/Product.h"

std::string FailureTail()
{
    const std::string indent = "     ";
    // Built by concatenation so that the product and support constants sit between the fixed
    // sentences, each item on its own line.
    return std::string("\n\n") + "Firmware update terminated.\n" + "\n"
        + "If some of the firmware file was transferred, the firmware in the " + DEVICE_NAME + " may be corrupt.     \n"
        + "\n" + "You should retry the firmware update procedure.\n" + "\n"
        + "If you continue to have problems, contact " + COMPANY_NAME + " for support.\n" + "     Office hours "
        + OFFICE_HOURS + "\n" + indent + SUPPORT_PHONE + "\n" + indent + SUPPORT_EMAIL + "\n" + indent + WEB_ADDRESS
        + "\n" + "\n";
}

std::string UnableToOpenPortText(const std::string& strPort)
{
    return "Unable to open serial port " + strPort + "     ";
}

namespace {

// Only failure endings reach this from DescribeOutcome; E5 and E8 are handled there, so the empty
// default is not used by it. Several endings share one head text.
std::string FailureHead(EBootLoaderEnding ending)
{
    const std::string device = DEVICE_NAME;
    switch (ending) {
    case EBootLoaderEnding::E1_NoVersionReply:
    case EBootLoaderEnding::E6_NoPageReply:
        return "No response from the " + device + ".";
    case EBootLoaderEnding::E2_InvalidVersionReply:
        return "Invalid version response from the " + device + ".     ";
    case EBootLoaderEnding::E3_NoReadyReply:
        return "No ready response from the " + device + ".     ";
    case EBootLoaderEnding::E4_InvalidReadyReply:
    case EBootLoaderEnding::E7_InvalidPageReply:
        return "Invalid ready response from the " + device + ".     ";
    case EBootLoaderEnding::E9_EmptyImage:
        return EmptyFirmwareText();
    case EBootLoaderEnding::E10_ConnectionLost:
        return "The connection to the " + device + " was lost during the transfer.     ";
    case EBootLoaderEnding::Stopped:
        return "The firmware update was stopped before it completed.     ";
    default:
        return {};
    }
}

}  // namespace

COutcome DescribeOutcome(EBootLoaderEnding ending)
{
    const std::string device = DEVICE_NAME;
    switch (ending) {
    case EBootLoaderEnding::E8_Completed:
        return COutcome{true, device + " firmware successfully updated",
                        CMessage{"The " + device + " firmware has been successfully updated.     ", SUCCESS_CAPTION,
                                 EMessageIcon::Information}};
    // E5 has no result line and no icon, and its message has no support tail.
    case EBootLoaderEnding::E5_ImageUnopenable:
        return COutcome{false, "",
                        CMessage{"Unable to open the temporary firmware file.               ", FIRMWARE_ERROR_CAPTION,
                                 EMessageIcon::None}};
    default:
        return COutcome{
            false, FAILURE_RESULT_LINE,
            CMessage{FailureHead(ending) + FailureTail(), FIRMWARE_ERROR_CAPTION, EMessageIcon::Exclamation}};
    }
}

std::string EndingName(EBootLoaderEnding ending)
{
    if (ending == EBootLoaderEnding::Stopped)
        return "stopped";
    // Stopped has no number; the other endings take their enum values, which start at 1. So
    // E1_NoVersionReply gives "E1" and E10_ConnectionLost gives "E10".
    return "E" + std::to_string(static_cast<int>(ending));
}
