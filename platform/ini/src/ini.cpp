/*
 * Reads and edits profile settings by splitting a file into classified lines and joining their
 * text and endings again to write it. FindSection and SectionEnd mark off a section's range of
 * lines, and lookups compare the names that Classify cached there. Edits change the text or the
 * vector and classify the lines they write, so text and cached fields stay in step. The free
 * functions build a new document per call and share only the file and the thread's last error;
 * among them only WritePrivateProfileString saves.
 */
#include "zen/ini/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "zen/base/lasterror.h"
#include "zen/base/replace_file.h"

namespace zen {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Derives kind, name and value from the text alone, so it must run again whenever the text
// changes. The order of the tests decides: "; a=b" is a comment and "[a=b]" a section, though both
// hold '='.
void Classify(IniDocument::Line& line) {
  using K = IniDocument::LineKind;
  std::string_view t = Trim(line.text);
  line.name.clear();
  line.value.clear();
  if (t.empty()) {
    line.kind = K::Blank;
  } else if (t.front() == ';') {
    line.kind = K::Comment;
  } else if (t.front() == '[') {
    // An unclosed '[' names the section with the rest of the line.
    std::size_t close = t.find(']', 1);
    line.kind = K::Section;
    // "[ Net ] x" has its ']' at 6, so the five characters from 1 are taken and trimmed to "Net".
    // What follows the bracket is ignored but stays in the text.
    line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else if (std::size_t eq = t.find('='); eq != std::string_view::npos) {
    line.kind = K::Key;
    // The first '=' splits, so "x = a=b" gives "x" and "a=b". "=5" is still a key line, with an
    // empty name that KeyNames leaves out and Entries keeps.
    line.name = Trim(t.substr(0, eq));
    line.value = Trim(t.substr(eq + 1));
  } else {
    line.kind = K::Other;
  }
}

bool HasLineBreakOrNul(std::string_view s) {
  // The length 3 is given because a plain C string would end before the NUL to be searched for.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Appends a list of NUL-terminated items and the closing NUL to a buffer.
DWORD CopyList(const std::vector<std::string>& items, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string joined;
  for (const auto& s : items) {
    joined += s;
    joined.push_back('\0');
  }
  // Each item already carries its NUL; the 1 is for the list's closing one. "a" and "bc" join to 5
  // bytes, so they need a size of 6 and the count returned is 5.
  if (joined.size() + 1 <= size) {
    std::memcpy(buffer, joined.data(), joined.size());
    buffer[joined.size()] = '\0';
    if (joined.empty() && size > 1) buffer[1] = '\0';
    return static_cast<DWORD>(joined.size());
  }
  // A size of 1 has no room for the double NUL, and size - 2 would wrap round in unsigned
  // arithmetic.
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  // With size 5 the items "a" and "bc" are cut to "a", NUL, "b" and two NULs, and 3 is returned,
  // so the last item may be partial.
  std::memcpy(buffer, joined.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD CopyString(std::string_view s, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::size_t n = std::min<std::size_t>(s.size(), size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

std::string DefaultText(std::string_view def) {
  while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
  return std::string(def);
}

// Loads `path`; a missing file is an empty document. False only when the
// file exists but cannot be read (the last error says why).
bool LoadForProfile(const char* path, IniDocument* doc) {
  if (doc->Load(path)) return true;
  return GetLastError() == kErrorFileNotFound || GetLastError() == kErrorPathNotFound;
}

}  // namespace

// ---- IniDocument --------------------------------------------------------------

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument doc;
  // The BOM is kept as a flag, not as text, because it would otherwise hide a '[' or ';' at the
  // start of the first line from Classify.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.bom_ = true;
    bytes.remove_prefix(3);
  }
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    Line line;
    if (end == std::string_view::npos) {
      line.text = bytes.substr(pos);
      pos = bytes.size();
    } else {
      line.text = bytes.substr(pos, end - pos);
      std::size_t eolLen = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
      // Built, then moved in: assigning the view makes GCC 12 warn falsely
      // (-Wrestrict) about the copy it inlines.
      line.eol = std::string(bytes.substr(end, eolLen));
      pos = end + eolLen;
    }
    Classify(line);
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  std::size_t total = bom_ ? 3 : 0;
  for (const auto& l : lines_) total += l.text.size() + l.eol.size();
  std::string out;
  out.reserve(total);
  if (bom_) out += "\xEF\xBB\xBF";
  for (const auto& l : lines_) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

// The document is reset first, so every failure below leaves it empty, and the profile readers can
// ignore the result and simply find nothing.
bool IniDocument::Load(const std::string& path) {
  *this = IniDocument();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The number is picked before close, which may itself change errno. For a folder fstat
    // succeeded and left no errno, hence EISDIR.
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    SetLastErrorFromErrno(err);
    return false;
  }
  std::string bytes;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      SetLastErrorFromErrno(err);
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  *this = Parse(bytes);
  return true;
}

bool IniDocument::Save(const std::string& pathIn) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(pathIn);
  // Write through a symbolic link rather than replacing it.
  if (fs::is_symlink(path, ec)) {
    // canonical follows a chain of links to the final file, so the new content lands there and the
    // links stay.
    fs::path target = fs::canonical(path, ec);
    if (!ec) path = target;
  }
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);

  ReplaceFile file(path);
  if (!file.ok() || !file.Write(Serialize()) || !file.Commit()) {
    SetLastErrorFromErrno(file.ErrorNumber() ? file.ErrorNumber() : EIO);
    return false;
  }
  return true;
}

// The first match wins, so lookups do not reach a later section of the same name. The name given
// is trimmed here, as the stored ones already are.
std::size_t IniDocument::FindSection(std::string_view section) const {
  std::string_view name = Trim(section);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == LineKind::Section && SameName(lines_[i].name, name)) return i;
  return std::string::npos;
}

// The range runs to the next header or the end of the file, so comments above the next header
// belong to this section. Lookups start at header + 1, which leaves keys above the first header
// out of reach.
std::size_t IniDocument::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::Section) ++i;
  return i;
}

