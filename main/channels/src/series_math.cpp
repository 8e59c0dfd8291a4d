/*
 * Processes channels along two separate paths: CalculateChannel runs one channel through
 * filtering, Y and X arithmetic and integration or differentiation, while Combine joins several
 * into a sum, mean, difference or resultant. Both read their settings from the model's fields and
 * return a new channel. For the joining path SetChannels comes first, as it sizes the tick list
 * and sets the default name, and Validate must pass before Combine. ChannelExtremes stands apart
 * and scans one channel for its largest and smallest X and Y.
 */
#include "zen/channels/series_math.h"

#include <cmath>
#include <cstdio>

#include "zen/base/numerics.h"
#include "zen/channels/maths.h"

namespace zen {

namespace {

std::string General(double v) { return formatGeneral(v, 15, 0); }

bool Missing(float v) { return v == -1.0f || v == -10000000.0f; }

}  // namespace

// Keeps pointers, not copies, so the channels must outlive their use here. The tick list gets the
// length of the channel list, which Validate and Combine rely on when they index it. An empty list
// is allowed.
void SeriesMathModel::SetChannels(std::vector<const TABChannel*> list) {
  channels = std::move(list);
  checked.assign(channels.size(), true);
  testName = channels.empty() ? std::string() : channels.front()->Header.testName();
  integrationConstant = channels.empty() ? 0.0 : channels.front()->Header.initialVelocity();
  if (CheckedCount() > 1) renameAppend = true;
  seriesName = SeriesFormulaText();
}

// CalculateChannel filters with filterParameter even for the fixed classes, while
// BuildOperationText prints their numbers as literals, so changing filter without this method
// would let the two disagree. For CfcX and MovingAverage, 400 and 4 are starting values.
void SeriesMathModel::SetFilter(Filter f) {
  filter = f;
  switch (f) {
    case Filter::None: filterParameter = 0; break;
    case Filter::Cfc1000: filterParameter = 1000; break;
    case Filter::Cfc600: filterParameter = 600; break;
    case Filter::Cfc180: filterParameter = 180; break;
    case Filter::Cfc60: filterParameter = 60; break;
    case Filter::CfcX: filterParameter = 400; break;
    case Filter::MovingAverage: filterParameter = 4; break;
  }
}

// Lists the steps in the order CalculateChannel applies them: Cfc180 with invert and differentiate
// gives "cfc(180):inv:dy/dx".
std::string SeriesMathModel::BuildOperationText() const {
  std::string s;
  switch (filter) {
    case Filter::None: break;
    case Filter::Cfc1000: s = "cfc(1000)"; break;
    case Filter::Cfc600: s = "cfc(600)"; break;
    case Filter::Cfc180: s = "cfc(180)"; break;
    case Filter::Cfc60: s = "cfc(60)"; break;
    case Filter::CfcX: s = "cfc(" + std::to_string(filterParameter) + ")"; break;
    case Filter::MovingAverage: s = "MA(" + std::to_string(filterParameter) + ")"; break;
  }
  if (invert) s += ":inv";
  if (yOp) s += std::string(":y") + yOp + General(yValue);
  if (xOp) s += std::string(":x") + xOp + General(xValue);
  if (integrate) s += ":in(" + General(integrationConstant) + ")";
  if (differentiate) s += ":dy/dx";
  return s;
}

int SeriesMathModel::CheckedCount() const {
  int n = 0;
  for (bool b : checked) n += b ? 1 : 0;
  return n;
}

std::string SeriesMathModel::SeriesFormulaText() const {
  std::string s;
  // The separator goes before each code, the first included: codes A and B of test T give "T : Sum
  // : +A+B".
  auto codes = [&](const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < channels.size(); ++i)
      if (i < checked.size() && checked[i]) out += sep + channels[i]->Header.channelCode();
    return out;
  };
  // An index outside the list yields a placeholder, so the text can be built before both channels
  // of a difference are chosen.
  auto code = [&](int k) {
    return k >= 0 && k < static_cast<int>(channels.size()) ? channels[static_cast<std::size_t>(k)]->Header.channelCode()
                                                           : std::string("Not Specified");
  };
  switch (method) {
    case Method::Sum: s = "Sum : " + codes("+"); break;
    case Method::Mean: s = "Mean : " + codes(":"); break;
    case Method::Resultant: s = "Resultant : " + codes(":"); break;
    case Method::Subtract: s = "Difference : " + code(sub1) + " - " + code(sub2); break;
  }
  return testName + " : " + s;
}

