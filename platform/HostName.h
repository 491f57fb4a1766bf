#pragma once
#include <string>

// This computer's name on the network, for the update record; empty when
// the system will not say.
std::string HostName();
