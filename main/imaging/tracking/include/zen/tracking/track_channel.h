// A tracking graph's series as a data channel for a graph window.
#pragma once

#include <memory>

#include "zen/channels/channel.h"
#include "zen/tracking/track_results.h"

namespace zen::tracking {

// Name, units, sample interval and time of the first sample as the series
// give them; missing samples stay -10000000, which graph windows draw as gaps.
std::unique_ptr<TABChannel> GraphChannel(const GraphSeries& g);

}  // namespace zen::tracking
