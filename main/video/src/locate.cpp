/*
 * Makes sure a recording's path leads to a regular file: the stored name is tried first, then the
 * locate callback's choice, which stays in s.fileName even if it fails the same test.
 */
#include "zen/video/locate.h"

#include <filesystem>

namespace zen::video {

bool LocateMissingFile(VideoState& s, const LocateFn& locate, const std::string& title, const std::string& filter,
                       std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(s.fileName, ec)) return true;
  if (locate) {
    shell::FileDialog d;
    d.title = title;
    d.filter = filter;
    d.fileName = std::filesystem::path(s.fileName).filename().string();
    if (auto chosen = locate(d)) {
      s.fileName = *chosen;
      if (std::filesystem::is_regular_file(s.fileName, ec)) return true;
    }
  }
  if (error) *error = "file not found: " + s.fileName;
  return false;
}

}  // namespace zen::video
