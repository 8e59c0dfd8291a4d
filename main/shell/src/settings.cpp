/*
 * Keeps the program's settings in the registry and manages the folders and files that depend on
 * them. NTRegistry wraps one open key at a time and reports mistyped values and failed writes as
 * exceptions; LoadSettings and SaveSettings catch these, and the main group of reads and the
 * writes turn them into messages for the caller to show. Loading prefers the user's key and falls
 * back to the machine's, while saving goes to the user's key. The temporary file and log helpers
 * build on TempFolder, which creates the folder on demand and returns an empty path when it can't.
 */
#include "zen/shell/settings.h"

#include <unistd.h>
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "zen/registry/registry.h"
#include "zen/shell/nt_registry.h"

namespace zen::shell {

namespace fs = std::filesystem;

const char* const kSettingsKey = "Software\\Tarnel\\Zentaro2009\\";

// ---------------------------------------------------------------------------
// NTRegistry

NTRegistry::~NTRegistry() { closeKey(); }

void NTRegistry::setRoot(HKEY root) {
  closeKey();
  root_ = root;
}

// May be called repeatedly: the handle is nulled after closing, so the destructor does not close
// it a second time.
void NTRegistry::closeKey() {
  if (current_) RegCloseKey(current_);
  current_ = nullptr;
  currentPath_.clear();
}

// A leading backslash makes the key absolute under root_; otherwise it is resolved below the key
// now open, if there is one. With "Software" open, "Tarnel\" leads to "Software\Tarnel", while
// "\Tarnel" leads to "Tarnel" under the root. Returns the registry's code, 0 for success.
LONG NTRegistry::OpenKey(const std::string& keyIn, bool create) {
  std::string key = keyIn;
  bool relative = key.empty() || key[0] != '\\';
  if (!relative) key.erase(0, 1);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  HKEY base = relative && current_ ? current_ : root_;
  HKEY opened = nullptr;
  LONG rc;
  if (create && !key.empty()) {
    rc = RegCreateKeyEx(base, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &opened, nullptr);
  } else {
    rc = RegOpenKeyEx(base, key.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &opened);
    // Falls back to read access, so a key the user may not write can still be loaded.
    if (rc != 0) rc = RegOpenKeyEx(base, key.c_str(), 0, KEY_READ, &opened);
  }
  // The old key is closed only now, because it may have been the base of the call above; on
  // failure it stays open and current.
  if (rc == 0) {
    std::string path = relative && current_ ? currentPath_ + "\\" + key : key;
    closeKey();
    current_ = opened;
    currentPath_ = path;
  }
  return rc;
}

bool NTRegistry::valueExists(const std::string& name) const {
  return current_ && RegQueryValueEx(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == 0;
}

bool NTRegistry::readRaw(const std::string& name, DWORD& type, std::vector<uint8_t>& data) const {
  if (!current_) return false;
  DWORD size = 0;
  // The first query fetches only type and size, the second fills the buffer; an empty value is
  // done after the first.
  if (RegQueryValueEx(current_, name.c_str(), nullptr, &type, nullptr, &size) != 0) return false;
  data.assign(size, 0);
  if (size == 0) return true;
  return RegQueryValueEx(current_, name.c_str(), nullptr, &type, data.data(), &size) == 0;
}

int32_t NTRegistry::ReadInteger(const std::string& name) const {
  DWORD type = 0;
  std::vector<uint8_t> d;
  if (!readRaw(name, type, d) || type != REG_DWORD || d.size() != 4)
    throw std::runtime_error("Invalid data type for '" + name + "'");
  // Bytes are little-endian: 01 02 00 00 gives 0x0201, which is 513. The cast on d[3] keeps a set
  // top bit from overflowing int.
  return static_cast<int32_t>(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24);
}

std::string NTRegistry::ReadString(const std::string& name) const {
  DWORD type = 0;
  std::vector<uint8_t> d;
  // A missing value reads as an empty string, unlike in ReadInteger and ReadFloat, which throw for
  // it. A wrong type throws here too.
  if (!readRaw(name, type, d)) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw std::runtime_error("Invalid data type for '" + name + "'");
  std::string s(d.begin(), d.end());
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

double NTRegistry::ReadFloat(const std::string& name) const {
  DWORD type = 0;
  std::vector<uint8_t> d;
  if (!readRaw(name, type, d) || type != REG_BINARY || d.size() != 8)
    throw std::runtime_error("Invalid data type for '" + name + "'");
  uint64_t bits = 0;
  // Starts with the last byte, which holds the top of the double: 1.0 is stored as six zero bytes,
  // then F0 and 3F.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | d[static_cast<size_t>(i)];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

bool NTRegistry::ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }

// Turns an error code into an exception, so that in SaveSettings the first failed write skips the
// remaining ones.
static void Check(LONG rc, const std::string& name) {
  if (rc != 0) throw std::runtime_error("Failed to set data for '" + name + "' (" + std::to_string(rc) + ")");
}

void NTRegistry::WriteInteger(const std::string& name, int32_t v) {
  uint8_t d[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
  Check(current_ ? RegSetValueEx(current_, name.c_str(), 0, REG_DWORD, d, 4) : REG_STATUS_INVALID_HANDLE, name);
}

void NTRegistry::WriteString(const std::string& name, const std::string& v) {
  Check(current_ ? RegSetValueEx(current_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                 static_cast<DWORD>(v.size() + 1))
                 : REG_STATUS_INVALID_HANDLE,
        name);
}

void NTRegistry::WriteFloat(const std::string& name, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  uint8_t d[8];
  for (int i = 0; i < 8; ++i) d[i] = static_cast<uint8_t>(bits >> (8 * i));
  Check(current_ ? RegSetValueEx(current_, name.c_str(), 0, REG_BINARY, d, 8) : REG_STATUS_INVALID_HANDLE, name);
}

// ---------------------------------------------------------------------------
// Settings

std::vector<std::string> LoadSettings(Settings& s, const SettingsHooks& hooks) {
  std::vector<std::string> messages;
  NTRegistry reg;
  reg.setRoot(HKEY_CURRENT_USER);
  bool found = reg.OpenKey(kSettingsKey, false) == 0;
  // Without closing, the next OpenKey would look for the path below the key just opened instead of
  // below the root.
  reg.closeKey();
  if (!found) reg.setRoot(HKEY_LOCAL_MACHINE);
  bool open = reg.OpenKey(kSettingsKey, false) == 0;

  // A missing or mistyped value falls back to def without a message.
  auto intOr = [&](const char* name, int32_t def) {
    try {
      return reg.ReadInteger(name);
    } catch (const std::exception&) {
      return def;
    }
  };
  // Defaults apply on a first start too, when the key exists nowhere.
  s.CustMME = intOr("CustMME", 0);
  s.DefVidFPS = intOr("DefVidFPS", 1000);
  s.Debugon = intOr("Debugon", 0) != 0;
  s.MMETDisplayas = intOr("MMETDisplayas", 0);
  s.MMETSORTBY = intOr("MMETSORTBY", 2);
  s.MMETTreeWidth = intOr("MMETTreeWidth", 230);
  s.MMETPreviewHeight = intOr("MMETPreviewHeight", 180);
  s.MMETShowTools = intOr("MMETShowTools", 1) != 0;
  auto floatOr = [&](const char* name) {
    try {
      return static_cast<float>(reg.ReadFloat(name));
    } catch (const std::exception&) {
      return 0.0f;
    }
  };
  s.MMETMinX = floatOr("MMETMinX");
  s.MMETMaxX = floatOr("MMETMaxX");
  s.QVDLastFilter = intOr("QVDLastFilter", 0);
  for (int i = 0; i < 10; ++i) {
    try {
      s.recent[static_cast<size_t>(i)] = reg.ReadString("MRU" + std::to_string(i));
    } catch (const std::exception&) {
      s.recent[static_cast<size_t>(i)].clear();
    }
  }

  if (open) {
    // One try covers the whole group: the first integer that is missing or mistyped ends it with
    // one message, and the fields after it keep what s held before.
    try {
      s.RLXDBPath = reg.ReadString("RLXDBPath");
      s.RLXMediaPath = reg.ReadString("RLXMediaPath");
      s.Defdir = reg.ReadString("Defdir");
      s.LastLoad = reg.ReadInteger("LastLoad");
      s.LastSave = reg.ReadInteger("LastSave");
      s.GSpeed = reg.ReadInteger("GSpeed");
      s.VSFConversion = reg.ReadInteger("VSFConversion");
      s.Codec = reg.ReadString("Codec");
      s.AVIQ = reg.ReadInteger("AVIQ");
      s.AVIFCC = reg.ReadInteger("AVIFCC");
      s.LastBatch = reg.ReadString("LastBatch");
      s.Templates = reg.ReadString("Templates");
      s.Tempfldr = reg.ReadString("Tempfldr");
      s.Timings = reg.ReadInteger("Timings");
      s.KeepSpeed = reg.ReadInteger("KeepSpeed");
      s.mmedbpath = reg.ReadString("mmedbpath");
      s.mmeipath = reg.ReadString("mmeipath");
      s.AutoZoomOnLoad = reg.ReadInteger("AutoZoomOnLoad");
      s.VidBkColour = reg.ReadInteger("VidBkColour");
    } catch (const std::exception& e) {
      messages.push_back(std::string("Unable to read to registry.\r") + e.what());
    }
  }
  reg.closeKey();
  if (hooks.afterLoad) hooks.afterLoad();

  // Looked up afresh on each load and not written by SaveSettings. Bindir is joined as it stands,
  // so it has to end with a separator.
  s.overlayPluginPath.clear();
  try {
    NTRegistry ov;
    ov.setRoot(HKEY_LOCAL_MACHINE);
    if (ov.OpenKey("SOFTWARE\\TARNEL\\AVIOVERLAY", false) == 0) {
      std::string path = ov.ReadString("Bindir") + "libQlAviOv.so";
      std::error_code ec;
      if (fs::is_regular_file(path, ec)) s.overlayPluginPath = path;
    }
  } catch (const std::exception&) {
    s.overlayPluginPath.clear();
  }
  return messages;
}

std::vector<std::string> SaveSettings(const Settings& s, const SettingsHooks& hooks) {
  std::vector<std::string> messages;
  NTRegistry reg;
  reg.setRoot(HKEY_CURRENT_USER);
  try {
    // Creates the key under the current user even when the settings were loaded from the machine's
    // key; from then on LoadSettings finds the user's key first.
    if (LONG rc = reg.OpenKey(kSettingsKey, true); rc != 0)
      throw std::runtime_error("Failed to create key " + std::string(kSettingsKey) + " (" + std::to_string(rc) + ")");
    reg.WriteString("Defdir", s.Defdir);
    reg.WriteInteger("LastLoad", s.LastLoad);
    reg.WriteInteger("LastSave", s.LastSave);
    reg.WriteInteger("GSpeed", s.GSpeed);
    reg.WriteInteger("VSFConversion", s.VSFConversion);
    reg.WriteString("Codec", s.Codec);
    reg.WriteInteger("AVIQ", s.AVIQ);
    reg.WriteInteger("AVIFCC", s.AVIFCC);
    reg.WriteString("LastBatch", s.LastBatch);
    reg.WriteString("Templates", s.Templates);
    reg.WriteString("Tempfldr", s.Tempfldr);
    reg.WriteInteger("Timings", s.Timings);
    reg.WriteString("mmedbpath", s.mmedbpath);
    reg.WriteString("mmeipath", s.mmeipath);
    reg.WriteInteger("KeepSPeed", s.KeepSpeed);
    reg.WriteInteger("AutoZoomOnLoad", s.AutoZoomOnLoad);
    reg.WriteInteger("VidBkColour", s.VidBkColour);
    reg.WriteString("RLXDBPath", s.RLXDBPath);
    reg.WriteString("RLXMediaPath", s.RLXMediaPath);
    reg.WriteInteger("DefVidFPS", s.DefVidFPS);
    reg.WriteInteger("CustMME", s.CustMME);
    reg.WriteInteger("DebugOn", s.Debugon ? 1 : 0);
    reg.WriteInteger("MMETDisplayas", s.MMETDisplayas);
    reg.WriteInteger("MMETSORTBY", s.MMETSORTBY);
    reg.WriteInteger("MMETTreeWidth", s.MMETTreeWidth);
    reg.WriteInteger("MMETPreviewHeight", s.MMETPreviewHeight);
    reg.WriteInteger("MMETShowTools", s.MMETShowTools ? 1 : 0);
    reg.WriteFloat("MMETMinX", s.MMETMinX);
    reg.WriteFloat("MMETMaxX", s.MMETMaxX);
    for (int i = 0; i < 10; ++i) reg.WriteString("MRU" + std::to_string(i), s.recent[static_cast<size_t>(i)]);
  } catch (const std::exception& e) {
    messages.push_back(std::string("Unable to write to registry.\r") + e.what());
  }
  reg.closeKey();
  // Runs after a failed write too.
  if (hooks.afterSave) hooks.afterSave();
  return messages;
}

// Moves path to the front of the list. If it stood at index 3, entries 0 to 2 shift to 1 to 3; a
// new path shifts the whole list and drops the last entry, since index starts at 9. A path already
// in front changes nothing.
void AddRecentFile(Settings& s, const std::string& path) {
  size_t index = 9;
  for (size_t i = 0; i < s.recent.size(); ++i) {
    if (s.recent[i] == path) {
      index = i;
      break;
    }
  }
  for (size_t i = index; i >= 1; --i) s.recent[i] = s.recent[i - 1];
  s.recent[0] = path;
}

// ---------------------------------------------------------------------------
// Files

static std::string UserName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(getuid());
}

// The default folder carries the user's name, so users sharing the system temp folder do not share
// this one.
fs::path TempFolder(const Settings& s) {
  std::error_code ec;
  fs::path dir = s.Tempfldr.empty() ? fs::temp_directory_path(ec) / ("zentaro-" + UserName()) : fs::path(s.Tempfldr);
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return {};
  }
  return dir;
}

// Returns the first free name, such as QZTMP0~.avi and then QZTMP1~.avi for the suffix ".avi". The
// file itself is not created, so until the caller does so a further call gives the same name.
// Empty when there is no folder or the numbers run out.
fs::path NextTempFile(const Settings& s, const std::string& suffix) {
  fs::path dir = TempFolder(s);
  if (dir.empty()) return {};
  std::error_code ec;
  for (unsigned n = 0; n < 1000000; ++n) {
    fs::path p = dir / ("QZTMP" + std::to_string(n) + "~" + suffix);
    if (!fs::exists(p, ec)) return p;
  }
  return {};
}

int DeleteTempFiles(const Settings& s) {
  fs::path dir = TempFolder(s);
  if (dir.empty()) return 0;
  int deleted = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (!e.is_regular_file(ec2) || e.is_symlink(ec2)) continue;
    // Matches names that begin with QZTMP, which leaves other files in the folder, such as the
    // debug log, in place.
    if (e.path().filename().string().rfind("QZTMP", 0) != 0) continue;
    if (fs::remove(e.path(), ec2)) ++deleted;
  }
  return deleted;
}

fs::path DefaultFolder(const Settings& s) {
  if (!s.Defdir.empty()) return s.Defdir;
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  return "/";
}

bool DebugLog(const Settings& s, const std::string& text) {
  if (!s.Debugon) return true;
  fs::path dir = TempFolder(s);
  if (dir.empty()) return false;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::ofstream out(dir / "ZET09_Debug.log", std::ios::app | std::ios::binary);
  if (!out) return false;
  out << stamp << " : " << text << "\n";
  // Flushing first lets a failed write show in the returned state.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace zen::shell
