// Reader and writer of Windows-style ini files, such as the converters'
// parameter file. Every call reads or rewrites the file afresh; results come
// back whole, however long.
#pragma once

#include <string>
#include <vector>

class RIniFile {
public:
  // A null or empty path selects the program's own ini file: the executable's
  // base name plus ".ini" in $XDG_CONFIG_HOME/zentaro/ ($HOME/.config/zentaro/
  // when XDG_CONFIG_HOME is unset or empty).
  explicit RIniFile(const char* path);
  explicit RIniFile(const std::string& path);
  virtual ~RIniFile();

  // The key's value read as an integer (blanks, sign, optional 0x, digits);
  // a missing key or empty value gives def.
  int GetInt(const char* section, const char* key, int def) const;
  int GetInt(const std::string& section, const std::string& key, int def) const;
  // The key's value with one pair of surrounding quotes stripped, or def. A
  // null section lists the section names, a null key the section's keys, each
  // followed by a NUL.
  std::string GetString(const char* section, const char* key, const char* def) const;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& def) const;
  // The section's "key=value" entries in file order; empty when missing.
  std::vector<std::string> GetSection(const char* section) const;
  std::vector<std::string> GetSection(const std::string& section) const;
  std::vector<std::string> GetSectionNames() const;

  const std::string& GetPath() const { return m_path; }

  // The file an empty path selects.
  static std::string DefaultPath();

private:
  std::string m_path;
};

class WIniFile {
public:
  explicit WIniFile(const char* path);
  explicit WIniFile(const std::string& path);
  virtual ~WIniFile();

  // Each write returns whether the file was written; on failure the thread's
  // last error tells why. A null key removes the section, a null value the key.
  bool WriteInt(const char* section, const char* key, int value);
  bool WriteInt(const std::string& section, const std::string& key, int value);
  // The value as given, or in double quotes when the quote flag is set.
  bool WriteString(const char* section, const char* key, const char* value);
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  void SetQuote(bool quote) { m_quote = quote; }
  bool GetQuote() const { return m_quote; }
  const std::string& GetPath() const { return m_path; }

private:
  std::string m_path;
  bool m_quote = false;
};
