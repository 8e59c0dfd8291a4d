// The program's user settings, kept in the registry, and the small program
// files around them: recent files, debug log, temporary files, default font.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zen::shell {

struct Settings {
  int32_t LastSave = 0;
  int32_t LastLoad = 0;
  std::string Defdir;
  // Until the registry holds a speed: 25 frames a second, the speed of the
  // clock's designed 40 ms, so the Control bar, the clock and Preferences
  // agree on a first start.
  int32_t GSpeed = 25;
  int32_t KeepSpeed = 0;
  // Until the registry holds a choice: "Method A", the first the camera
  // settings offer (class 0 leaves the sensor mosaic undeveloped).
  int32_t VSFConversion = 1;
  std::string Codec;
  int32_t AVIQ = 0;
  int32_t AVIFCC = 0;
  std::string LastBatch;
  std::string Templates;
  std::string Tempfldr;
  int32_t Timings = 0;
  std::string mmedbpath;
  std::string mmeipath;
  int32_t AutoZoomOnLoad = 0;
  std::string overlayPluginPath;
  int32_t VidBkColour = 0;
  int32_t DefVidFPS = 0;
  bool Debugon = false;
  std::string RLXDBPath;
  std::string RLXMediaPath;
  int32_t CustMME = 0;
  int32_t MMETDisplayas = 0;
  int32_t MMETSORTBY = 0;
  int32_t MMETTreeWidth = 0;
  int32_t MMETPreviewHeight = 0;
  bool MMETShowTools = false;
  float MMETMinX = 0;
  float MMETMaxX = 0;
  int32_t QVDLastFilter = 0;
  std::array<std::string, 10> recent;
};

extern const char* const kSettingsKey;  // "Software\Tarnel\Zentaro2009\"

// Messages are returned, never shown. Hooks run the tracking parameters'
// own reader and writer at the right moment.
struct SettingsHooks {
  std::function<void()> afterLoad;
  std::function<void()> afterSave;
};
std::vector<std::string> LoadSettings(Settings& s, const SettingsHooks& hooks = {});
std::vector<std::string> SaveSettings(const Settings& s, const SettingsHooks& hooks = {});

// Moves a path to the front of the recent files (exact match).
void AddRecentFile(Settings& s, const std::string& path);

// Temporary folder: the setting, or <system temp>/zentaro-<user>; created on
// demand. Empty path when it cannot be created.
std::filesystem::path TempFolder(const Settings& s);
// First free "<temp>/QZTMP<n>~<suffix>" from n = 0.
std::filesystem::path NextTempFile(const Settings& s, const std::string& suffix);
// Deletes the regular files named QZTMP* directly in the temporary folder.
int DeleteTempFiles(const Settings& s);
// Folder of the open dialogs: the setting, or the home folder.
std::filesystem::path DefaultFolder(const Settings& s);

// Appends "yyyy-MM-dd HH:mm:ss : text" to ZET09_Debug.log in the temporary
// folder when the debug log is on. False when writing failed.
bool DebugLog(const Settings& s, const std::string& text);

struct DefaultFont {
  static constexpr size_t kSize = 267;
  int32_t size = 10;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  uint32_t colour = 0;  // 0x00BBGGRR
  std::string name = "MS Sans Serif";

  std::vector<uint8_t> encode() const;
  // False (and the built-in font) when fewer than kSize bytes.
  bool decode(std::span<const uint8_t> bytes);
};
// $XDG_CONFIG_HOME/zentaro/system/deffnt.bin (the user's copy).
std::filesystem::path DefaultFontPath();
// Reads the user's copy, else `<programFolder>/system/deffnt.bin`, else the
// built-in font. `error` gets a text when a file was there but unusable.
DefaultFont LoadDefaultFont(const std::filesystem::path& programFolder, std::string* error);
bool SaveDefaultFont(const DefaultFont& f, std::string* error);

}  // namespace zen::shell
