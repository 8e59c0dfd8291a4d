/*
 * Holds the channels of one graph and derives from them what the window shows: axis groups, plot
 * points, legend readouts and the rows of the value list. Legend[k] describes Channels[k], so a
 * change in the channels' order or number must be followed by RebuildLegend, which also drops the
 * selection. Filtering, inverting and copying act on the channels selected in the legend, while
 * sample positions come from the header's start and interval. Operations that can fail return a
 * message, or nullopt on success.
 */
#include "zen/channels/graph_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zen/base/numerics.h"
#include "zen/channels/iso_keys.h"

namespace zen {

// 0xC0C0C0 stands at both index 7 and index 12, so a channel using one entry makes AddChannel's
// search pass over the other as well.
const std::array<uint32_t, 16> kGraphPalette = {
    0x0000FF, 0xFF0000, 0x008000, 0x00FF00, 0xFFFF00, 0x808080, 0xFF00FF, 0xC0C0C0,
    0x000080, 0x008080, 0x800000, 0x800080, 0xC0C0C0, 0x808000, 0x00FFFF, 0xFFFFFF,
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Checked against the header's count before AddChannel allocates two float arrays of that length,
// which at this limit take 800 MB.
constexpr int32_t kMaxChannelSamples = 100'000'000;

// NaN fails the comparison with 0, so the finite test is there for infinity.
bool UsableInterval(double dt) { return dt > 0 && std::isfinite(dt); }

std::string ClassSuffix(int cfcClass) { return ": CFC" + std::to_string(cfcClass); }

// 0 means no known class: QuickVelDisp then neither filters nor writes a letter into the channel
// code.
char ClassLetter(int cfcClass) {
  switch (cfcClass) {
    case 60: return 'D';
    case 180: return 'C';
    case 600: return 'B';
    case 1000: return 'A';
    default: return 0;
  }
}

}  // namespace

// pos counts from 1 and must be at least 1, since pos - 1 becomes unsigned. The code is padded
// with spaces to 16 characters or more, so writing "VE" at 13 into a 6-character code fills
// positions 7 to 12 with spaces, puts VE at 13 and 14, and leaves 15 and 16 blank.
std::string SetCodeChars(std::string code, int pos, const std::string& chars) {
  const std::size_t need = static_cast<std::size_t>(pos - 1) + chars.size();
  if (code.size() < std::max<std::size_t>(16, need)) code.resize(std::max<std::size_t>(16, need), ' ');
  code.replace(static_cast<std::size_t>(pos - 1), chars.size(), chars);
  return code;
}

// Inverse of QVDClassFromSetting for the four listed classes: 180 gives 2, and 2 gives 180 again.
// Anything else becomes 0 in both directions.
int QVDSettingFromClass(int c) {
  switch (c) {
    case 60: return 1;
    case 180: return 2;
    case 600: return 3;
    case 1000: return 4;
    default: return 0;
  }
}

int QVDClassFromSetting(int s) {
  static const int kClasses[] = {0, 60, 180, 600, 1000};
  return (s >= 0 && s <= 4) ? kClasses[s] : 0;
}

GraphModel::GraphModel() = default;

std::string GraphModel::Fixed(double v, int precision, int digits) { return formatFixed(v, precision, digits); }

// Takes ownership even on refusal: a channel that is turned down is destroyed with the argument.
std::optional<std::string> GraphModel::AddChannel(std::unique_ptr<TABChannel> c) {
  if (!c) return std::string("No channel");
  const int32_t count = c->Header.sampleCount();
  if (count < 0 || count > kMaxChannelSamples) return std::string("Channel too large");
  Channels.push_back(std::move(c));
  // The reference survives the sort below, because sorting moves the pointers and not the channels
  // they own.
  TABChannel& added = *Channels.back();
  // The colour search starts at the new channel's own position and walks up to the first unused
  // entry. It does not go back to lower entries: if everything from there to 15 is taken, i
  // reaches 16 and wraps to entry 0, used or not. The 17th channel starts at 16 and gets entry 0
  // directly.
  int i = static_cast<int>(Channels.size()) - 1;
  auto inUse = [&](uint32_t colour) {
    for (std::size_t k = 0; k + 1 < Channels.size(); ++k)
      if (Channels[k]->Colour == colour) return true;
    return false;
  };
  while (i <= 15 && inUse(kGraphPalette[static_cast<std::size_t>(i)])) ++i;
  while (i > 15) i -= 16;
  added.Colour = kGraphPalette[static_cast<std::size_t>(i)];
  if (Channels.size() > 1) SortChannels();
  if (Channels.size() == 1) Caption = added.Header.name();
  MaxPoints = std::max(MaxPoints, count);
  // A channel that arrives without samples gets zeros up to the header's count, so that its stored
  // size agrees with the header.
  if (added.XValues.empty()) {
    added.XValues.assign(static_cast<std::size_t>(count), 0.0f);
    added.YValues.assign(static_cast<std::size_t>(count), 0.0f);
  }
  UpdateTitles();
  RebuildLegend();
  return std::nullopt;
}

// Sorting by unit first puts channels of one unit next to each other, which AxisGroups relies on
// as it looks only at neighbours. Being stable, the sort keeps channels with equal unit and name
// in the order they were added.
void GraphModel::SortChannels() {
  std::stable_sort(Channels.begin(), Channels.end(), [](const auto& a, const auto& b) {
    const std::string ua = UpperAscii(a->Header.unit()), ub = UpperAscii(b->Header.unit());
    if (ua != ub) return ua < ub;
    return a->Header.name() < b->Header.name();
  });
}

void GraphModel::UpdateTitles() {
  if (Channels.size() == 1) {
    MainTitle = Caption = Channels[0]->Header.name();
  } else if (!Channels.empty()) {
    MainTitle = Caption = "Zentaro Graph";
  }
}

void GraphModel::RemoveChannel(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Channels.size()) return;
  Channels.erase(Channels.begin() + index);
  MainTitle = Caption = Channels.size() == 1 ? Channels[0]->Header.name() : std::string("Zentaro Graph");
  RebuildLegend();
}

