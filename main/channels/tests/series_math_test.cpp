/*
 * Checks the arithmetic on channels held in memory: combining several into one, then filtering,
 * scaling, integrating and naming the result. A SeriesMathModel holds the choices as plain fields,
 * and its texts, validation and calculations are derived from them, so a test sets fields first
 * and calls methods afterwards. The last test covers the search for extreme values within a
 * channel. Missing samples are marked by special Y values, which the calculations must carry along
 * and not treat as measurements.
 */
#include <gtest/gtest.h>

#include "zen/channels/series_math.h"

namespace zen {
namespace {

// Builds a channel whose header agrees with its data: x starts at 0 and grows by dt, so three
// values with the default dt lie at 0, 0.001 and 0.002. The header count, interval and time flags
// are set to match. Change them together, or the calculations would see a header that contradicts
// the samples.
TABChannel Ramp(const std::string& code, const std::string& test, std::vector<float> y, float dt = 0.001f) {
  std::vector<float> x(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) x[i] = static_cast<float>(i) * dt;
  TABChannel c = TABChannel::CreateFromSingle(x, y);
  c.Header.setName("Chan " + code);
  c.Header.setChannelCode(code);
  c.Header.setTestName(test);
  c.Header.setSampleInterval(dt);
  c.Header.setTimeOfFirst(0);
  c.Header.setSampleCount(static_cast<int32_t>(y.size()));
  c.Header.setXIsTime(-1);
  c.Header.setTimeGrid(1);
  c.Header.setUnit("g");
  return c;
}

TEST(SeriesMath, OperationTexts) {
  using F = SeriesMathModel::Filter;
  // An operator of 0 means that no such step is wanted, and its value is then left out of the
  // text. The wanted strings also fix the order of the parts: filter, inversion, Y operation, X
  // operation, then derivative or integral, joined by colons.
  struct Case {
    F filter;
    int param;
    bool inv;
    char yOp;
    double yv;
    char xOp;
    double xv;
    bool integ, diff;
    const char* want;
  } cases[] = {
      {F::None, 0, false, 0, 0, 0, 0, false, false, ""},
      {F::Cfc60, 60, false, 0, 0, 0, 0, false, false, "cfc(60)"},
      {F::CfcX, 250, true, '*', 9.81, 0, 0, false, false, "cfc(250):inv:y*9.81"},
      {F::MovingAverage, 4, false, '^', 2, '-', 0.5, false, true, "MA(4):y^2:x-0.5:dy/dx"},
      {F::Cfc1000, 1000, false, 0, 0, '/', 1000, true, false, "cfc(1000):x/1000:in(-13.9)"},
  };
  for (const auto& c : cases) {
    SeriesMathModel m;
    // SetFilter writes a preset into filterParameter, so the case's own value has to be assigned
    // after it. For CfcX the preset 400 would otherwise replace the 250 of the third case.
    m.SetFilter(c.filter);
    m.filterParameter = c.param;
    m.invert = c.inv;
    m.yOp = c.yOp;
    m.yValue = c.yv;
    m.xOp = c.xOp;
    m.xValue = c.xv;
    m.integrate = c.integ;
    m.differentiate = c.diff;
    // Set for every case on purpose: the constant may show up in the text only where integrate is
    // on.
    m.integrationConstant = -13.9;
    EXPECT_EQ(m.BuildOperationText(), c.want);
  }
  SeriesMathModel m;
  const std::pair<F, int> presets[] = {{F::None, 0},   {F::Cfc1000, 1000}, {F::Cfc600, 600},
                                       {F::Cfc180, 180}, {F::Cfc60, 60},    {F::CfcX, 400},
                                       {F::MovingAverage, 4}};
  // One model is used for all presets, so each call must also overwrite the number left by the
  // call before.
  for (auto [f, v] : presets) {
    m.SetFilter(f);
    EXPECT_EQ(m.filterParameter, v);
  }
  EXPECT_STREQ(SeriesMathModel::FilterParameterLabel(F::MovingAverage), "Filter Width");
  EXPECT_STREQ(SeriesMathModel::FilterParameterLabel(F::CfcX), "CFC");
  EXPECT_TRUE(SeriesMathModel::FilterParameterEnabled(F::CfcX));
  EXPECT_FALSE(SeriesMathModel::FilterParameterEnabled(F::Cfc60));
}

TEST(SeriesMath, FormulaTextsAndRefusals) {
  TABChannel a = Ramp("AAAA", "T1", {1, 2, 3}), b = Ramp("BBBB", "T1", {4, 5, 6}), c = Ramp("CCCC", "T2", {0, 0, 0}),
             d = Ramp("DDDD", "T1", {1, 1, 1});
  SeriesMathModel m;
  m.SetChannels({&a, &b, &c, &d});
  // SetChannels alone is enough for a name: the default is a sum with every channel checked. The
  // leading "T1" is the test of the first channel, although CCCC belongs to T2.
  EXPECT_EQ(m.seriesName, "T1 : Sum : +AAAA+BBBB+CCCC+DDDD");
  m.method = SeriesMathModel::Method::Mean;
  m.checked = {true, false, true, false};
  EXPECT_EQ(m.SeriesFormulaText(), "T1 : Mean : :AAAA:CCCC");
  m.method = SeriesMathModel::Method::Subtract;
  // The indices count from 0, so 1 is BBBB. The second operand has not been chosen yet and shows
  // as "Not Specified".
  m.sub1 = 1;
  EXPECT_EQ(m.SeriesFormulaText(), "T1 : Difference : BBBB - Not Specified");

  // An error blocks the calculation, while a warning leaves it valid, so both are checked apart.
  // Subtraction goes by sub1 and sub2 and ignores the check marks: the row with nothing checked
  // passes. An index of -1 means not chosen, and a channel cannot be subtracted from itself.
  struct Case {
    SeriesMathModel::Method method;
    std::vector<bool> checked;
    int sub1, sub2;
    const char* error;
    bool warns;
  } cases[] = {
      {SeriesMathModel::Method::Subtract, {true, true, true, true}, 1, 1, "Channels for subtration not selected", false},
      {SeriesMathModel::Method::Subtract, {true, true, true, true}, -1, 1, "Channels for subtration not selected", false},
      {SeriesMathModel::Method::Subtract, {false, false, false, false}, 0, 1, "", false},
      {SeriesMathModel::Method::Sum, {true, false, false, false}, -1, -1, "Minimum TWO channels must be selected", false},
      {SeriesMathModel::Method::Resultant, {true, true, true, true}, -1, -1, "Maximum THREE channels for resultant", false},
      {SeriesMathModel::Method::Resultant, {true, true, true, false}, -1, -1, "", true},  // T2 among T1
      {SeriesMathModel::Method::Resultant, {true, true, false, true}, -1, -1, "", false},
  };
  for (const auto& k : cases) {
    m.method = k.method;
    m.checked = k.checked;
    m.sub1 = k.sub1;
    m.sub2 = k.sub2;
    std::string warning;
    EXPECT_EQ(m.Validate(&warning), k.error);
    EXPECT_EQ(!warning.empty(), k.warns);
  }
}

TEST(SeriesMath, SumOfAChannelWithItselfDoubles) {
  TABChannel a = Ramp("AAAA", "T1", {1, -2, 3.5f});
  SeriesMathModel m;
  // The same channel listed twice must count twice and not be dropped as a duplicate: 1 + 1 = 2,
  // -2 - 2 = -4, 3.5 + 3.5 = 7.
  m.SetChannels({&a, &a});
  std::string err;
  auto r = m.Combine(&err);
  ASSERT_NE(r, nullptr) << err;
  ASSERT_EQ(r->size(), 3u);
  EXPECT_FLOAT_EQ(r->YValues[0], 2);
  EXPECT_FLOAT_EQ(r->YValues[1], -4);
  EXPECT_FLOAT_EQ(r->YValues[2], 7);
  EXPECT_EQ(r->Header.name(), "T1 : Sum : +AAAA+AAAA");
}

TEST(SeriesMath, CalculateKeepsMissingSamplesAndNamesTheResult) {
  TABChannel a = Ramp("AAAA", "T1", {1, -1, 4, 0});
  SeriesMathModel m;
  m.SetChannels({&a});
  m.SetFilter(SeriesMathModel::Filter::MovingAverage);
  m.filterParameter = 0;  // width 0 leaves Y unchanged
  m.yOp = '/';
  m.yValue = 0;           // 1/0 is not finite: missing
  m.xOp = '*';
  m.xValue = 1000;
  m.xUnits = "ms";
  // The text is built after the operations are set, since it is a snapshot. With appending as the
  // default, it follows the channel's own name in the result.
  m.nameEdit = m.BuildOperationText();
  TABChannel r = m.CalculateChannel(a);
  EXPECT_EQ(r.YValues[0], -1.0f);
  EXPECT_EQ(r.YValues[1], -1.0f);  // was missing, stays so
  EXPECT_EQ(r.YValues[2], -1.0f);
  // X is scaled independently of the failed Y division: 0.002 * 1000 = 2.
  EXPECT_FLOAT_EQ(r.XValues[2], 2.0f);
  EXPECT_EQ(r.Header.xUnit(), "ms");
  EXPECT_EQ(r.Header.unit(), "g");
  EXPECT_EQ(r.Header.name(), "Chan AAAA MA(0):y/0:x*1000");

  SeriesMathModel m2;
  m2.SetChannels({&a});
  m2.yOp = '+';
  m2.yValue = 1;
  m2.integrate = true;
  // With appending off, nameEdit replaces the old name completely. The Y operation runs before the
  // integration, so 2 + 1 = 3 is what gets integrated.
  m2.renameAppend = false;
  m2.nameEdit = "Velocity";
  TABChannel v = m2.CalculateChannel(Ramp("AAAA", "T1", {2, 2, 2}));
  EXPECT_EQ(v.Header.unit(), "");  // "Y Units" empty with "Integrate"
  EXPECT_EQ(v.Header.name(), "Velocity");
  EXPECT_FLOAT_EQ(v.YValues[2], 0.006f);  // integral of 3 over 2 ms
}

TEST(GraphInformation, ExtremesSkipMissingAndFollowTheRange) {
  // The -10000000 is a mark for a missing sample. If it were not passed over, it would be the
  // minimum instead of -3.
  TABChannel a = Ramp("AAAA", "T1", {1, 5, -1, -10000000.0f, -3, 5, 2});
  ChannelExtremes all = ChannelExtremes::Of(a);
  EXPECT_FLOAT_EQ(all.maxY.y, 5);
  EXPECT_NEAR(all.maxY.t, 0.001, 1e-9);  // the first of equal maxima
  EXPECT_FLOAT_EQ(all.minY.y, -3);
  EXPECT_NEAR(all.minY.x, 0.004, 1e-7);
  EXPECT_NEAR(all.maxX.x, 0.006, 1e-7);
  EXPECT_EQ(ChannelExtremes::Format(all.minY.y), "-3.0000");
  // Only the samples at 0.005 and 0.006 lie in this range, with Y values 5 and 2, so the minimum
  // is 2 and the smallest X prints as "0.0050".
  ChannelExtremes part = ChannelExtremes::Of(a, true, 0.0045, 0.0065);
  EXPECT_FLOAT_EQ(part.maxY.y, 5);
  EXPECT_FLOAT_EQ(part.minY.y, 2);
  EXPECT_EQ(ChannelExtremes::Format(part.minX.x), "0.0050");
  // No sample lies between 5 and 6, so the search never replaces its starting limits. A maximum of
  // -1e11 and a minimum of 1e11 therefore mean "nothing found".
  ChannelExtremes none = ChannelExtremes::Of(a, true, 5, 6);
  EXPECT_EQ(none.maxY.y, -1e11);
  EXPECT_EQ(none.minY.y, 1e11);
}

}  // namespace
}  // namespace zen
