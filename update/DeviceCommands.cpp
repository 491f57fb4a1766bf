#include "update/DeviceCommands.h"

void SendWakeCommands(CDeviceLink& link)
{
    link.port.WriteString(COMMAND_U9);
    DelayMs(link.clock, 30);
    link.port.Configure(19200, 'N', '8');

    link.port.WriteString(COMMAND_U9);
    DelayMs(link.clock, 30);
    link.port.Configure(38400, 'N', '8');
    DelayMs(link.clock, 30);
}

void SendCommandZ(CDeviceLink& link)
{
    link.port.WriteString(COMMAND_Z);
    DelayMs(link.clock, 50);
    DelayMs(link.clock, 200);
}

bool PollForBootLoader(CRS232& port)
{
    bool bAnswered = false;
    while (port.BytesWaiting() > 0) {
        uint8_t byte = 0;
        if (port.Read(&byte, 1) != 1)
            break;
        if (byte == ANSWER_BYTE) {
            bAnswered = true;
            break;
        }
    }
    port.WriteByte(POLL_BYTE);
    return bAnswered;
}
