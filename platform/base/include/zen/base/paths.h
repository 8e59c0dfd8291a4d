// Paths written on Windows, resolved on a case-sensitive file system.
#pragma once

#include <filesystem>
#include <string>

namespace zen {

// Walks `relative` below `base` one component at a time: an exact match
// first, else the first entry (in byte order) that matches ignoring ASCII
// case. "\" separates components like "/". Empty when a component is missing.
// An absolute `relative` is walked from the root instead of `base`.
std::filesystem::path ResolveNoCase(const std::filesystem::path& base, const std::string& relative);

// Windows separators to "/".
std::string SlashPath(std::string path);

}  // namespace zen
