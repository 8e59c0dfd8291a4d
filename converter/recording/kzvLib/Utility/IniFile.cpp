/*
 * Gives ini file access through two thin classes that hold little more than a path and pass it to
 * the zen profile functions on each call, so no file content is cached between calls. The reader
 * replaces a null or empty path with a default one, while the writer keeps it empty.
 */
#include "kzvLib/Utility/IniFile.h"

#include <cstdlib>
#include <filesystem>

#include "zen/ini/ini.h"

namespace {

std::string ExecutableBaseName() {
  std::error_code ec;
  // The error_code overload reports a failed link read without throwing, and the fixed name below
  // then stands in.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.filename().empty()) return "zentaro";
  return exe.filename().string();
}

// A list as the profile functions give it: each item followed by a NUL.
std::string JoinList(const std::vector<std::string>& items) {
  // The items "a" and "bc" give the five bytes a, NUL, b, c, NUL. Callers must go by size(), since
  // reading the result as a C string stops after the first item.
  std::string out;
  for (const auto& item : items) {
    out += item;
    out.push_back('\0');
  }
  return out;
}

}  // namespace

std::string RIniFile::DefaultPath() {
  std::filesystem::path dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    dir = xdg;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
  }
  // With XDG_CONFIG_HOME=/cfg and an executable named conv this is /cfg/zentaro/conv.ini. The
  // directory is not created here.
  return (dir / "zentaro" / (ExecutableBaseName() + ".ini")).string();
}

RIniFile::RIniFile(const char* path)
    : m_path(path && *path ? std::string(path) : DefaultPath()) {}

RIniFile::RIniFile(const std::string& path) : RIniFile(path.c_str()) {}

RIniFile::~RIniFile() = default;

int RIniFile::GetInt(const char* section, const char* key, int def) const {
  return zen::GetPrivateProfileInt(section, key, def, m_path.c_str());
}

int RIniFile::GetInt(const std::string& section, const std::string& key, int def) const {
  return zen::ReadProfileInt(section, key, def, m_path);
}

std::string RIniFile::GetString(const char* section, const char* key, const char* def) const {
  // A null def is replaced by "" because a string cannot be built from a null pointer.
  if (section && key) return zen::ReadProfileString(section, key, def ? def : "", m_path);
  // The section is tested first, so a null section lists the section names even when a key is
  // given.
  if (!section) return JoinList(zen::ReadProfileSectionNames(m_path));
  zen::IniDocument doc;
  doc.Load(m_path);
  return JoinList(doc.KeyNames(section));
}

std::string RIniFile::GetString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  return zen::ReadProfileString(section, key, def, m_path);
}

std::vector<std::string> RIniFile::GetSection(const char* section) const {
  if (!section) return {};
  return zen::ReadProfileSection(section, m_path);
}

std::vector<std::string> RIniFile::GetSection(const std::string& section) const {
  return zen::ReadProfileSection(section, m_path);
}

std::vector<std::string> RIniFile::GetSectionNames() const {
  return zen::ReadProfileSectionNames(m_path);
}

WIniFile::WIniFile(const char* path) : m_path(path ? path : "") {}

WIniFile::WIniFile(const std::string& path) : m_path(path) {}

WIniFile::~WIniFile() = default;

bool WIniFile::WriteInt(const char* section, const char* key, int value) {
  // Goes straight to the profile function, so the quote flag does not affect integers.
  const std::string text = std::to_string(value);  // "%d"
  return zen::WritePrivateProfileString(section, key, text.c_str(), m_path.c_str()) != 0;
}

bool WIniFile::WriteInt(const std::string& section, const std::string& key, int value) {
  // c_str() is never null, so the string overloads cannot trigger the removals that a null key or
  // value asks for.
  return WriteInt(section.c_str(), key.c_str(), value);
}

bool WIniFile::WriteString(const char* section, const char* key, const char* value) {
  // A null value skips the quoting and stays null, so it still removes the key. Quotes inside the
  // value are not escaped; the added pair is the one RIniFile::GetString strips.
  if (m_quote && value) {
    const std::string quoted = std::string("\"") + value + "\"";
    return zen::WritePrivateProfileString(section, key, quoted.c_str(), m_path.c_str()) != 0;
  }
  return zen::WritePrivateProfileString(section, key, value, m_path.c_str()) != 0;
}

bool WIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  return WriteString(section.c_str(), key.c_str(), value.c_str());
}
