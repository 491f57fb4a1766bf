/*
 * Lays the port results out as a text table whose columns are padded to their widest cell,
 * followed by one line naming the failed ports.
 */
#include "app/SummaryTable.h"

#include "app/TerminalText.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr size_t COLUMNS = 7;
using CRow = std::array<std::string, COLUMNS>;

std::string Seconds(uint32_t nMs)
{
    char text[32];
    // Milliseconds as seconds with one decimal: 12345 ms gives 12.3 s.
    std::snprintf(text, sizeof text, "%.1f s", nMs / 1000.0);
    return text;
}

std::string EndingText(const CPortUpdateResult& result)
{
    return result.bCompleted ? result.strEnding + " completed" : result.strEnding;
}

}  // namespace

std::string SummaryTable(const std::vector<CPortUpdateResult>& results)
{
    std::vector<CRow> rows = {CRow{"Port", "Device", "Boot loader", "Ending", "Pages", "Resends", "Time"}};
    std::string failed;
    for (const CPortUpdateResult& r : results) {
        // Ports whose boot loader answered show the transfer time; the rest show how long they
        // tried.
        rows.push_back(CRow{Printable(r.strPort), Printable(r.strDevice),
                            r.strBootLoaderVersion.empty() ? "-" : Printable(r.strBootLoaderVersion), EndingText(r),
                            std::to_string(r.nPagesTaken) + "/" + std::to_string(r.nPages), std::to_string(r.nResends),
                            Seconds(r.bBaseAnswered ? r.nTransferMs : r.nDurationMs)});
        if (!r.bCompleted)
            failed += (failed.empty() ? "" : ", ") + Printable(r.strPort);
    }
    std::array<size_t, COLUMNS> widths{};
    for (const CRow& row : rows)
        for (size_t i = 0; i < COLUMNS; ++i)
            widths[i] = std::max(widths[i], row[i].size());
    std::string table;
    for (const CRow& row : rows) {
        std::string line;
        // Each cell but the last is padded to its column's width plus two spaces: with Port over
        // COM12 (width 5), these become "Port   " and "COM12  ".
        for (size_t i = 0; i < COLUMNS; ++i)
            line += row[i] + std::string(i + 1 < COLUMNS ? widths[i] - row[i].size() + 2 : 0, ' ');
        table += line + "\n";
    }
    // Any port not completed counts as failed, including one whose boot loader never answered.
    if (results.empty())
        table += "No Base was updated.\n";
    else if (failed.empty())
        table += "Every Base was updated.\n";
    else
        table += "Failed: " + failed + "\n";
    return table;
}
