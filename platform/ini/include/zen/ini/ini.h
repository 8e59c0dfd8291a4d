// Ini files with Windows profile semantics.
//
// IniDocument keeps every line of a file byte for byte (comments, blank lines,
// lines it does not understand, the line endings and a UTF-8 BOM), so that a
// change touches only the lines it must. The profile functions below are thin
// readers and writers over it.
//
// Section and key names are trimmed of blanks and tabs and compare ASCII
// case-insensitively; where a name occurs twice the first one wins. Values are
// trimmed of blanks and tabs. A line whose first non-blank character is ';' is
// a comment. LF, CRLF and lone CR all end a line. Non-ASCII bytes pass through
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zen {

class IniDocument {
 public:
  enum class LineKind { Blank, Comment, Section, Key, Other };

  struct Line {
    std::string text;  // the line without its ending
    std::string eol;   // "\r\n", "\n", "\r" or "" (last line without ending)
    LineKind kind = LineKind::Other;
    std::string name;   // trimmed section or key name
    std::string value;  // trimmed value of a key line, quotes kept
  };

  struct Entry {
    std::string key;
    std::string value;  // trimmed, quotes kept
  };

  IniDocument() = default;

  // Parses any bytes; never fails.
  static IniDocument Parse(std::string_view bytes);
  // The document's bytes: the input of Parse unchanged unless modified.
  std::string Serialize() const;

  // Loads a file. A missing file gives an empty document and false, with the
  // thread's last error set.
  bool Load(const std::string& path);
  // Writes to a temporary file in the same folder and renames it into place.
  // Creates a missing parent folder. On failure returns false with the last error set.
  bool Save(const std::string& path) const;

  // Section names in file order, the first spelling of each name once
  // (an empty name is left out, as a list entry it would end the list).
  std::vector<std::string> SectionNames() const;
  bool HasSection(std::string_view section) const;
  // Key names of the (first) section, each once, in file order, empty ones left out.
  std::vector<std::string> KeyNames(std::string_view section) const;
  // Every key line of the (first) section, in file order.
  std::vector<Entry> Entries(std::string_view section) const;
  // The trimmed value of the first key of that name, quotes kept; nothing when
  // the section or key is missing.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // Replaces the value of an existing key keeping its line and spelling, or
  // adds the key after the section's last key, or adds the section at the end.
  // Returns false (nothing changed) when a name or the value cannot be written
  // as one line: a name empty after trimming, a section name with ']', a key with
  // '=', or any CR, LF or NUL.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of that key in the section; false when none was there.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes every section of that name with its lines; false when none was there.
  bool RemoveSection(std::string_view section);

  const std::vector<Line>& Lines() const { return lines_; }
  bool HasBom() const { return bom_; }

 private:
  // Index of the header line of the first section of that name, or npos.
  std::size_t FindSection(std::string_view section) const;
  // End (one past the last line) of the section whose header is at `header`.
  std::size_t SectionEnd(std::size_t header) const;
  std::string DefaultEol() const;

  std::vector<Line> lines_;
  bool bom_ = false;
};

// Strips one pair of matching surrounding '"' or '\'' from a trimmed value.
std::string StripQuotes(std::string_view value);
// Integer rules of the profile reader: blanks, optional sign, optional 0x,
// digits up to the first other character; no digits gives 0. Wraps modulo 2^32.
int32_t ParseProfileInt(std::string_view text);

// ---- Win32-shaped profile functions ---------------------------------------
// Every function reads the file afresh. Buffers follow the Win32 rules: a
// result that does not fit is cut (lists keep their double NUL) and the
// returned count is size - 1 (single string) or size - 2 (lists).

using DWORD = uint32_t;

// A null section lists the section names, a null key lists the section's
// keys, each NUL-terminated, the list ended by a further NUL. Otherwise the
// value with one pair of quotes stripped, or the default (null: empty)
// without its trailing blanks.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* path);
// Missing key or empty value gives the default.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path);
// "key=value" entries of the section, NUL-separated, ended by a further NUL.
DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* path);
DWORD GetPrivateProfileSectionNames(char* buffer, DWORD size, const char* path);
// A null key deletes the section, a null value deletes the key. Returns
// nonzero on success; on failure zero with the last error set.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* path);

// ---- The same reads without buffer limits -----------------------------------
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, const std::string& path);
int ReadProfileInt(std::string_view section, std::string_view key, int defaultValue,
                   const std::string& path);
std::vector<std::string> ReadProfileSection(std::string_view section, const std::string& path);
std::vector<std::string> ReadProfileSectionNames(const std::string& path);

}  // namespace zen