// Selection and cursor series are indices into the channel list, so they are reset here rather
// than left pointing at a different channel.
void GraphModel::RebuildLegend() {
  Legend.clear();
  SelectedCount = 0;
  CursorSeries = 0;
  for (const auto& c : Channels) {
    LegendEntry e;
    e.yUnit = c->Header.unit();
    e.xUnit = c->Header.xUnit();
    e.timeOfFirst = static_cast<float>(c->Header.timeOfFirst());
    e.interval = static_cast<float>(c->Header.sampleInterval());
    e.inverted = c->Inverted != 0;
    e.yReadout = " Y:0.0" + e.yUnit;
    e.xReadout = "X:0.0" + e.xUnit;
    Legend.push_back(std::move(e));
  }
  // CrossPlot writes its own axis labels, which must survive a rebuild. Otherwise the last channel
  // in the list decides both labels.
  if (!CrossPlotted) {
    for (const auto& c : Channels) {
      XAxisLabel = c->Header.xUnit();
      YAxisLabel = c->Header.unit();
    }
  }
}

// All or nothing: a single channel without usable doubles puts the whole plot on floats.
bool GraphModel::UseDoubles() const {
  if (Channels.empty()) return false;
  for (const auto& c : Channels)
    if (c->Header.dataKind() != TABChannel::kDoubleDataKind || !c->hasUsableDoubles()) return false;
  return true;
}

// Each change of unit alternates between the right axis of the current group and the left axis of
// a new one. Series with units g, g, m, mm give a first group with 0 and 1 on the left and 2 on
// the right, then a second group with 3 on the left.
std::vector<AxisGroup> GraphModel::AxisGroups() const {
  std::vector<AxisGroup> groups;
  if (Channels.empty()) return groups;
  std::string current = Channels[0]->Header.unit();
  groups.push_back({current, {0}, std::nullopt, {}});
  bool currentOnRight = false;
  int changes = 0;
  for (std::size_t k = 1; k < Channels.size(); ++k) {
    const std::string unit = Channels[k]->Header.unit();
    const int s = static_cast<int>(k);
    if (unit == current) {
      (currentOnRight ? groups.back().rightSeries : groups.back().leftSeries).push_back(s);
      continue;
    }
    ++changes;
    current = unit;
    if (changes % 2 == 1) {
      groups.back().rightUnit = unit;
      groups.back().rightSeries.push_back(s);
      currentOnRight = true;
    } else {
      groups.push_back({unit, {s}, std::nullopt, {}});
      currentOnRight = false;
    }
  }
  return groups;
}

