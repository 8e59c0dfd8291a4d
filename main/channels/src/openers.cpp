#include "zen/channels/openers.h"

#include <algorithm>
#include <cmath>

namespace zen {

LoadResult MakeDiademChannel(const TZETMMEChan& chan, const std::string& testName, DiaChannelReader& reader,
                             bool forGraph, TABChannel& out) {
  LoadResult r;
  const int32_t n = chan.DiaHeader.ValueCount;
  if (n < 0 || n > 100'000'000) {
    r.code = -1;
    r.error("Channel too large", chan.Info.FileName, 0);
    return r;
  }
  std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
  const TDiaChannelHeader& timeHeader = chan.GroupHead ? chan.GroupHead->DiaHeader : chan.DiaHeader;
  reader.ReadDiaChannelData(chan.Info.FileName, timeHeader, chan.DiaHeader, x, y, chan.DiaHeader.TimeUnit,
                            chan.DiaHeader.GenerateTime);
  x.resize(static_cast<std::size_t>(n));
  y.resize(static_cast<std::size_t>(n));
  // A one-sample channel has no spacing to measure.
  const double interval = n >= 2 ? std::fabs(double(x[1]) - double(x[0])) : 0.0;
  const double first = n >= 1 ? double(x[0]) : 0.0;
  out = TABChannel::CreateFromSingle(std::move(x), std::move(y));
  TISOChannelHeader& h = out.Header;
  h.setDataKind(chan.Info.Number);
  h.setTimeGrid(1);
  h.setName(forGraph ? testName + " : " + chan.Info.Name : chan.Info.Name);
  for (int code : {304, 305, 306}) h.setText(code, chan.Info.Code);
  h.setUnit(chan.DiaHeader.Unit);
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
  start = std::min(start, double(c.XValues.front()));
  end = std::max(end, double(c.XValues.back()));
}

}  // namespace zen
