/*
 * Copies one graph's x and y values into a new single channel, fills its header from the same
 * series, and hands ownership of the finished channel to the caller.
 */
#include "zen/tracking/track_channel.h"

namespace zen::tracking {

std::unique_ptr<TABChannel> GraphChannel(const GraphSeries& g) {
  auto ch = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(g.xs, g.ys));
  TISOChannelHeader& h = ch->Header;
  h.setName(g.name);
  h.setUnit(g.unit);
  h.setXUnit(g.xUnit);
  h.setSampleCount(static_cast<int32_t>(g.ys.size()));
  h.setSampleInterval(g.sampleInterval);
  h.setTimeOfFirst(g.timeOfFirst);
  h.setSampleStep(1);
  // -1 marks a time axis, 1 an X/Y plot.
  h.setXIsTime(g.xIsTime ? -1 : 1);
  h.setTimeGrid(1);
  return ch;
}

}  // namespace zen::tracking
