/*
 * Moves values between the shared Settings object and c, the set of box values the preferences
 * dialog edits. Open saves the settings first and then fills c, so a later Cancel can reload from
 * the registry what was in force at that moment. Ok copies c back, passes speed, frame skipping
 * and background colour on to the clock and the applyBackColour callback, and saves again.
 */
#include "zen/shell/preferences.h"

#include <algorithm>
#include <filesystem>

namespace zen::shell {

PreferencesModel::PreferencesModel(Settings& settings, MasterClock& clock, DefaultFont& font, UiServices& ui,
                                   SettingsHooks hooks)
    : s_(settings), clock_(clock), font_(font), ui_(ui), hooks_(std::move(hooks)) {}

void PreferencesModel::say(const std::vector<std::string>& messages) {
  for (const std::string& m : messages)
    if (report) report(m);
}

void PreferencesModel::Open() {
  say(SaveSettings(s_, hooks_));
  // The spin box cannot show what it cannot hold: a speed of 0 from the
  // registry shows as the lowest speed.
  c.playSpeed = std::clamp(static_cast<int>(s_.GSpeed), kMinSpeed, kMaxSpeed);
  c.skipFrame = s_.KeepSpeed == 1;
  c.defFps = s_.DefVidFPS;
  c.path = s_.Defdir;
  c.tpath = s_.Templates;
  c.tempPath = s_.Tempfldr;
  c.mmedb = s_.mmedbpath;
  c.mmeipath = s_.mmeipath;
  c.timings = s_.Timings == 1 ? 1 : 0;
  c.autoZoom = s_.AutoZoomOnLoad == 1;
  c.vidBkColour = static_cast<uint32_t>(s_.VidBkColour);
  // Equal limits stand for "not fixed"; Ok stores 0 and 0 for that case, which reads back here as
  // false.
  c.fixX = s_.MMETMinX != s_.MMETMaxX;
  c.xMin = s_.MMETMinX;
  c.xMax = s_.MMETMaxX;
  c.showImTool = s_.MMETShowTools;
  c.chandisp = std::clamp(static_cast<int>(s_.MMETDisplayas), 0, 1);
  c.chanOrder = std::clamp(static_cast<int>(s_.MMETSORTBY), 0, 2);
}

void PreferencesModel::ChooseFolder(std::string& box) {
  if (std::optional<std::string> f = ui_.Folder("Select Folder", box)) box = *f;
}

void PreferencesModel::ChooseBackColour() {
  // Keeps the low 24 bits only, so 0xFF102030 is stored as 0x102030.
  if (std::optional<uint32_t> col = ui_.ChooseColour(c.vidBkColour)) c.vidBkColour = *col & 0x00FFFFFFu;
}

void PreferencesModel::ChooseFont() {
  if (std::optional<DefaultFont> f = ui_.ChooseFont(font_)) font_ = *f;
  // Written either way, as the font file is the one place it lives.
  std::string error;
  if (!SaveDefaultFont(font_, &error) && report) report(error);
}

void PreferencesModel::Ok() {
  // The OK button's own step comes first.
  s_.AutoZoomOnLoad = c.autoZoom ? 1 : 0;
  // At this point only the auto zoom choice has been taken over from c; the rest is saved by the
  // second call at the end.
  say(SaveSettings(s_, hooks_));

  s_.VidBkColour = static_cast<int32_t>(c.vidBkColour);
  s_.DefVidFPS = c.defFps;
  if (applyBackColour) applyBackColour(c.vidBkColour);
  s_.KeepSpeed = c.skipFrame ? 1 : 0;
  s_.GSpeed = std::clamp(c.playSpeed, kMinSpeed, kMaxSpeed);
  // Frame skipping off also resets the skip factor to 1.
  clock_.setFrameSkipping(c.skipFrame);
  s_.Templates = c.tpath;
  s_.Tempfldr = c.tempPath;
  s_.Defdir = c.path;
  s_.Timings = c.timings;
  // Uses the clamped GSpeed rather than c.playSpeed, so it has to follow the clamp above.
  clock_.setInterval(IntervalForSpeed(s_.GSpeed));
  s_.mmedbpath = c.mmedb;
  s_.mmeipath = c.mmeipath;
  if (c.fixX) {
    s_.MMETMinX = static_cast<float>(std::clamp(c.xMin, kMinX, kMaxX));
    s_.MMETMaxX = static_cast<float>(std::clamp(c.xMax, kMinX, kMaxX));
  } else {
    s_.MMETMinX = 0;
    s_.MMETMaxX = 0;
  }
  s_.MMETDisplayas = c.chandisp;
  s_.MMETSORTBY = c.chanOrder;
  s_.MMETShowTools = c.showImTool;
  say(SaveSettings(s_, hooks_));
}

void PreferencesModel::Cancel() { say(LoadSettings(s_, hooks_)); }

}  // namespace zen::shell
