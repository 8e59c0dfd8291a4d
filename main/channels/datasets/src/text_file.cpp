#include "zen/datasets/text_file.h"

#include <algorithm>
#include <optional>

#include "zen/base/codepage.h"
#include "zen/base/paths.h"
#include "zen/base/replace_file.h"
#include "zen/base/wholefile.h"
#include "zen/datasets/diagnostics.h"

namespace zen::datasets {

namespace fs = std::filesystem;

const char* LevelName(ReportDiagnostic::Level l) {
  switch (l) {
    case ReportDiagnostic::Level::Error: return "error";
    case ReportDiagnostic::Level::Warning: return "warning";
    default: return "message";
  }
}

std::optional<TextLines> ReadTextLines(const fs::path& file) {
  // Plain POSIX reads into one buffer of the file's size: a stream's buffer
  // and locale cost more than the reading for the small files of a data set.
  // A folder, a FIFO or a device is no text file.
  std::optional<std::string> read = ReadWholeFile(file);
  if (!read) return std::nullopt;
  TextLines out;
  std::string& bytes = out.text_;
  bytes = std::move(*read);
  const CodePage cp = SystemCodePage();
  auto& spans = out.spans_;
  const std::size_t size = bytes.size();
  spans.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  // Bytes below 0x80 are themselves in every code page we read: a text that
  // has no other byte needs no line checked.
  unsigned char high = 0;
  for (char c : bytes) high |= static_cast<unsigned char>(c);
  const bool allAscii = high < 0x80;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t e = bytes.find('\n', pos);
    if (e == std::string::npos || e > size) e = size;
    std::size_t len = e - pos;
    if (len > 0 && bytes[pos + len - 1] == '\r') --len;
    // Longer lines are cut; the rest of the line is skipped.
    if (len > 255) len = 255;
    // Other lines are decoded onto the end of the buffer.
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(pos);
    const bool ascii = allAscii || std::all_of(begin, begin + static_cast<std::ptrdiff_t>(len), [](char c) {
                         return static_cast<unsigned char>(c) < 0x80;
                       });
    if (ascii) {
      spans.emplace_back(pos, len);
    } else {
      const std::string decoded = DecodeToUtf8(std::string_view(bytes).substr(pos, len), cp);
      spans.emplace_back(bytes.size(), decoded.size());
      bytes += decoded;
    }
    pos = e + 1;
  }
  return out;
}

fs::path Locate(const fs::path& folder, const std::string& relative) {
  fs::path p = ResolveNoCase(folder, relative);
  if (!p.empty()) return p;
  return folder / SlashPath(relative);
}

std::string AsFolder(const fs::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool FileExists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool FolderExists(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool WriteFileReplacing(const fs::path& path, const std::string& bytes, std::string* error) {
  return zen::WriteFileReplacing(path, bytes, error);
}

}  // namespace zen::datasets
