// Exports of graph channels: one T/HIS time-history file per channel, and a
// spreadsheet of channels side by side. Both write to a temporary name and
// rename, so a failed write leaves an earlier file intact.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zen/channels/channel.h"

namespace zen {

// The lines of the T/HIS export (without line ends), in the machine's code page.
std::vector<std::string> THISExportLines(const TABChannel& c);
// Empty on success, else a message naming the file.
std::string WriteTHISFile(const std::filesystem::path& path, const TABChannel& c);

// Spreadsheet step: samples per millisecond, at least 1.
int SpreadsheetStep(double sampleInterval);
std::string WriteChannelsSpreadsheet(const std::filesystem::path& path, const std::vector<const TABChannel*>& channels,
                                     const std::string& title);

// 7 significant digits, then exactly 5 decimals.
std::string FormatExportValue(double v);

}  // namespace zen