// The header's count can only shorten a series, never extend it past the stored samples; a
// negative count gives 0.
std::size_t GraphModel::SeriesSize(int k) const {
  if (k < 0 || static_cast<std::size_t>(k) >= Channels.size()) return 0;
  const TABChannel& c = *Channels[static_cast<std::size_t>(k)];
  const int32_t count = c.Header.sampleCount();
  return std::min(c.size(), count > 0 ? static_cast<std::size_t>(count) : std::size_t{0});
}

PlotSeries GraphModel::Series(int k) const {
  PlotSeries s;
  if (k < 0 || static_cast<std::size_t>(k) >= Channels.size()) return s;
  const TABChannel& c = *Channels[static_cast<std::size_t>(k)];
  s.colour = c.Colour;
  s.label = c.Header.name();
  const std::size_t n = SeriesSize(k);
  s.x.resize(n);
  s.y.resize(n);
  // The arrays are sized beforehand and written by index, so ForEachPoint must stay below
  // SeriesSize(k).
  ForEachPoint(k, [&](std::size_t i, double x, double y) {
    s.x[i] = x;
    s.y[i] = y;
  });
  return s;
}

// Rounds to the nearest sample, unlike the readouts in SyncToTime, which truncate. Without a
// usable interval the cursor rests on sample 0.
std::optional<long long> GraphModel::CursorPoint(double t) const {
  if (CursorSeries < 0 || static_cast<std::size_t>(CursorSeries) >= Channels.size()) return std::nullopt;
  const TABChannel& c = *Channels[static_cast<std::size_t>(CursorSeries)];
  if (c.size() == 0) return std::nullopt;
  const double dt = c.Header.sampleInterval();
  long long q = 0;
  if (UsableInterval(dt)) {
    auto n = NearestIndex(t, c.Header.timeOfFirst(), dt);
    if (!n) return std::nullopt;
    q = *n;
  }
  if (q < 0 || static_cast<std::size_t>(q) >= c.size()) return std::nullopt;
  return q;
}

// Refreshes every legend readout for time t and returns the list row to highlight, or nullopt when
// the cursor series has no sample there.
std::optional<long long> GraphModel::SyncToTime(double t, int listedChannel) {
  // The selection stays as the legend borders show it: clearing it on every
  // clock tick would leave drops and filters during playback acting on none
  // of the channels that look selected.
  std::optional<long long> row;
  if (auto q = CursorPoint(t); q && !Channels.empty()) {
    const int32_t st = Channels.back()->Header.sampleStep();
    const long long step = st > 0 ? st : 1;
    const long long rows = ListRowCount(listedChannel);
    // Rows count from 1. With step 10, sample 25 falls in row 3. A channel of 105 samples has 10
    // full rows, so sample 104 would give 11 and is held at 10.
    row = std::min(*q / step + 1, std::max<long long>(rows, 1));
  }
  const bool timeGrid = !Channels.empty() && Channels.back()->Header.timeGrid() != 0;
  for (std::size_t k = 0; k < Legend.size() && k < Channels.size(); ++k) {
    LegendEntry& e = Legend[k];
    const TABChannel& c = *Channels[k];
    // NaN stands for "no sample at this time" and is turned into NULL below.
    double y = kNaN, x = kNaN;
    // The header's own interval and start, not the legend's 32-bit copies:
    // one interval before the first sample must land on -1, not on -0.99.
    const double dt = c.Header.sampleInterval(), t0 = c.Header.timeOfFirst();
    double kk = 0;
    // Truncation picks the sample at or before t. Half an interval before the start gives -0.5,
    // which becomes 0 and still reads the first sample; a whole interval before gives -1 and reads
    // NULL. With an unusable interval kk stays 0.
    if (UsableInterval(dt) && std::isfinite(t0)) kk = std::trunc((t - t0) / dt);
    if (std::isfinite(kk) && kk > -1 && kk < static_cast<double>(c.size())) {
      const auto i = static_cast<std::size_t>(kk);
      const bool dbl = UseDoubles();
      y = PlotY(c, i, dbl);
      x = PlotX(c, i, dbl, c.Header.xIsTime() != 0);
      if (std::fabs(y) < 1e-7) y = 0;
    }
    e.yReadout = std::isnan(y) ? "Y:NULL" : "Y:" + Fixed(y, 7, Decimals) + " " + e.yUnit;
    if (std::isnan(x))
      e.xReadout = "X:NULL";
    else
      e.xReadout = "X:" + Fixed(x, 7, Decimals + 1) + (timeGrid ? " " + e.xUnit : std::string());
  }
  return row;
}