std::string IniDocument::DefaultEol() const {
  for (const auto& l : lines_)
    if (!l.eol.empty()) return l.eol;
  return "\r\n";
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> out;
  for (const auto& l : lines_) {
    // An empty name would end a NUL-separated list early.
    if (l.kind != LineKind::Section || l.name.empty()) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || SameName(s, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> out;
  std::size_t h = FindSection(section);
  if (h == std::string::npos) return out;
  for (std::size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
    if (lines_[i].kind != LineKind::Key || lines_[i].name.empty()) continue;
    bool seen = false;
    for (const auto& k : out) seen = seen || SameName(k, lines_[i].name);
    if (!seen) out.push_back(lines_[i].name);
  }
  return out;
}

std::vector<IniDocument::Entry> IniDocument::Entries(std::string_view section) const {
  std::vector<Entry> out;
  std::size_t h = FindSection(section);
  if (h == std::string::npos) return out;
  for (std::size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (lines_[i].kind == LineKind::Key) out.push_back({lines_[i].name, lines_[i].value});
  return out;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  std::size_t h = FindSection(section);
  if (h == std::string::npos) return std::nullopt;
  std::string_view name = Trim(key);
  for (std::size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (lines_[i].kind == LineKind::Key && SameName(lines_[i].name, name)) return lines_[i].value;
  return std::nullopt;
}

// All checks come before the first change, so a refusal leaves the document as it was. The value
// is not trimmed: its blanks go into the text, and Classify drops them from the cached value.
bool IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view sname = Trim(section);
  std::string_view kname = Trim(key);
  if (sname.empty() || kname.empty()) return false;
  if (HasLineBreakOrNul(sname) || HasLineBreakOrNul(kname) || HasLineBreakOrNul(value)) return false;
  if (sname.find(']') != std::string_view::npos) return false;
  // A key must read back as a key: no '=', and not taken for a comment or section.
  if (kname.find('=') != std::string_view::npos || kname.front() == ';' || kname.front() == '[')
    return false;

  std::size_t h = FindSection(sname);
  const std::string eol = DefaultEol();
  auto endLastLine = [&](std::size_t before) {
    // A last line without an ending would run into the line put after it: "a=1" and "b=2" would
    // become "a=1b=2".
    if (before > 0 && lines_[before - 1].eol.empty()) lines_[before - 1].eol = eol;
  };
  auto makeLine = [&](std::string text) {
    Line l;
    l.text = std::move(text);
    l.eol = eol;
    Classify(l);
    return l;
  };

  if (h == std::string::npos) {
    endLastLine(lines_.size());
    // Appended, not "[" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    lines_.push_back(makeLine(std::string("[").append(sname).append("]")));
    lines_.push_back(makeLine(std::string(kname) + "=" + std::string(value)));
    return true;
  }
  std::size_t end = SectionEnd(h);
  // Starts just below the header, where the key goes if the section has none. Each key line passed
  // moves it on, so a new key lands above any comments or blank lines that close the section.
  std::size_t insertAt = h + 1;
  for (std::size_t i = h + 1; i < end; ++i) {
    Line& l = lines_[i];
    if (l.kind != LineKind::Key) continue;
    if (SameName(l.name, kname)) {
      // Keep the key's own text up to '=' (its spelling and indentation).
      l.text = l.text.substr(0, l.text.find('=') + 1) + std::string(value);
      // The text is new, so the cached value must be derived again. "  Foo = 1" set to 2 becomes "
      // Foo =2", and its ending is untouched.
      Classify(l);
      return true;
    }
    insertAt = i + 1;
  }
  endLastLine(insertAt);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                makeLine(std::string(kname) + "=" + std::string(value)));
  return true;
}

// Duplicates go too; if only the first went, the next one would become the key's value.
bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
  std::size_t h = FindSection(section);
  if (h == std::string::npos) return false;
  std::string_view name = Trim(key);
  bool removed = false;
  std::size_t end = SectionEnd(h);
  for (std::size_t i = h + 1; i < end;) {
    if (lines_[i].kind == LineKind::Key && SameName(lines_[i].name, name)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

bool IniDocument::RemoveSection(std::string_view section) {
  bool removed = false;
  // The search starts afresh after each erase because positions have shifted. It ends because each
  // pass removes at least the header.
  for (std::size_t h = FindSection(section); h != std::string::npos; h = FindSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(h),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(h)));
    removed = true;
  }
  return removed;
}

// ---- Value helpers ------------------------------------------------------------

std::string StripQuotes(std::string_view value) {
  // A lone quote is both first and last character, so the size must be 2 or more. Only the outer
  // pair goes: ""a"" becomes "a" with quotes still around it.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

int32_t ParseProfileInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  // The prefix alone selects hex: "0x" gives 0 and "-0x10" gives -16.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t v = 0;  // unsigned, so that overflow wraps instead of being undefined
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    // "4294967295" fills all 32 bits and comes back as -1; "12ab" stops at the 'a' with 12.
    v = v * base + d;
  }
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

// ---- Profile functions ------------------------------------------------------

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, const std::string& path) {
  IniDocument doc;
  doc.Load(path);
  if (auto v = doc.Value(section, key)) return StripQuotes(*v);
  // This replaces whatever error Load set, so a missing file, section or key all report the same
  // code.
  SetLastError(kErrorFileNotFound);
  return DefaultText(defaultValue);
}

int ReadProfileInt(std::string_view section, std::string_view key, int defaultValue,
                   const std::string& path) {
  IniDocument doc;
  doc.Load(path);
  auto v = doc.Value(section, key);
  if (!v) return defaultValue;
  std::string text = StripQuotes(*v);
  // An empty value, also one written as "", gives the default. Text without digits, such as "abc",
  // does not: it gives 0.
  if (Trim(text).empty()) return defaultValue;
  return ParseProfileInt(text);
}

std::vector<std::string> ReadProfileSection(std::string_view section, const std::string& path) {
  IniDocument doc;
  doc.Load(path);
  std::vector<std::string> out;
  for (const auto& e : doc.Entries(section)) out.push_back(e.key + "=" + e.value);
  return out;
}

std::vector<std::string> ReadProfileSectionNames(const std::string& path) {
  IniDocument doc;
  doc.Load(path);
  return doc.SectionNames();
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* path) {
  if (!buffer || size == 0) return 0;
  if (!path) {
    SetLastError(kErrorInvalidParameter);
    buffer[0] = '\0';
    return 0;
  }
  if (!section) return CopyList(ReadProfileSectionNames(path), buffer, size);
  if (!key) {
    IniDocument doc;
    doc.Load(path);
    return CopyList(doc.KeyNames(section), buffer, size);
  }
  return CopyString(ReadProfileString(section, key, defaultValue ? defaultValue : "", path), buffer,
                    size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
  if (!section || !key || !path) return defaultValue;
  return ReadProfileInt(section, key, defaultValue, path);
}

DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* path) {
  if (!buffer || size == 0) return 0;
  if (!section || !path) {
    SetLastError(kErrorInvalidParameter);
    return CopyList({}, buffer, size);
  }
  return CopyList(ReadProfileSection(section, path), buffer, size);
}

DWORD GetPrivateProfileSectionNames(char* buffer, DWORD size, const char* path) {
  if (!buffer || size == 0) return 0;
  if (!path) {
    SetLastError(kErrorInvalidParameter);
    return CopyList({}, buffer, size);
  }
  return CopyList(ReadProfileSectionNames(path), buffer, size);
}

// Loads, edits in memory and saves the whole document. A missing file counts as an empty one, so
// the first value written creates it.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* path) {
  if (!section || !path || !*path) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  IniDocument doc;
  // A file that exists but cannot be read is never replaced.
  if (!LoadForProfile(path, &doc)) return 0;
  bool changed;
  if (!key) {
    changed = doc.RemoveSection(section);
  } else if (!value) {
    changed = doc.RemoveKey(section, key);
  } else {
    if (!doc.SetValue(section, key, value)) {
      SetLastError(kErrorInvalidParameter);
      return 0;
    }
    changed = true;
  }
  // Removing what is not there counts as success and leaves the disk alone, so no empty file is
  // created.
  if (!changed) return 1;
  return doc.Save(path) ? 1 : 0;
}

}  // namespace zen
