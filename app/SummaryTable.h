#pragma once
#include "app/PortUpdateResult.h"

#include <string>
#include <vector>

// The end of a run over several ports, for a terminal: one row per port
// (port, device, boot-loader version, ending, pages, resends, time), then
// which ports failed.
std::string SummaryTable(const std::vector<CPortUpdateResult>& results);
