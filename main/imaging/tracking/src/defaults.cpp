/*
 * Keeps the starting settings of tracking points, one group for each of four target types, and
 * moves them between an INI file, memory and a point. Reading begins with the constructor's values
 * and replaces those for which the section holds a whole number, clamped to its range. Writing
 * loads an existing file first and sets its own keys in it. A point's TargetType indexes both the
 * groups and the key prefixes, so the two orders must agree.
 */
#include "zen/tracking/defaults.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "zen/base/numerics.h"
#include "zen/ini/ini.h"
#include "zen/tracking/tracking_point.h"
#include "rounding.h"

namespace zen::tracking {

namespace {

constexpr const char* kSection = "SPT";
// Group 0 has bare keys: "TX" belongs to group 0 and "LTTX" to group 1.
constexpr std::array<const char*, 4> kPrefix = {"", "LT", "DK", "CC"};


// A whole number, or nothing for text that is not one.
std::optional<long long> parseInt(const std::string& raw) {
  const std::string v = StripQuotes(raw);
  if (v.empty()) return std::nullopt;
  // strtoll reports overflow through errno and does not clear it on success, so an old ERANGE
  // would be misread.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // Text without digits, or with anything after the number, is refused whole: "80" gives 80, "80%"
  // gives nothing.
  if (end == v.c_str() || *end != '\0') return std::nullopt;
  // An overflowing number becomes 2^40 with its sign. That lies outside int32_t, so the clamp in
  // Reader::integer turns it into the nearer limit instead of dropping the key.
  if (errno == ERANGE) return n < 0 ? -(1LL << 40) : (1LL << 40);
  return n;
}

// Holds the document by reference, so the document must outlive the reader.
struct Reader {
  const IniDocument& doc;
  // A missing key or one that is not a whole number leaves the default in `out`. The clamp works
  // in long long before the cast, so lo and hi must fit int32_t; with 3 to 999, a stored 5000
  // becomes 999.
  void integer(const std::string& key, int32_t& out, long long lo, long long hi) const {
    if (auto v = doc.Value(kSection, key))
      if (auto n = parseInt(*v)) out = static_cast<int32_t>(std::clamp(*n, lo, hi));
  }
  void flag(const std::string& key, bool& out) const {
    if (auto v = doc.Value(kSection, key))
      if (auto n = parseInt(*v)) out = *n != 0;
  }
};

}  // namespace

// These are also the values ParseTrackingIni falls back on when a key is absent.
TrackingDefaults::TrackingDefaults() {
  TrackingGroup& q = groups[0];
  q.TX = q.TY = 9;
  q.Threshhold = 80;
  groups[3].TplUpdateFreq = 10;
  groups[3].TplUpdateType = 0;
  groups[3].Threshhold = 80;
}

// Built on the first call and handed out by reference, so a change by one caller is seen by all
// the others.
TrackingDefaults& CurrentTrackingDefaults() {
  static TrackingDefaults d;
  return d;
}

std::string TrackingIniPath() {
  // Made by construction and appending only: assigning a C string to
  // `base` makes GCC 12 warn falsely (-Wstringop-overflow) about the copy it
  // inlines.
  const char* x = std::getenv("XDG_CONFIG_HOME");
  const char* h = std::getenv("HOME");
  // An empty variable counts as unset. With neither variable the path is relative to the working
  // directory.
  std::string base = x && *x ? std::string(x) : h && *h ? std::string(h) + "/.config" : std::string(".");
  base += "/zentaro/zentaro.ini";
  return base;
}

TrackingDefaults LoadTrackingIni(const std::string& path) {
  IniDocument doc;
  doc.Load(path);
  return ParseTrackingIni(doc.Serialize());
}

TrackingDefaults ParseTrackingIni(std::string_view bytes) {
  TrackingDefaults d;
  const IniDocument doc = IniDocument::Parse(bytes);
  const Reader r{doc};
  // For values without a narrower range. Being long long, -kBig - 1 reaches the lowest int32_t
  // without overflow.
  constexpr long long kBig = 0x7FFFFFFF;
  for (size_t t = 0; t < 4; ++t) {
    const std::string p = kPrefix[t];
    TrackingGroup& g = d.groups[t];
    r.integer(p + "TX", g.TX, 3, 999);
    r.integer(p + "TY", g.TY, 3, 999);
    r.flag(p + "ForceSquare", g.ForceSquare);
    r.integer(p + "TplUpdateFreq", g.TplUpdateFreq, 1, 1000);
    r.integer(p + "TplUpdateType", g.TplUpdateType, 0, 1);
    r.integer(p + "SA", g.SA, 100, 999);
    r.flag(p + "Predict", g.Predict);
    r.flag(p + "DynamicS", g.DynamicS);
    r.integer(p + "Threshhold", g.Threshhold, 1, 100);
    r.flag(p + "graphme", g.graphme);
    r.flag(p + "trackme", g.trackme);
    r.integer(p + "Trackmode", g.Trackmode, -kBig, kBig);
    // Types 1 and 2 are the spot targets, the ones for which SetTrackingDefaults applies these
    // keys.
    if (t == 1 || t == 2) {
      r.integer(p + "ThrType", g.ThrType, -kBig, kBig);
      r.integer(p + "COGType", g.COGType, -kBig, kBig);
      r.integer(p + "ThrPercent", g.ThrPercent, 0, 100);
      r.integer(p + "ThrMin", g.ThrMin, 0, 255);
      r.integer(p + "ThrMax", g.ThrMax, 0, 255);
    }
  }
  r.integer("mcm", d.mcm, 0, 999);
  r.integer("ccDiam", d.ccDiam, 10, 100);
  r.integer("TPSP", d.TPSP, -kBig - 1, kBig);
  r.integer("TPDC", d.TPDC, -kBig - 1, kBig);
  r.flag("autocentre", d.autocentre);
  r.integer("searchhiddenfor", d.searchhiddenfor, -kBig - 1, kBig);
  r.integer("HandsFree", d.HandsFree, -kBig - 1, kBig);
  return d;
}

bool SaveTrackingIni(const TrackingDefaults& d, const std::string& path, std::string* error) {
  IniDocument doc;
  std::error_code ec;
  // The error_code overload does not throw on a file system error; it returns false, and the path
  // then counts as absent.
  if (std::filesystem::exists(path, ec) && !doc.Load(path)) {
    // An unreadable file is not overwritten with only our section.
    if (error) *error = "the file cannot be read";
    return false;
  }
  bool ok = true;
  // Failures collect in `ok`, which is tested before Save, so a refused value leaves the file
  // untouched.
  const auto put = [&](const std::string& k, long long v) { ok &= doc.SetValue(kSection, k, std::to_string(v)); };
  const auto flag = [&](const std::string& k, bool v) { ok &= doc.SetValue(kSection, k, v ? "1" : "0"); };
  for (size_t t = 0; t < 4; ++t) {
    const std::string p = kPrefix[t];
    const TrackingGroup& g = d.groups[t];
    put(p + "TX", g.TX);
    put(p + "TY", g.TY);
    // Settings that belong to no group are written once, during the pass for group 0.
    if (t == 0) {
      put("TPSP", d.TPSP);
      put("TPDC", d.TPDC);
    }
    flag(p + "ForceSquare", g.ForceSquare);
    put(p + "TplUpdateFreq", g.TplUpdateFreq);
    put(p + "TplUpdateType", g.TplUpdateType);
    put(p + "SA", g.SA);
    // These keys are written in lower case, as existing settings files
    // hold them (names compare case-insensitively on reading).
    flag(p + "predict", g.Predict);
    flag(p + "dynamicS", g.DynamicS);
    put(p + "Threshhold", g.Threshhold);
    if (t == 0) {
      put("mcm", d.mcm);
      put("ccDiam", d.ccDiam);
      flag("autocentre", d.autocentre);
      put("searchhiddenfor", d.searchhiddenfor);
      put("HandsFree", d.HandsFree);
    }
    flag(p + "graphme", g.graphme);
    flag(p + "trackme", g.trackme);
    put(p + "trackmode", g.Trackmode);
    if (t == 1 || t == 2) {
      put(p + "ThrType", g.ThrType);
      put(p + "COGType", g.COGType);
      put(p + "ThrPercent", g.ThrPercent);
      put(p + "ThrMin", g.ThrMin);
      put(p + "ThrMax", g.ThrMax);
    }
  }
  if (!ok) {
    if (error) *error = "a value cannot be written";
    return false;
  }
  if (!doc.Save(path)) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

// Works in three steps whose order matters: fallbacks that remain for types of 4 and above, then
// the group's values, then the search sizes and state derived from them.
void SetTrackingDefaults(TTrackingPoint& p, const TrackingDefaults& d) {
  p.ForceSquare = true;
  p.TemplateWidth = p.TemplateHeight = 9;
  p.UpdateFrequency = 0;
  p.UpdateType = 1;
  p.SearchAreaPercent = 180;
  p.PredictiveSearch = p.DynamicSearch = false;
  p.MaxCentreMove = 20;
  p.CorrThreshold = 0.8;
  p.CentringPercent = 80;
  if (p.TargetType < 4) {
    const TrackingGroup& g = d.groups[p.TargetType];
    p.TemplateWidth = g.TX;
    p.TemplateHeight = g.TY;
    p.ForceSquare = g.ForceSquare;
    p.UpdateFrequency = g.TplUpdateFreq;
    p.UpdateType = g.TplUpdateType;
    p.SearchAreaPercent = g.SA;
    p.PredictiveSearch = g.Predict;
    p.DynamicSearch = g.DynamicS;
    p.CorrThreshold = g.Threshhold / 100.0;
    p.GraphMe = g.graphme;
    p.Active = g.trackme;
    if (g.Trackmode >= 0 && g.Trackmode <= 2) p.TrackMode = static_cast<uint8_t>(g.Trackmode);
    p.CentringPercent = d.ccDiam;
    p.MaxCentreMove = d.mcm;
    if (p.TargetType == 1 || p.TargetType == 2) {
      // Parsing lets other numbers through; here they leave the point's own type as it was.
      if (g.ThrType == 0 || g.ThrType == 1) p.ThresholdType = g.ThrType;
      if (g.COGType == 0 || g.COGType == 1) p.CentroidType = g.COGType;
      p.ThresholdPercent = g.ThrPercent;
      p.ThresholdMin = g.ThrMin;
      p.ThresholdMax = g.ThrMax;
    }
  }
  // 9 pixels at 180 percent are 16.2, rounded to 16, which leaves a margin of 7.
  p.SearchWidth = roundInt(p.TemplateWidth * p.SearchAreaPercent / 100.0);
  p.SearchHeight = roundInt(p.TemplateHeight * p.SearchAreaPercent / 100.0);
  p.SearchMarginX = p.SearchWidth - p.TemplateWidth;
  p.SearchMarginY = p.SearchHeight - p.TemplateHeight;
  // Every new point starts automatic, active, shown and selected, whatever its group says.
  p.GraphMe = p.Active = p.ShowMarker = true;
  p.TrackMode = 0;
  p.Busy = false;
  p.MarkerState = 0;
  p.Selected = true;
  p.ShownX = p.ShownY = kNoPosition;
}

// Changes memory alone; SaveTrackingIni writes the file. ccDiam and mcm are common to the groups,
// so the last point saved sets them for all four types. Trackmode is not taken from the point.
void SaveTrackingDefaults(const TTrackingPoint& p, TrackingDefaults& d) {
  if (p.TargetType >= 4) return;
  TrackingGroup& g = d.groups[p.TargetType];
  g.ForceSquare = p.ForceSquare;
  g.TX = p.TemplateWidth;
  g.TY = p.TemplateHeight;
  g.TplUpdateFreq = p.UpdateFrequency;
  g.TplUpdateType = p.UpdateType;
  g.SA = p.SearchAreaPercent;
  g.Predict = p.PredictiveSearch;
  g.DynamicS = p.DynamicSearch;
  // Rounded, not cut: 0.29 * 100 is slightly below 29 in binary and would be stored as 28.
  g.Threshhold = roundInt(p.CorrThreshold * 100);
  g.graphme = p.GraphMe;
  g.trackme = p.Active;
  d.ccDiam = p.CentringPercent;
  d.mcm = p.MaxCentreMove;
  if (p.TargetType == 1 || p.TargetType == 2) {
    g.ThrType = p.ThresholdType != 0 ? 1 : 0;
    g.COGType = p.CentroidType != 0 ? 1 : 0;
    g.ThrPercent = p.ThresholdPercent;
    g.ThrMin = p.ThresholdMin;
    g.ThrMax = p.ThresholdMax;
  }
}

// Picks the nearer power of two from 1 to 32, the lower one on a tie: 3 gives 2 and 3.5 gives 4.
// Zero and negative values give 1, since the first pair tried is 1 and 2.
int NearestZoom(double x) {
  if (!(x <= 32.0)) return 32;  // NaN too
  for (int i = 1; i <= 5; ++i) {
    const double hi = 1 << i, lo = 1 << (i - 1);
    if (hi >= x) return std::abs(hi - x) >= std::abs(lo - x) ? static_cast<int>(lo) : static_cast<int>(hi);
  }
  return 32;
}

}  // namespace zen::tracking