// Works on a copy, each step taking the result of the one before. If the CFC filter fails, the
// later steps still run on unfiltered Y; problem may be null and is not cleared on success.
TABChannel SeriesMathModel::CalculateChannel(const TABChannel& src, std::string* problem) const {
  TABChannel c = TABChannel::CreateCopy(src);
  const std::size_t n = c.size();
  c.XValues.resize(n);
  c.YValues.resize(n);
  // 1. Filter.
  if (filter == Filter::MovingAverage) {
    // A width of 0 leaves Y as it is.
    if (filterParameter > 0) {
      std::vector<float> out(n);
      SmoothChannel(c.YValues, out, filterParameter);
      c.YValues = std::move(out);
    }
  } else if (filter != Filter::None) {
    std::vector<float> out(n);
    // The filter takes a rate, not an interval: 0.0005 becomes 2000. An interval of zero or less
    // is passed on as rate 0 instead of being divided by.
    const double dt = c.Header.sampleInterval();
    MathsResult r = CFCFilter(c.YValues, out, dt > 0 ? static_cast<float>(1.0 / dt) : 0.0f,
                              static_cast<float>(filterParameter));
    if (r.ok)
      c.YValues = std::move(out);
    else if (problem)
      *problem = r.message;
  }
  // 2. Invert.
  c.Inverted = invert ? 1 : 0;
  // 3. Y operation; missing samples stay missing, results that are not
  // finite become missing.
  if (yOp) {
    const double v = yValue;
    for (float& y : c.YValues) {
      if (y == TABChannel::kMissing) continue;
      double r = y;
      switch (yOp) {
        case '+': r = y + v; break;
        case '-': r = y - v; break;
        case '*': r = y * v; break;
        case '/': r = y / v; break;
        case '^': r = std::pow(static_cast<double>(y), v); break;
      }
      // Tested after narrowing to float, so a double too large for a float is caught too: 1e30 *
      // 1e10 becomes missing, as does -8 ^ 0.5.
      float f = static_cast<float>(r);
      y = std::isfinite(f) ? f : TABChannel::kMissing;
    }
  }
  if (!yUnits.empty()) c.Header.setUnit(yUnits);
  // 4. X operation on every sample.
  if (xOp) {
    for (float& x : c.XValues) {
      double r = x;
      switch (xOp) {
        case '+': r = x + xValue; break;
        case '-': r = x - xValue; break;
        case '*': r = x * xValue; break;
        case '/': r = x / xValue; break;
      }
      x = static_cast<float>(r);
    }
  }
  if (!xUnits.empty()) c.Header.setXUnit(xUnits);
  // 5./6. Integral or derivative replace both arrays.
  if (integrate || differentiate) {
    std::vector<float> ox(n), oy(n);
    // Integration wins when both flags are set. Separate output buffers mean a failed call leaves
    // X and Y as the earlier steps made them.
    bool ok = integrate ? Integrate(c.XValues, c.YValues, ox, static_cast<float>(integrationConstant), oy)
                        : Derivative(c.XValues, c.YValues, ox, oy);
    if (ok) {
      c.XValues = std::move(ox);
      c.YValues = std::move(oy);
    }
    c.Header.setUnit(yUnits);
  }
  // 7. Name.
  c.Header.setName(renameAppend ? c.Header.name() + " " + nameEdit : nameEdit);
  return c;
}

// Returns an empty string when Combine may run, otherwise the reason it may not. A warning does
// not block. Subtract depends on sub1 and sub2 alone, so the ticks do not matter for it.
std::string SeriesMathModel::Validate(std::string* warning) const {
  if (warning) warning->clear();
  if (method == Method::Subtract) {
    if (sub1 < 0 || sub2 < 0 || sub1 == sub2 || sub1 >= static_cast<int>(channels.size()) ||
        sub2 >= static_cast<int>(channels.size()))
      return "Channels for subtration not selected";
    return {};
  }
  const int n = CheckedCount();
  if (n <= 1) return "Minimum TWO channels must be selected";
  if (method == Method::Resultant) {
    if (n > 3) return "Maximum THREE channels for resultant";
    std::string first;
    bool haveFirst = false, differ = false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (!checked[i]) continue;
      std::string t = channels[i]->Header.testName();
      if (!haveFirst) {
        first = t;
        haveFirst = true;
      } else if (t != first) {
        differ = true;
      }
    }
    if (differ && warning) *warning = "Channels might be from different tests, do you want to continue?";
  }
  return {};
}

// Uses sub1 and sub2 as indexes without a range check, which is why Validate has to pass first for
// the same settings. Returns null when the helper reports anything but 0.
std::unique_ptr<TABChannel> SeriesMathModel::Combine(std::string* error) const {
  auto r = std::make_unique<TABChannel>();
  std::vector<const TABChannel*> list;
  for (std::size_t i = 0; i < channels.size(); ++i)
    if (checked[i]) list.push_back(channels[i]);
  int rc = -1;
  switch (method) {
    case Method::Sum: rc = SumChannels(list, *r); break;
    case Method::Mean: rc = MeanChannels(list, *r); break;
    case Method::Subtract:
      rc = SubtractChannels(*channels[static_cast<std::size_t>(sub1)], *channels[static_cast<std::size_t>(sub2)], *r);
      break;
    case Method::Resultant:
      rc = list.size() == 2 ? ResultantOf2(*list[0], *list[1], *r)
                            : list.size() == 3 ? ResultantOf3(*list[0], *list[1], *list[2], *r) : -1;
      break;
  }
  if (rc != 0) {
    if (error) *error = "The channels could not be combined";
    return nullptr;
  }
  r->Header.setName(seriesName);
  return r;
}

ChannelExtremes ChannelExtremes::Of(const TABChannel& c, bool range, double start, double end) {
  ChannelExtremes e;
  // Maxima start very low and minima very high, so the first usable sample replaces them. If no
  // sample is usable, these start values are returned.
  e.maxX.x = e.maxY.y = -1e11;
  e.minX.x = e.minY.y = 1e11;
  const double dt = c.Header.sampleInterval(), t0 = c.Header.timeOfFirst();
  for (std::size_t i = 0; i < c.size(); ++i) {
    // Time comes from the sample index, not from X: interval 0.5 and first time -2 put sample 3 at
    // -0.5. Both ends of the window are included.
    const double t = static_cast<double>(i) * dt + t0;
    if (range && (t < start || t > end)) continue;
    const float x = c.XValues[i], y = c.YValues[i];
    if (Missing(x) || Missing(y)) continue;
    if (x > e.maxX.x) e.maxX = {x, y, t};
    if (x < e.minX.x) e.minX = {x, y, t};
    if (y > e.maxY.y) e.maxY = {x, y, t};
    if (y < e.minY.y) e.minY = {x, y, t};
  }
  return e;
}

std::string ChannelExtremes::Format(double v) { return formatFixed(v, 7, 4); }

}  // namespace zen
