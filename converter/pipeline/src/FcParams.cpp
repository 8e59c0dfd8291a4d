/*
 * Finds the parameter file of a device type and loads its integer settings, each with a default
 * for a key that is missing or holds no number. The search walks a list of folders, taken from an
 * installed provider or else from the places of the running executable and of the module that
 * holds this code, and stops at the first hit. Locate returns a path even when no folder has the
 * file, so Read does not learn from it whether one was found. The provider is shared by the whole
 * process and guarded by a mutex.
 */
#include "pipeline/FcParams.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <climits>
#include <mutex>

#include "kzvLib/Utility/IniFile.h"
#include "zen/base/trace.h"

namespace {
std::mutex g_mu;
T3QxFcParams::FolderProvider g_provider;

std::string DirOf(const std::string& p) {
  const auto s = p.find_last_of('/');
  return s == std::string::npos ? std::string(".") : p.substr(0, s);
}

// Exact name first, then any entry that matches it ignoring case.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  const std::string exact = folder + "/" + name;
  if (access(exact.c_str(), R_OK) == 0) return exact;
  DIR* d = opendir(folder.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    // Directory order is not sorted: when several spellings match, the first readable one that
    // readdir yields wins.
    if (std::strlen(e->d_name) == name.size() && strcasecmp(e->d_name, name.c_str()) == 0) {
      const std::string p = folder + "/" + e->d_name;
      if (access(p.c_str(), R_OK) == 0) {
        found = p;
        break;
      }
    }
  }
  closedir(d);
  return found;
}

// The integer GetInt would read, or def when the text has no leading number.
int ReadInt(const RIniFile& ini, const char* section, const char* key, int def) {
  // Handed over as the fallback so that a missing key can be told from a present one, whatever def
  // is.
  static const char kMissing[] = "\x01";
  const std::string text = ini.GetString(section, key, kMissing);
  if (text == kMissing) return def;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // "-0x1F" counts as a number and so does "12abc", which starts with a digit; "0x" alone, "abc"
  // and an empty value give def.
  bool digits;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
    digits = i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]));
  else
    digits = i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
  return digits ? ini.GetInt(section, key, def) : def;
}
}  // namespace

void T3QxFcParams::SetFolderProvider(FolderProvider p) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_provider = std::move(p);
}

std::vector<std::string> T3QxFcParams::DefaultFolders() {
  std::vector<std::string> out;
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  out.push_back(n > 0 ? DirOf(std::string(buf, size_t(n))) : std::string("."));
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&T3QxFcParams::DefaultFolders), &info) && info.dli_fname)
    out.push_back(DirOf(info.dli_fname));
  else
    out.push_back(out.front());
  return out;
}

std::string T3QxFcParams::Locate(const std::string& deviceType) {
  FolderProvider p;
  {
    // The provider is copied under the lock and called after its release, so a provider that
    // itself calls SetFolderProvider does not deadlock.
    std::lock_guard<std::mutex> lock(g_mu);
    p = g_provider;
  }
  const std::vector<std::string> folders = p ? p() : DefaultFolders();
  const std::string name = "QxFcParam." + deviceType;
  for (const std::string& f : folders) {
    const std::string hit = FindInFolder(f, name);
    if (!hit.empty()) return hit;
  }
  // Not found anywhere: the converter's folder is named, whether it exists or not.
  const std::string& last = folders.empty() ? std::string(".") : folders.back();
  return last + "/" + name;
}

void T3QxFcParams::Read(const std::string& deviceType) {
  path = Locate(deviceType);
  zen::Trace("qxFC parameter file:" + path + "\n");
  RIniFile ini(path);
  sensorOffsX = ReadInt(ini, "Sensor", "Offs.X", 1);
  sensorOffsY = ReadInt(ini, "Sensor", "Offs.Y", 0);
  dbGain0 = ReadInt(ini, "DbGain", "0", 10);
  dbGain6 = ReadInt(ini, "DbGain", "6", 20);
  dbGain12 = ReadInt(ini, "DbGain", "12", 40);
  dbGainNum = dbGain0;
  dbGainDenom = ReadInt(ini, "DbGain", "D", 10);
  // A zero in the file is replaced by the default here and for the other two denominators, so none
  // of them is ever 0 after Read.
  if (dbGainDenom == 0) dbGainDenom = 10;
  inGainR = ReadInt(ini, "InputGain", "R", 100);
  inGainG = ReadInt(ini, "InputGain", "G", 100);
  inGainB = ReadInt(ini, "InputGain", "B", 100);
  inGainDenom = ReadInt(ini, "InputGain", "D", 100);
  if (inGainDenom == 0) inGainDenom = 100;
  yGain = ReadInt(ini, "YGain", "Y", 64);
  yGainDenom = ReadInt(ini, "YGain", "D", 64);
  if (yGainDenom == 0) yGainDenom = 64;
  setupR = ReadInt(ini, "Setup", "R", 15);
  setupG = ReadInt(ini, "Setup", "G", 15);
  setupB = ReadInt(ini, "Setup", "B", 15);
  setupY = ReadInt(ini, "Setup", "Y", 0);
  fileOffsetR = offsetR = ReadInt(ini, "Offset", "R", 0);
  fileOffsetG = offsetG = ReadInt(ini, "Offset", "G", 0);
  fileOffsetB = offsetB = ReadInt(ini, "Offset", "B", 0);
  crGain = ReadInt(ini, "CyGain", "R", 100);
  cbGain = ReadInt(ini, "CyGain", "B", 100);
  crClip = ReadInt(ini, "CyClip", "R", 0);
  cbClip = ReadInt(ini, "CyClip", "B", 0);
}
