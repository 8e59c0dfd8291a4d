// The logic of the graph window's "Calculate Channels" and "Graph
// Information" dialogs: operation and formula texts, the per-channel
// calculation, the combination checks, and a channel's extremes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zen/channels/channel.h"

namespace zen {

class SeriesMathModel {
 public:
  enum class Filter { None, Cfc1000, Cfc600, Cfc180, Cfc60, CfcX, MovingAverage };
  enum class Method { Sum, Mean, Subtract, Resultant };

  // "Calculate" page.
  Filter filter = Filter::None;
  int filterParameter = 0;  // spin edit, 0..1000
  bool invert = false;
  bool integrate = false, differentiate = false;
  double integrationConstant = 0;
  char yOp = 0;  // '+', '-', '*', '/', '^' or 0
  double yValue = 0;
  char xOp = 0;  // '+', '-', '*', '/' or 0
  double xValue = 0;
  std::string yUnits, xUnits;
  bool renameAppend = true;  // "+" pressed; false: "=" replaces
  std::string nameEdit;

  // "Series Maths" page.
  Method method = Method::Sum;
  int sub1 = -1, sub2 = -1;
  std::string seriesName = "Sum";

  // The window's channels (not owned) and which are checked.
  std::vector<const TABChannel*> channels;
  std::vector<bool> checked;
  std::string testName;

  // Opening: every channel checked, the prefix and the constant from the first.
  void SetChannels(std::vector<const TABChannel*> list);
  // Picking a filter sets the spin edit's value; only "CFC X" and "Moving
  // Average" let the user change it.
  void SetFilter(Filter f);
  static bool FilterParameterEnabled(Filter f) { return f == Filter::CfcX || f == Filter::MovingAverage; }
  static const char* FilterParameterLabel(Filter f) { return f == Filter::MovingAverage ? "Filter Width" : "CFC"; }

  std::string BuildOperationText() const;
  std::string SeriesFormulaText() const;
  int CheckedCount() const;

  // One checked channel worked through the "Calculate" page.
  TABChannel CalculateChannel(const TABChannel& src, std::string* problem = nullptr) const;

  // "GO" on the "Series Maths" page: the refusal text, or empty when valid.
  // `warning` gets the question to ask first ("Resultant" across tests).
  std::string Validate(std::string* warning) const;
  // The combination; nullptr with `error` when the maths refused.
  std::unique_ptr<TABChannel> Combine(std::string* error) const;
};

// Extremes of one channel, for "Graph Information".
struct ChannelExtremes {
  struct Point {
    double x = 0, y = 0, t = 0;
  };
  Point maxX, minX, maxY, minY;
  // Over the samples (only those with start <= t <= end when `range`),
  // skipping samples whose X or Y is missing (-1.0 or -10000000).
  static ChannelExtremes Of(const TABChannel& c, bool range = false, double start = 0, double end = 0);
  // Fixed-point with 4 decimals.
  static std::string Format(double v);
};

}  // namespace zen
