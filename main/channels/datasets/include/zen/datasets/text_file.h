// Text files of data sets: lines of at most 255 bytes, LF or CR LF ends,
// decoded from the system code page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zen::datasets {

// Nothing when the file cannot be opened or read.
std::optional<std::vector<std::string>> ReadTextLines(const std::filesystem::path& file);

// The folder's entry `relative` found ignoring case, or the plain join when
// there is none (so messages name what was looked for).
std::filesystem::path Locate(const std::filesystem::path& folder, const std::string& relative);
// A folder path ending in "/".
std::string AsFolder(const std::filesystem::path& p);

bool FileExists(const std::filesystem::path& p);
bool FolderExists(const std::filesystem::path& p);

// Writes bytes to "path~" and renames it over `path` in one step.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& bytes, std::string* error);

}  // namespace zen::datasets
