// Text files of data sets: lines of at most 255 bytes, LF or CR LF ends,
// decoded from the system code page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zen::datasets {

// The lines of a text file, held in one buffer: a channel index of a
// thousand lines is one allocation, not a thousand.
class TextLines {
 public:
  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(text_).substr(spans_[i].first, spans_[i].second);
  }

 private:
  friend std::optional<TextLines> ReadTextLines(const std::filesystem::path& file);
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // offset and length in text_
};

// Nothing when the file cannot be opened or read, or is not a regular file.
std::optional<TextLines> ReadTextLines(const std::filesystem::path& file);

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
