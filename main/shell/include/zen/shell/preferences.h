// The Preferences dialog without its widgets: the controls as loaded from
// the settings, and what OK and Cancel do with them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zen/shell/clock.h"
#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"

namespace zen::shell {

struct PreferencesControls {
  // "General"
  int playSpeed = 25;  // 1 to 125
  bool skipFrame = false;
  int defFps = 25;
  std::string path, tpath, tempPath;
  std::string mmedb, mmeipath;
  int timings = 0;  // 0 frame number, 1 seconds
  bool autoZoom = false;
  uint32_t vidBkColour = 0;  // 0x00BBGGRR
  // "MME Preferences"
  bool fixX = false;
  double xMin = 0, xMax = 0;
  bool showImTool = false;
  int chandisp = 0;   // 0 description, 1 ISO code
  int chanOrder = 0;  // 0 ascending, 1 descending, 2 original
};

class PreferencesModel {
 public:
  static constexpr int kMinSpeed = 1, kMaxSpeed = 125;
  static constexpr double kMinX = -9999999, kMaxX = 99999999;

  // `font` is the program's default annotation font; the dialog edits it in
  // place and writes it to its file.
  PreferencesModel(Settings& settings, MasterClock& clock, DefaultFont& font, UiServices& ui,
                   SettingsHooks hooks = {});

  // Open videos take the new back colour.
  std::function<void(uint32_t colour)> applyBackColour;
  // Messages of the settings store and the font file.
  std::function<void(const std::string&)> report;

  // Saves the settings, then fills the controls from them.
  void Open();
  PreferencesControls c;

  // The dialog's buttons.
  void ChooseFolder(std::string& box);  // Button1, Button2, Button3 and the MME "..."
  void ChooseBackColour();
  void ChooseFont();
  // Enables the two range boxes.
  bool rangeEnabled() const { return c.fixX; }

  void Ok();
  // Everything is read again from the registry, also what an earlier OK
  // stored.
  void Cancel();

  const DefaultFont& font() const { return font_; }

 private:
  void say(const std::vector<std::string>& messages);
  Settings& s_;
  MasterClock& clock_;
  DefaultFont& font_;
  UiServices& ui_;
  SettingsHooks hooks_;
};

}  // namespace zen::shell
