#include "zen/datasets/text_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zen/base/codepage.h"
#include "zen/base/paths.h"
#include "zen/base/replace_file.h"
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
  // Plain POSIX reads: a stream's buffer and locale cost more than the
  // reading for the small files of a data set. A read error ends the text
  // where it stands, as a stream iterator would.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  TextLines out;
  std::string& bytes = out.text_;
  // Read straight into the buffer, sized one byte past the file's size so
  // that the end of the file shows in the same read; a file that grows
  // meanwhile is read on in doubling steps.
  struct stat st {};
  std::size_t capacity = 65536;
  if (::fstat(fd, &st) == 0 && st.st_size >= 0 && st.st_size < (off_t{1} << 30))
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  bytes.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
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