// Turns a sample index back into a time, the reverse of CursorPoint. Only the series is checked,
// not the point.
double GraphModel::HotSpotTime(int series, long long point) const {
  if (series < 0 || static_cast<std::size_t>(series) >= Channels.size()) return 0;
  const TISOChannelHeader& h = Channels[static_cast<std::size_t>(series)]->Header;
  return static_cast<double>(point) * h.sampleInterval() + h.timeOfFirst();
}

// An index out of range falls back to channel 0, which need not exist: callers test for an empty
// graph first.
int GraphModel::ListChannel(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Channels.size()) return 0;
  return index;
}

// An incomplete last step is not listed: 105 samples at step 10 give 10 rows.
long long GraphModel::ListRowCount(int index) const {
  if (Channels.empty()) return 0;
  const TABChannel& c = *Channels[static_cast<std::size_t>(ListChannel(index))];
  const int32_t st = c.Header.sampleStep();
  return static_cast<long long>(c.size()) / (st > 0 ? st : 1);
}

std::array<std::string, 3> GraphModel::ListHeader(int index) const {
  if (Channels.empty()) return {"Time", "", ""};
  const TABChannel& c = *Channels[static_cast<std::size_t>(ListChannel(index))];
  return {"Time", c.Header.xUnit(), c.Header.unit()};
}

ListRow GraphModel::ListRowAt(int index, long long row) const {
  ListRow r;
  if (Channels.empty() || row < 1 || row > ListRowCount(index)) return r;
  const TABChannel& c = *Channels[static_cast<std::size_t>(ListChannel(index))];
  const int32_t st = c.Header.sampleStep();
  // Row 3 at step 10 shows sample 20. The row check above keeps i inside the channel.
  const auto i = static_cast<std::size_t>((row - 1) * (st > 0 ? st : 1));
  // Decided for this channel alone, so the list can show doubles while UseDoubles keeps the plot
  // on floats.
  const bool dbl = c.Header.dataKind() == TABChannel::kDoubleDataKind && c.hasUsableDoubles();
  auto fmt = [&](double v) -> std::string {
    if (v == kGraphNull) return "NULL";
    if (std::fabs(v) < 1e-7) return "0";
    return dbl ? Fixed(v, 15, 10) : Fixed(v, 7, 7);
  };
  const double t = static_cast<double>(i) * c.Header.sampleInterval() + c.Header.timeOfFirst();
  const double x = dbl ? (*c.XDoubles)[i] : double(c.XValues[i]);
  double y = dbl ? (*c.YDoubles)[i] : double(c.YValues[i]);
  // Inversion is applied on reading, as the stored samples keep their sign. A value of exactly
  // -1.0 is passed through unchanged.
  if (c.Inverted && y != -1.0) y = 0.0 - y;
  r.time = fmt(t);
  r.x = fmt(x);
  r.y = fmt(y);
  return r;
}

// The left button makes the selection exclusive, any other press toggles one entry. The old state
// is read before the clearing, so a left press on a selected entry leaves nothing selected.
void GraphModel::PressLegend(int k, bool leftButton) {
  if (k < 0 || static_cast<std::size_t>(k) >= Legend.size()) return;
  // The panel border is the selection.
  const bool was = Legend[static_cast<std::size_t>(k)].selected;
  if (leftButton)
    for (auto& e : Legend) e.selected = false;
  Legend[static_cast<std::size_t>(k)].selected = !was;
  CursorSeries = k;
  SelectedCount = 0;
  for (const auto& e : Legend) SelectedCount += e.selected ? 1 : 0;
}

std::vector<int> GraphModel::Selected() const {
  std::vector<int> s;
  for (std::size_t k = 0; k < Legend.size(); ++k)
    if (Legend[k].selected) s.push_back(static_cast<int>(k));
  return s;
}

