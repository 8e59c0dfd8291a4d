/*
 * Builds a display channel from one measured channel and widens a plot range to cover a channel.
 * MakeDiademChannel reads the arrays through the given reader, checks them, and then fills the
 * header from the arrays and the channel's descriptions.
 */
#include "zen/channels/openers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zen {

LoadResult MakeDiademChannel(const TZETMMEChan& chan, const std::string& testName, DiaChannelReader& reader,
                             bool forGraph, TABChannel& out) {
  std::vector<float> x, y;
  // A channel in a group takes its time description from the group head; one without a group head
  // uses its own.
  const TDiaChannelHeader& timeHeader = chan.GroupHead ? *std::as_const(chan.GroupHead->DiaHeader) : *chan.DiaHeader;
  const std::string file = chan.Info.FileName();
  LoadResult r = reader.ReadDiaChannelData(file, timeHeader, *chan.DiaHeader, x, y,
                                           chan.DiaHeader->TimeUnit, chan.DiaHeader->GenerateTime);
  // A channel that was not read completely is never shown as if it were.
  if (r.code != 0 || r.hasError() || x.size() != y.size()) {
    if (r.code == 0) r.error("channel arrays of different lengths", file, 0);
    r.code = -1;
    return r;
  }
  const auto n = static_cast<int32_t>(y.size());
  // A one-sample channel has no spacing to measure.
  const double interval = n >= 2 ? std::fabs(double(x[1]) - double(x[0])) : 0.0;
  // Interval and first time are taken before x is moved away in the next statement. The output is
  // assigned from there on, so a failed read leaves it unchanged.
  const double first = n >= 1 ? double(x[0]) : 0.0;
  out = TABChannel::CreateFromSingle(std::move(x), std::move(y));
  TISOChannelHeader& h = out.Header;
  h.setDataKind(chan.Info.Number);
  h.setTimeGrid(1);
  h.setName(forGraph ? testName + " : " + chan.Info.Name : chan.Info.Name);
  // One code text fills all three channel code fields.
  for (int code : {304, 305, 306}) h.setText(code, chan.Info.Code);
  h.setUnit(chan.DiaHeader->Unit);
  h.setSampleInterval(interval);
  h.setSampleCount(n);
  h.setTimeOfFirst(first);
  h.setTestName(testName);
  h.setXUnit("s");
  h.setSampleStep(1);
  h.setXIsTime(-1);
  if (forGraph) h.setInitialVelocity(chan.Info.Velocity);
  return r;
}

void WidenRange(const TABChannel& c, double& start, double& end) {
  if (c.XValues.empty()) return;
  // Takes the first and last values as the extremes, so X is expected to ascend. The range
  // accumulates over repeated calls.
  start = std::min(start, double(c.XValues.front()));
  end = std::max(end, double(c.XValues.back()));
}

}  // namespace zen
