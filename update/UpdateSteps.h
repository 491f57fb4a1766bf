#pragma once
#include "platform/SettingsStore.h"
#include "serial/PortHandoff.h"
#include "update/DeviceLink.h"

#include <string>

// Steps of an update that the window and the command line both take, each
// written once. The rest of the sequence (the wake commands, the firmware
// checks, the page image, the poll and the dialogue) is in DeviceCommands,
// the image layer and BootLoaderProtocol; each program strings the steps
// together in its own way (the window over its handlers, the command line
// in one run).

// Opens the port of an update at the speed the Base first listens at (9600
// baud, 8N1). COM<nPort> is opened through the installed ports; when that
// fails the serial test program is asked to let go of it and the open is
// tried once more, unless a stop has been asked for meanwhile. A strDevice
// with nPort 0 is a device path that is no installed port: it is opened as
// it is, and no test program can hold it.
bool OpenUpdatePort(const CDeviceLink& link, CTestProgramHandoff& handoff, int nPort,
                    const std::string& strDevice = {});

// Remembers the port of a completed update for the next run. A port without
// a COM number (nPort 0: a device path given to the command line) is not
// remembered; the window's ports always have one.
void RememberCompletedPort(ISettingsStore& settings, bool bCompleted, int nPort);