// A lone channel is filtered whether selected or not; with several, an empty selection changes no
// channel and still returns success. The loop stops at the first failure, and targets handled
// before it stay filtered and renamed.
std::optional<std::string> GraphModel::FilterButton(int cfcClass) {
  std::vector<int> targets;
  if (Channels.size() == 1)
    targets.push_back(0);
  else
    targets = Selected();
  for (int k : targets) {
    TABChannel& c = *Channels[static_cast<std::size_t>(k)];
    MathsResult r = FilterChannel(c, 0, static_cast<float>(cfcClass));
    if (!r.ok) return r.message;
    // A lone cross-plotted channel keeps its name, as the axis labels take the suffix below.
    if (!CrossPlotted || Channels.size() > 1) c.Header.setName(c.Header.name() + ClassSuffix(cfcClass));
  }
  if (Channels.size() == 1 && !CrossPlotted) MainTitle = Caption = Channels[0]->Header.name();
  if (CrossPlotted) {
    XAxisLabel += ClassSuffix(cfcClass);
    YAxisLabel += ClassSuffix(cfcClass);
  }
  return std::nullopt;
}

// Flips a flag and leaves the samples alone, so a second press restores the display exactly. The
// legend holds its own copy of the flag, which is updated along with it.
void GraphModel::Invert() {
  std::vector<int> targets;
  if (Channels.size() == 1)
    targets.push_back(0);
  else
    targets = Selected();
  for (int k : targets) {
    TABChannel& c = *Channels[static_cast<std::size_t>(k)];
    c.Inverted = c.Inverted ? 0 : 1;
    if (static_cast<std::size_t>(k) < Legend.size()) Legend[static_cast<std::size_t>(k)].inverted = c.Inverted;
  }
}

// A factor that cannot be parsed counts as 1, so a unit can be changed alone. Floats and doubles
// are both scaled, since either may be the one displayed.
void GraphModel::Scale(int k, const std::string& xUnit, const std::string& yUnit, const std::string& xFactor,
                       const std::string& yFactor) {
  if (k < 0 || static_cast<std::size_t>(k) >= Channels.size()) return;
  TABChannel& c = *Channels[static_cast<std::size_t>(k)];
  const double fx = ParseIsoNumber(xFactor).value_or(1.0);
  const double fy = ParseIsoNumber(yFactor).value_or(1.0);
  c.Header.setXUnit(xUnit);
  c.Header.setUnit(yUnit);
  for (float& v : c.XValues) v = static_cast<float>(v * fx);
  for (float& v : c.YValues) v = static_cast<float>(v * fy);
  if (c.XDoubles)
    for (double& v : *c.XDoubles) v *= fx;
  if (c.YDoubles)
    for (double& v : *c.YDoubles) v *= fy;
}

void GraphModel::Rename(const std::string& title, const std::vector<std::string>& names) {
  MainTitle = Caption = title;
  // If the title equals the lone channel's old name, it follows the new name: title "A" with "A"
  // renamed to "B" becomes "B". This has to come before the loop, which overwrites the old name.
  if (Channels.size() == 1 && !names.empty() && Channels[0]->Header.name() == title) MainTitle = Caption = names[0];
  for (std::size_t k = 0; k < Channels.size() && k < names.size(); ++k) Channels[k]->Header.setName(names[k]);
}

// Replaces the receiver's x values with the sender's y values at the same times; the receiver's y
// values stay. The intervals are compared as floats, so differences too small for a float do not
// block the plot.
std::optional<std::string> GraphModel::CrossPlot(const GraphModel& sender) {
  if (Channels.size() != 1) return std::string("Cross plotting requires only one channel on the recieving graph");
  if (sender.Channels.size() != 1) return std::string("Cross plotting requires only one channel on the Sending graph");
  TABChannel& r = *Channels[0];
  const TABChannel& s = *sender.Channels[0];
  const float dtR = static_cast<float>(r.Header.sampleInterval());
  const float dtS = static_cast<float>(s.Header.sampleInterval());
  if (dtR != dtS) return std::string("Cross plotting requires both channels to have the same Sampling Interval (TBC)");
  if (s.size() == 0) return std::string("Cross plotting requires only one channel on the Sending graph");
  const double t0 = r.Header.timeOfFirst(), dt = r.Header.sampleInterval();
  const double t0S = s.Header.timeOfFirst(), dtSd = s.Header.sampleInterval();
  r.Header.setXUnit(s.Header.unit());
  const long long last = static_cast<long long>(s.size()) - 1;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double t = static_cast<double>(i) * dt + t0;
    long long j = 0;
    if (UsableInterval(dtSd))
      if (auto n = NearestIndex(t, t0S, dtSd)) j = *n;
    // Times outside the sender's range take its first or last value. If both intervals are 0.5,
    // the receiver starts at 0 and the sender at 1, sample 4 (t = 2) reads sender sample 2, and
    // sample 0 gives -2 and reads sender sample 0.
    j = std::clamp<long long>(j, 0, last);
    r.XValues[i] = s.YValues[static_cast<std::size_t>(j)];
  }
  // Only the float x values were replaced. Doubles left in place would still have matching lengths
  // and would bring back the old x values.
  r.XDoubles.reset();
  r.YDoubles.reset();
  Caption = "User Cross Plotted";
  CrossPlotted = true;
  r.Header.setXIsTime(0);
  YAxisLabel = r.Header.name() + " " + r.Header.unit();
  XAxisLabel = s.Header.name() + " " + s.Header.unit();
  return std::nullopt;
}

