#include "update/DeviceCommands.h"

#include "platform/Product.h"

bool SendWakeCommands(CDeviceLink& link)
{
    // The speed changes' purge results are not looked at: what matters is
    // that the bytes of the old speed are gone, and a lost port shows at the
    // next write.
    if (!link.port.WriteString(COMMAND_U9))
        return false;
    DelayMs(link.clock, AFTER_U9_MS);
    (void)link.port.Configure(19200, 'N', '8');

    if (!link.port.WriteString(COMMAND_U9))
        return false;
    DelayMs(link.clock, AFTER_U9_MS);
    (void)link.port.Configure(38400, 'N', '8');
    DelayMs(link.clock, SETTLE_AT_38400_MS);
    return true;
}

bool SendCommandZ(CDeviceLink& link)
{
    if (!link.port.WriteString(COMMAND_Z))
        return false;
    DelayMs(link.clock, AFTER_Z_MS);
    DelayMs(link.clock, AFTER_Z_SETTLE_MS);
    return true;
}

EPollResult PollForBootLoader(CRS232& port)
{
    EPollResult result = EPollResult::NoAnswer;
    while (port.BytesWaiting() > 0) {
        uint8_t byte = 0;
        if (port.Read(&byte, 1) != 1)
            break;
        if (byte == ANSWER_BYTE) {
            result = EPollResult::Answered;
            break;
        }
    }
    if (!port.WriteByte(POLL_BYTE))
        return EPollResult::PortLost;
    return result;
}

std::string PortLostText(const std::string& strPort)
{
    return "The connection to the " + std::string(DEVICE_NAME) + " on " + strPort
        + " was lost (was it unplugged?). Nothing was sent to its boot loader, so its firmware is as it was.";
}
