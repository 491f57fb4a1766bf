#pragma once
#include "serial/InstalledPorts.h"

#include <string>
#include <vector>

constexpr int MAX_COM_PORT = 100;

// The number n of a name that reads exactly "COM<n>" without regard to case,
// with n from 1 to 100 written without leading zeros; -1 for any other name.
int ParseComPortName(const std::string& name);

// "COM<n>".
std::string ComPortName(int nPort);

// The device of the first listed port named COM<nPort>; empty when none.
std::string DeviceOfPort(const std::vector<CInstalledPort>& ports, int nPort);
