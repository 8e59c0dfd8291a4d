/*
 * Feeds GraphModel with small channels built in memory and checks what it hands back: channel
 * order, axis groups, colours, readouts, list rows, captions and computed curves. Channels are
 * moved in through AddChannel, which sorts them, so later indices refer to sorted positions and
 * not to the order of adding. AddChannel, FilterButton, CrossPlot and QuickVelDisp return an
 * optional error text, so an empty result means success and ASSERT_FALSE is the check that they
 * worked. The last test leaves the graph and drives MakeDiademChannel and WidenRange through a
 * fake reader that makes up its data without touching the disk.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zen/channels/graph_model.h"
#include "zen/channels/openers.h"

using namespace zen;

namespace {

// Builds an evenly spaced channel with one constant y value, and fills the header to match because
// the model works from header fields as well as from the arrays. With n = 0 both arrays stay
// empty, which lets a test set a sample count that disagrees with them.
std::unique_ptr<TABChannel> Chan(const std::string& name, const std::string& unit, std::size_t n = 10,
                                 double dt = 0.001, double t0 = 0.0, float value = 1.0f) {
  std::vector<float> x(n), y(n, value);
  // Each time is computed from its index in long double and rounded once, so no error builds up
  // along the channel as it would with repeated adding of dt.
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(t0 + static_cast<long double>(i) * dt);
  auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(x, y));
  c->Header.setName(name);
  c->Header.setUnit(unit);
  c->Header.setXUnit("s");
  c->Header.setSampleInterval(dt);
  c->Header.setTimeOfFirst(t0);
  c->Header.setSampleCount(static_cast<int32_t>(n));
  c->Header.setTimeGrid(1);
  c->Header.setXIsTime(-1);
  return c;
}

// Lists the units in the model's current channel order, so one comparison checks the whole sort.
std::vector<std::string> Units(const GraphModel& g) {
  std::vector<std::string> u;
  for (const auto& c : g.Channels) u.push_back(c->Header.unit());
  return u;
}

}  // namespace

// Sorting ignores case in the unit while axis grouping does not. Were the sort case-sensitive, G
// would come before g; were the grouping not, both would share an axis.
TEST(GraphModel, UnitsSortTogetherButGroupExactly) {
  GraphModel g;
  EXPECT_EQ(g.Caption, "DadOdeDizad");
  for (auto [name, unit] : {std::pair{"e", "mm"}, {"a", "m/s"}, {"b", "g"}, {"c", "G"}, {"d", "m/s"}})
    ASSERT_FALSE(g.AddChannel(Chan(name, unit)));
  EXPECT_EQ(Units(g), (std::vector<std::string>{"g", "G", "m/s", "m/s", "mm"}));  // ties by name: b < c
  // Each group holds up to two units, one per side, filled in sorted order: four distinct units
  // give two groups. The series numbers are positions in the sorted Channels, so both m/s
  // channels, a and d, appear as 2 and 3 on one axis.
  auto groups = g.AxisGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].leftUnit, "g");
  EXPECT_EQ(groups[0].leftSeries, std::vector<int>{0});
  EXPECT_EQ(groups[0].rightUnit, "G");
  EXPECT_EQ(groups[0].rightSeries, std::vector<int>{1});
  EXPECT_EQ(groups[1].leftUnit, "m/s");
  EXPECT_EQ(groups[1].leftSeries, (std::vector<int>{2, 3}));
  EXPECT_EQ(groups[1].rightUnit, "mm");
  EXPECT_EQ(groups[1].rightSeries, std::vector<int>{4});
  // Several channels give the general caption; a graph of one channel carries that channel's name,
  // as the filter and rename tests show.
  EXPECT_EQ(g.Caption, "Zentaro Graph");
  EXPECT_EQ(g.MainTitle, "Zentaro Graph");
  EXPECT_FALSE(g.QuickVelDispEnabled());
}

TEST(GraphModel, PaletteTakesTheFirstFreeColourAndTheSeventeenthIsRed) {
  GraphModel g;
  // Appended, not "c" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
  for (int k = 0; k < 16; ++k) ASSERT_FALSE(g.AddChannel(Chan(std::string("c").append(std::to_string(100 + k)), "g")));
  std::vector<uint32_t> colours;
  for (const auto& c : g.Channels) colours.push_back(c->Colour);
  // Silver sits at entries 7 and 12, so from the 13th channel on each takes
  // the next entry, and the 16th wraps round to red.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(colours[static_cast<std::size_t>(k)], kGraphPalette[static_cast<std::size_t>(k)]);
  EXPECT_EQ(colours[12], kGraphPalette[13]);
  EXPECT_EQ(colours[13], kGraphPalette[14]);
  EXPECT_EQ(colours[14], kGraphPalette[15]);
  EXPECT_EQ(colours[15], kGraphPalette[0]);
  // Every palette colour is in use by now, so the search finds nothing free and falls back to red.
  // The name c999 sorts last, which is why back() is the new channel.
  ASSERT_FALSE(g.AddChannel(Chan("c999", "g")));
  EXPECT_EQ(g.Channels.back()->Colour, 0x0000FFu);  // red again

  // Channel k takes the first free colour from entry k - 1: with blue taken by
  // the first channel, the second skips to green.
  GraphModel h;
  auto first = Chan("a", "g");
  h.AddChannel(std::move(first));
  // Recolouring by hand leaves entry 0 free and entry 1 taken. The second channel still does not
  // get entry 0, because its search begins at entry 1.
  h.Channels[0]->Colour = kGraphPalette[1];
  h.AddChannel(Chan("b", "g"));
  EXPECT_EQ(h.Channels[1]->Colour, kGraphPalette[2]);
  // Silver occurs twice: entry 12 is skipped only when silver is in use.
  EXPECT_EQ(kGraphPalette[7], kGraphPalette[12]);
}

// SyncToTime turns a time into the nearest sample and writes that sample into the legend texts. A
// time outside the channel blanks both readouts, while a missing value inside it blanks only y and
// still shows the sample's own time.
TEST(GraphModel, ReadoutsAndNullBeforeTheFirstSample) {
  GraphModel g;
  g.AddChannel(Chan("Acc", "g", 10, 0.001, 0.0, 2.5f));
  // Both -1 and -10000000 mark a missing sample. They are written after AddChannel, straight into
  // the channel the model owns.
  g.Channels[0]->YValues[3] = -1.0f;
  g.Channels[0]->YValues[4] = -10000000.0f;
  struct Case {
    double t;
    const char* y;
    const char* x;
  } cases[] = {
      {-0.001, "Y:NULL", "X:NULL"},
      {0.002, "Y:2.50 g", "X:0.002 s"},
      {0.0031, "Y:NULL", "X:0.003 s"},
      {0.0042, "Y:NULL", "X:0.004 s"},
      {0.5, "Y:NULL", "X:NULL"},  // past the end
  };
  for (const Case& c : cases) {
    g.SyncToTime(c.t, 0);
    EXPECT_EQ(g.Legend[0].yReadout, c.y) << c.t;
    EXPECT_EQ(g.Legend[0].xReadout, c.x) << c.t;
  }
  // The result is one more than the zero-based sample: 0.0052 / 0.001 = 5.2 rounds to sample 5,
  // which is returned as 6. HotSpotTime below takes the zero-based number.
  EXPECT_EQ(g.SyncToTime(0.0052, 0), 6);
  EXPECT_FALSE(g.SyncToTime(-0.002, 0).has_value());
  EXPECT_FALSE(g.SyncToTime(0.0096, 0).has_value());  // rounds to 10: outside
  EXPECT_DOUBLE_EQ(g.HotSpotTime(0, 7), 7 * 0.001);

  // Series hands out missing samples as NaN, so the marker values cannot be taken for data.
  auto s = g.Series(0);
  ASSERT_EQ(s.y.size(), 10u);
  EXPECT_TRUE(std::isnan(s.y[3]));
  EXPECT_TRUE(std::isnan(s.y[4]));
  EXPECT_EQ(s.y[0], 2.5);
  // Missing samples must be recognised before the sign is turned; otherwise the marker -1 would
  // become 1 and pass as a reading.
  g.Invert();
  EXPECT_EQ(g.Series(0).y[0], -2.5);
  EXPECT_TRUE(std::isnan(g.Series(0).y[3]));
}

// List rows count from 1. The four samples lie at -1.0, -0.5, 0 and 0.5 s, and the list shows y
// with the inversion applied.
TEST(GraphModel, ListViewRows) {
  GraphModel g;
  auto c = Chan("Acc", "g", 4, 0.5, -1.0, 0.25f);
  c->YValues[1] = -1.0f;
  c->YValues[2] = 1e-9f;
  c->Inverted = 1;
  g.AddChannel(std::move(c));
  EXPECT_EQ(g.ListRowCount(0), 4);
  // There is no channel 5, so the header is that of channel 0: the time title, the x unit and the
  // y unit.
  EXPECT_EQ(g.ListHeader(5), (std::array<std::string, 3>{"Time", "s", "g"}));
  ListRow r = g.ListRowAt(7, 1);  // beyond the list: channel 0
  EXPECT_EQ(r.time, "-1.0000000");
  EXPECT_EQ(r.y, "-0.2500000");
  EXPECT_EQ(g.ListRowAt(0, 2).y, "-1.0000000");  // missing is not negated
  // The sample is 1e-9, too small for seven decimals, and shows as a plain 0 with neither a sign
  // nor trailing zeros.
  EXPECT_EQ(g.ListRowAt(0, 3).y, "0");
  // A step of 2 shows every second sample: 4 / 2 = 2 rows, and row 2 is now sample 2 at -1.0 + 2 *
  // 0.5 = 0 s.
  g.Channels[0]->Header.setSampleStep(2);
  EXPECT_EQ(g.ListRowCount(0), 2);
  EXPECT_EQ(g.ListRowAt(0, 2).time, "0");
}

// A filter that succeeds appends its class to the channel name, and in a graph of one channel the
// caption and main title follow.
TEST(GraphModel, FilterButtonsRenameAndRefuse) {
  GraphModel g;
  g.AddChannel(Chan("Acc", "g", 200, 0.0001));
  ASSERT_FALSE(g.FilterButton(60));
  EXPECT_EQ(g.Channels[0]->Header.name(), "Acc: CFC60");
  EXPECT_EQ(g.Caption, "Acc: CFC60");
  EXPECT_EQ(g.MainTitle, "Acc: CFC60");

  // At 1 kHz half the sampling rate is 500 Hz, well below the design frequency, so the filter
  // refuses and the name must stay without a suffix.
  GraphModel slow;
  slow.AddChannel(Chan("Slow", "g", 20, 0.001));
  auto err = slow.FilterButton(1000);  // 2077.5 Hz design frequency at 1 kHz
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(slow.Channels[0]->Header.name(), "Slow");

  GraphModel two;
  two.AddChannel(Chan("a", "g", 100, 0.0001));
  two.AddChannel(Chan("b", "g", 100, 0.0001));
  // With two channels the filter works on the one selected in the legend, so only b is renamed.
  two.PressLegend(1, true);
  ASSERT_FALSE(two.FilterButton(180));
  EXPECT_EQ(two.Channels[0]->Header.name(), "a");
  EXPECT_EQ(two.Channels[1]->Header.name(), "b: CFC180");
}

TEST(GraphModel, LegendSelection) {
  GraphModel g;
  for (const char* n : {"a", "b", "c"}) g.AddChannel(Chan(n, "g"));
  // The second argument decides how a press combines with the selection: true selects the series
  // alone, false adds it to those already selected. Pressing 0 and then adding 2 gives {0, 2}, and
  // the cursor follows the last press.
  g.PressLegend(0, true);
  g.PressLegend(2, false);
  EXPECT_EQ(g.Selected(), (std::vector<int>{0, 2}));
  EXPECT_EQ(g.SelectedCount, 2);
  EXPECT_EQ(g.CursorSeries, 2);
  g.SyncToTime(0.003, 0);  // a clock tick keeps the selection the borders show
  EXPECT_EQ(g.Selected(), (std::vector<int>{0, 2}));
  g.PressLegend(1, true);
  EXPECT_EQ(g.Selected(), std::vector<int>{1});
  // A lone press on the series that is already the only one selected clears the selection.
  g.PressLegend(1, true);
  EXPECT_TRUE(g.Selected().empty());
}

// The receiving graph keeps its y values and gets the sender's y values as its new x. The channel
// counts and the intervals are checked first, and a refusal leaves the receiver's channels in
// place.
TEST(GraphModel, CrossPlotRefusalsAndResult) {
  GraphModel r, s, two;
  r.AddChannel(Chan("Force", "kN", 5, 0.001));
  s.AddChannel(Chan("Defl", "mm", 3, 0.001, 0.001));
  for (std::size_t i = 0; i < 3; ++i) s.Channels[0]->YValues[i] = float(10 * (i + 1));
  two.AddChannel(Chan("a", "g"));
  two.AddChannel(Chan("b", "g"));
  EXPECT_EQ(two.CrossPlot(r), "Cross plotting requires only one channel on the recieving graph");
  EXPECT_EQ(two.Channels.size(), 2u);
  EXPECT_EQ(r.CrossPlot(two), "Cross plotting requires only one channel on the Sending graph");
  GraphModel other;
  other.AddChannel(Chan("o", "g", 5, 0.002));
  EXPECT_EQ(r.CrossPlot(other), "Cross plotting requires both channels to have the same Sampling Interval (TBC)");
  // The samples are paired by time. The sender has 10, 20, 30 at 0.001 to 0.003 s and the receiver
  // runs from 0 to 0.004 s, so times 0 and 0.004 fall outside and take the nearest end value.
  ASSERT_FALSE(r.CrossPlot(s));
  EXPECT_EQ(r.Caption, "User Cross Plotted");
  EXPECT_TRUE(r.CrossPlotted);
  EXPECT_EQ(r.Channels[0]->Header.xIsTime(), 0);
  EXPECT_EQ(r.Channels[0]->Header.xUnit(), "mm");
  EXPECT_EQ(r.Channels[0]->XValues, (std::vector<float>{10, 10, 20, 30, 30}));  // clamped at both ends
  EXPECT_EQ(r.XAxisLabel, "Defl mm");
  EXPECT_EQ(r.YAxisLabel, "Force kN");
  // Class 60 has a design frequency of 60 * 2.0775 = 124.65 Hz, below the 500 Hz limit at this
  // interval, so the filter runs. Its suffix goes to the x-axis label.
  ASSERT_FALSE(r.FilterButton(60));
  EXPECT_EQ(r.Channels[0]->Header.name(), "Force");  // cross plots keep the name
  EXPECT_EQ(r.XAxisLabel, "Defl mm: CFC60");
}

// The input is a constant 1 g, so the results can be worked out by hand. The last sample is at 999
// * 0.0001 = 0.0999 s, giving 9.81 * 0.0999 = 0.98002 m/s and 9.81 * 0.0999 * 0.0999 / 2 =
// 0.048952 m.
TEST(GraphModel, QuickVelDispOfOneG) {
  GraphModel g;
  auto acc = Chan("Acc", "g", 1000, 0.0001, 0.0, 1.0f);
  acc->Header.setChannelCode("11HEAD0000H3ACXA");
  g.AddChannel(std::move(acc));
  // The last letter of an ISO MME channel code names the filter class, and A is CFC 1000.
  EXPECT_EQ(g.QuickVDNotice(), "Channel is Filtered at CFC 1000");
  std::unique_ptr<TABChannel> vel, disp;
  ASSERT_FALSE(g.QuickVelDisp({0, 0.0f}, vel, disp));
  EXPECT_NEAR(vel->YValues.back(), 0.98002, 1e-5);
  EXPECT_NEAR(disp->YValues.back(), 0.048952, 1e-5);
  EXPECT_EQ(vel->Header.name(), "Acc -> Vel");
  EXPECT_EQ(disp->Header.name(), "Acc -> Vel -> Disp");
  EXPECT_EQ(vel->Header.unit(), "m/s");
  EXPECT_EQ(disp->Header.unit(), "m");
  // Each integration changes the quantity at characters 13 and 14, from AC to VE to DS. With
  // filter class 0 the last letter stays A.
  EXPECT_EQ(vel->Header.channelCode(), "11HEAD0000H3VEXA");
  EXPECT_EQ(disp->Header.channelCode(), "11HEAD0000H3DSXA");
  // Filtering at class 60 turns the last letter into D. The second number is the starting
  // velocity, which the first sample carries exactly.
  ASSERT_FALSE(g.QuickVelDisp({60, 2.0f}, vel, disp));
  EXPECT_EQ(vel->Header.channelCode(), "11HEAD0000H3VEXD");
  EXPECT_EQ(vel->YValues.front(), 2.0f);

  GraphModel ms;
  ms.AddChannel(Chan("V", "m/s"));
  EXPECT_EQ(ms.QuickVDNotice(), "WARNING : Channel Might not be Acceleration\n\r");
}

TEST(GraphModel, GuardsAndRename) {
  GraphModel g;
  auto big = Chan("big", "g", 0);
  // The size check reads the count in the header, since the arrays are empty here. It has to come
  // before the arrays are sized to that count, or a bad header could demand a huge allocation.
  big->Header.setSampleCount(200'000'000);
  EXPECT_EQ(g.AddChannel(std::move(big)), "Channel too large");
  auto neg = Chan("neg", "g", 0);
  neg->Header.setSampleCount(-3);
  EXPECT_EQ(g.AddChannel(std::move(neg)), "Channel too large");
  EXPECT_TRUE(g.Channels.empty());
  auto empty = Chan("e", "g", 0);
  empty->Header.setSampleCount(4);
  ASSERT_FALSE(g.AddChannel(std::move(empty)));
  EXPECT_EQ(g.Channels[0]->XValues.size(), 4u);  // arrives with none: zeros
  EXPECT_EQ(g.MaxPoints, 4);
  g.Rename("e", {"renamed"});
  EXPECT_EQ(g.Caption, "renamed");
  EXPECT_EQ(g.Channels[0]->Header.name(), "renamed");
  // The factors arrive as text. Both units are taken over even though the last factor is not a
  // number.
  g.Scale(0, "ms", "N", "1000", "abc");
  EXPECT_EQ(g.Channels[0]->Header.xUnit(), "ms");
  EXPECT_EQ(g.Channels[0]->Header.unit(), "N");
}

TEST(Openers, DiademChannelAndRangeWidening) {
  // Only the channel data matters here, so the two header readers just report success. The data
  // reader returns times from -0.02 s in steps of 0.0001 s.
  struct Fake : DiaChannelReader {
    LoadResult ReadDiaGlobalHeader(const std::filesystem::path&, DiaGlobalHeader&) override { return {}; }
    LoadResult ReadDiaChannelHeaders(const std::filesystem::path&, std::vector<TDiaChannelHeader>&) override { return {}; }
    LoadResult ReadDiaChannelData(const std::filesystem::path&, const TDiaChannelHeader&, const TDiaChannelHeader& v,
                                  std::vector<float>& x, std::vector<float>& y, int32_t, bool) override {
      LoadResult r;
      // A negative count must be caught before the cast to size_t, where it would become an
      // enormous size.
      if (v.ValueCount < 0) {
        r.code = -1;
        r.error("bad count", "", 0);
        return r;
      }
      x.assign(static_cast<std::size_t>(v.ValueCount), 0.0f);
      y.assign(x.size(), 0.0f);
      for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(-0.02 + 0.0001 * double(i));
        y[i] = 1.0f;
      }
      return r;
    }
  } fake;
  TZETMMEChan chan;
  chan.Info.Kind = 0;
  chan.Info.Name = "Chest";
  chan.Info.Code = "11CHST0000H3ACXA";
  chan.Info.Number = 7;
  chan.Info.Velocity = 15.5f;
  chan.DiaHeader->ValueCount = 1000;
  chan.DiaHeader->Unit = "g";
  TABChannel c;
  // The interval is worked out from the times that were read, hence the small tolerance. The true
  // flag puts the test name in front of the channel name; the later call with false leaves it off.
  ASSERT_EQ(MakeDiademChannel(chan, "T42", fake, true, c).code, 0);
  EXPECT_NEAR(c.Header.sampleInterval(), 0.0001, 1e-9);
  EXPECT_EQ(c.Header.sampleCount(), 1000);
  EXPECT_FLOAT_EQ(float(c.Header.timeOfFirst()), -0.02f);
  EXPECT_EQ(c.Header.name(), "T42 : Chest");
  EXPECT_EQ(c.Header.dataKind(), 7);
  EXPECT_EQ(c.Header.initialVelocity(), 15.5f);
  EXPECT_FALSE(c.XDoubles.has_value());
  double start = 0, end = 0.5;
  // The range only grows: the channel starts at -0.02 s, before 0, but ends near 0.08 s, short of
  // 0.5, so just the start moves.
  WidenRange(c, start, end);
  EXPECT_FLOAT_EQ(float(start), -0.02f);
  EXPECT_EQ(end, 0.5);
  // A single sample has no spacing to measure, so the interval becomes 0 and the load still
  // succeeds.
  chan.DiaHeader->ValueCount = 1;
  ASSERT_EQ(MakeDiademChannel(chan, "T42", fake, false, c).code, 0);
  EXPECT_EQ(c.Header.sampleInterval(), 0.0);
  EXPECT_EQ(c.Header.name(), "Chest");
  // A channel without samples leaves the range as it was.
  TABChannel none;
  WidenRange(none, start, end);
  EXPECT_FLOAT_EQ(float(start), -0.02f);
}