// Works from the selection even when there is one channel, unlike FilterButton and Invert. The
// caller owns the copies, which carry floats only.
std::vector<std::unique_ptr<TABChannel>> GraphModel::CopiesOfSelected() const {
  std::vector<std::unique_ptr<TABChannel>> out;
  for (int k : Selected()) out.push_back(std::make_unique<TABChannel>(TABChannel::CreateCopy(*Channels[static_cast<std::size_t>(k)])));
  return out;
}

std::string GraphModel::QuickVDNotice() const {
  if (Channels.empty()) return {};
  const TABChannel& c = *Channels[0];
  std::string s;
  if (UpperAscii(c.Header.unit()) != "G") s += "WARNING : Channel Might not be Acceleration\n\r";
  const std::string code = c.Header.channelCode();
  // The filter class is the 16th character, index 15, so shorter codes say nothing about
  // filtering.
  if (code.size() >= 16) {
    switch (code[15]) {
      case 'A': case 'E': s += "Channel is Filtered at CFC 1000"; break;
      case 'B': case 'F': s += "Channel is Filtered at CFC 600"; break;
      case 'C': case 'G': s += "Channel is Filtered at CFC 180"; break;
      case 'D': case 'H': s += "Channel is Filtered at CFC 60"; break;
      default: break;
    }
  }
  return s;
}

// Integrates the acceleration to velocity and that to displacement. Filtering and scaling happen
// on a copy, so the graph's own channel is unchanged, and vel and disp are assigned only once the
// filter has succeeded.
std::optional<std::string> GraphModel::QuickVelDisp(const QuickVDChoice& choice, std::unique_ptr<TABChannel>& vel,
                                                    std::unique_ptr<TABChannel>& disp) const {
  if (Channels.size() != 1) return std::string("Quick Vel / Disp needs exactly one channel");
  TABChannel acc = TABChannel::CreateCopy(*Channels[0]);
  const char letter = ClassLetter(choice.cfcClass);
  if (letter) {
    MathsResult r = FilterChannel(acc, 0, static_cast<float>(choice.cfcClass));
    if (!r.ok) return r.message;
  }
  // From g to m/s², whatever unit the header names; QuickVDNotice is where a different unit is
  // pointed out.
  for (float& v : acc.YValues) v = static_cast<float>(v * 9.81);
  const std::size_t n = acc.size();
  // The copy supplies the header, and its samples are replaced by n zeros so that Integrate has
  // full-length arrays to fill. The code gets the new dimension at positions 13 and 14 and, if
  // filtered, the class letter at 16.
  auto integrate = [&](const TABChannel& from, float c0, const std::string& name, const char* unit,
                       const char* dim) {
    auto out = std::make_unique<TABChannel>(TABChannel::CreateCopy(from));
    out->XValues.assign(n, 0.0f);
    out->YValues.assign(n, 0.0f);
    Integrate(from.XValues, from.YValues, out->XValues, c0, out->YValues);
    out->Header.setName(name);
    out->Header.setUnit(unit);
    std::string code = SetCodeChars(out->Header.channelCode(), 13, dim);
    if (letter) code = SetCodeChars(code, 16, std::string(1, letter));
    out->Header.setChannelCode(code);
    return out;
  };
  vel = integrate(acc, choice.initialVelocity, Channels[0]->Header.name() + " -> Vel", "m/s", "VE");
  // Needs the finished velocity as its input, so the order of these two calls matters.
  // Displacement starts from 0, and its name builds on the velocity's: "A -> Vel -> Disp".
  disp = integrate(*vel, 0.0f, vel->Header.name() + " -> Disp", "m", "DS");
  return std::nullopt;
}

}  // namespace zen
