// Tracking defaults: the parameters a new point takes, one group per target
// type, kept in the section "SPT" of the program's ini file and updated by
// every accepted "Adjust Parameter" run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zen::tracking {

class TTrackingPoint;

// One target type's group. Spot fields are used by the light and dark groups.
struct TrackingGroup {
  int32_t TX = 18, TY = 18;
  bool ForceSquare = true;
  int32_t TplUpdateFreq = 1, TplUpdateType = 1;
  int32_t SA = 180;
  bool Predict = true, DynamicS = false;
  int32_t Threshhold = 75;
  bool graphme = true, trackme = true;
  int32_t Trackmode = 0;
  int32_t ThrType = 0, COGType = 0, ThrPercent = 70, ThrMin = 135, ThrMax = 255;
};

struct TrackingDefaults {
  // Index by target type: 0 quadrant (the general group), 1 light, 2 dark, 3 correlation.
  std::array<TrackingGroup, 4> groups;
  int32_t mcm = 10, ccDiam = 80;
  // Kept for other tools; passed through unchanged.
  int32_t TPSP = 0x00FFFF, TPDC = 0xFFFF00;
  bool autocentre = true;
  int32_t searchhiddenfor = 5, HandsFree = 0;

  TrackingDefaults();
};

// The defaults the program's settings hold; filled by LoadTrackingIni.
TrackingDefaults& CurrentTrackingDefaults();

// "$XDG_CONFIG_HOME/zentaro/zentaro.ini" (or ~/.config when unset).
std::string TrackingIniPath();

// Reads the "SPT" section; a missing file or key keeps the built-in value,
// out-of-range numbers are clamped, text that is not a number keeps the default.
TrackingDefaults LoadTrackingIni(const std::string& path);
// The same over the bytes of an ini file.
TrackingDefaults ParseTrackingIni(std::string_view bytes);
// Writes every key into "SPT", keeping the file's other lines. False with
// errno's reason when the file cannot be written.
bool SaveTrackingIni(const TrackingDefaults& d, const std::string& path, std::string* error = nullptr);

// The parameters of a new point of p.TargetType.
void SetTrackingDefaults(TTrackingPoint& p, const TrackingDefaults& d);
// After an accepted editor run: the point's parameters become its type's defaults.
void SaveTrackingDefaults(const TTrackingPoint& p, TrackingDefaults& d);

// The power of two (1 to 32) nearest to x; a tie goes to the smaller.
int NearestZoom(double x);

}  // namespace zen::tracking
