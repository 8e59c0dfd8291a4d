// Everything a graph window decides without a widget: the channel list and
// its order, colours, axis groups, readouts, list-view texts, cursor index,
// filtering, inversion, scaling, renaming, cross plots and quick
// velocity/displacement. The Qt window draws what this model says.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zen/channels/channel.h"
#include "zen/channels/maths.h"

namespace zen {

// 16-entry palette in COLORREF order (red in the low byte).
extern const std::array<uint32_t, 16> kGraphPalette;
inline constexpr double kGraphNull = -10000000.0;

struct LegendEntry {
  std::string yUnit;
  float timeOfFirst = 0;
  float interval = 0;
  std::string xUnit;
  bool selected = false;
  bool inverted = false;
  std::string yReadout = " Y:0.0";
  std::string xReadout = "X:0.0";
};

struct AxisGroup {
  std::string leftUnit;
  std::vector<int> leftSeries;
  std::optional<std::string> rightUnit;
  std::vector<int> rightSeries;
};

// What the plot draws for one channel: NaN marks a gap.
struct PlotSeries {
  std::vector<double> x, y;
  uint32_t colour = 0;
  std::string label;
};

// One row of the list view.
struct ListRow {
  std::string time, x, y;
};

struct QuickVDChoice {
  int cfcClass = 0;  // 0: no filter; else 60, 180, 600 or 1000
  float initialVelocity = 0;
};

class GraphModel {
 public:
  GraphModel();

  std::vector<std::unique_ptr<TABChannel>> Channels;
  std::vector<LegendEntry> Legend;
  int SelectedCount = 0;
  int32_t MaxPoints = -1;
  int Decimals = 2;
  bool ZoomEnabled = false;
  bool CrossPlotted = false;
  std::string Caption = "DadOdeDizad";
  std::string MainTitle;
  std::string XAxisLabel, YAxisLabel;
  int CursorSeries = 0;

  // Takes the channel; refuses (returns the message) a SampleCount below 0 or
  // above 100 million.
  std::optional<std::string> AddChannel(std::unique_ptr<TABChannel> c);
  void RemoveChannel(int index);
  // Rebuilds the legend entries (marks cleared) and the axis labels; the
  // window calls it from Redraw.
  void RebuildLegend();

  bool UseDoubles() const;
  std::vector<AxisGroup> AxisGroups() const;
  PlotSeries Series(int k) const;
  // Number of plotted points of series k, and each of them as f(i, x, y)
  // with NaN for gaps, without an intermediate copy.
  std::size_t SeriesSize(int k) const;
  template <class F>
  void ForEachPoint(int k, F&& f) const {
    const std::size_t n = SeriesSize(k);
    if (n == 0) return;
    const TABChannel& c = *Channels[static_cast<std::size_t>(k)];
    const bool dbl = UseDoubles();
    const bool xIsTime = c.Header.xIsTime() != 0;
    for (std::size_t i = 0; i < n; ++i) f(i, PlotX(c, i, dbl, xIsTime), PlotY(c, i, dbl));
  }
  bool QuickVelDispEnabled() const { return Channels.size() == 1; }

  // The cursor sample for time t on the cursor series, when inside it.
  std::optional<long long> CursorPoint(double t) const;
  // Moves the readouts to time t; returns the list
  // row (1-based) to select when the cursor point exists.
  std::optional<long long> SyncToTime(double t, int listedChannel);
  // The master time of a clicked data point.
  double HotSpotTime(int series, long long point) const;

  // List view of channel `index` (beyond the list: channel 0).
  int ListChannel(int index) const;
  long long ListRowCount(int index) const;
  ListRow ListRowAt(int index, long long row) const;  // row from 1
  std::array<std::string, 3> ListHeader(int index) const;

  // Legend selection: a press on entry k; exclusive with the left button.
  void PressLegend(int k, bool leftButton);
  std::vector<int> Selected() const;

  // Toolbar actions. Each returns an error text for a message box, if any.
  std::optional<std::string> FilterButton(int cfcClass);
  void Invert();
  // Units and factors for one channel ("Edit Axis Data For ").
  void Scale(int k, const std::string& xUnit, const std::string& yUnit, const std::string& xFactor,
             const std::string& yFactor);
  // "Edit Legend": the title and one name per channel.
  void Rename(const std::string& title, const std::vector<std::string>& names);

  // Right-button drop of `sender` onto this window.
  std::optional<std::string> CrossPlot(const GraphModel& sender);
  // Copies of the sender's selected channels, for a plain drop.
  std::vector<std::unique_ptr<TABChannel>> CopiesOfSelected() const;

  // The notice above the Quick VD dialog's buttons.
  std::string QuickVDNotice() const;
  // The velocity and displacement channels of the only channel.
  std::optional<std::string> QuickVelDisp(const QuickVDChoice& choice, std::unique_ptr<TABChannel>& vel,
                                          std::unique_ptr<TABChannel>& disp) const;

  // Readout and "Set Axis" number texts.
  static std::string Fixed(double v, int precision, int digits);

 private:
  void SortChannels();
  void UpdateTitles();

 public:
  double PlotY(const TABChannel& c, std::size_t i, bool dbl) const;
  double PlotX(const TABChannel& c, std::size_t i, bool dbl, bool xIsTime) const;
};

// Quick VD filter setting: 1 CFC 60, 2 CFC 180, 3 CFC 600, 4 CFC 1000, 0 none.
int QVDSettingFromClass(int cfcClass);
int QVDClassFromSetting(int setting);

// Sets characters `pos` (1-based) of a channel code, padding it to 16.
std::string SetCodeChars(std::string code, int pos, const std::string& chars);

// Per point, so kept where ForEachPoint's loops can inline them.
inline double GraphModel::PlotY(const TABChannel& c, std::size_t i, bool dbl) const {
  const double v = dbl ? (*c.YDoubles)[i] : double(c.YValues[i]);
  const bool missing = dbl ? (v == -1.0) : (c.YValues[i] == TABChannel::kMissing);
  if (missing || v == kGraphNull || std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
  return c.Inverted ? 0.0 - v : v;
}

inline double GraphModel::PlotX(const TABChannel& c, std::size_t i, bool dbl, bool xIsTime) const {
  const double v = dbl ? (*c.XDoubles)[i] : double(c.XValues[i]);
  // -1.0 marks a missing value only where X holds values, not times.
  if (v == kGraphNull || std::isnan(v) || (v == -1.0 && !xIsTime)) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

}  // namespace zen
