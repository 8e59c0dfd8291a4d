// A file used as the drive ("stdio:PATH", as ZENTARO_BURN_DRIVES lists
// them): libburn makes the file in its folder only when a disc is written,
// and cannot take a drive whose folder is not there.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace zen::burn {

// Why the drive at `address` cannot be used as a file drive: "the folder
// /no/such does not exist", "/etc/hosts is not a folder". Empty for a file
// drive whose folder is there, and for any other address.
inline std::string FileDriveProblem(const std::string& address) {
  if (address.rfind("stdio:", 0) != 0) return {};
  const std::filesystem::path folder = std::filesystem::path(address.substr(6)).parent_path();
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
  return std::filesystem::exists(folder, ec) ? folder.string() + " is not a folder"
                                             : "the folder " + folder.string() + " does not exist";
}

}  // namespace zen::burn
