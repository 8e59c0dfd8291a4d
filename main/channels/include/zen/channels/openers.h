// Building data channels for new graph windows from test-data channels.
#pragma once

#include <string>

#include "zen/channels/channel.h"
#include "zen/channels/readers.h"

namespace zen {

// A data channel from a DIAdem channel of a test data set. `forGraph` names
// it "test : channel" and copies the channel's velocity (the opener's way);
// otherwise the name is the channel's alone (the tree's way).
LoadResult MakeDiademChannel(const TZETMMEChan& chan, const std::string& testName, DiaChannelReader& reader,
                             bool forGraph, TABChannel& out);

// The master range widened by a channel's first and last X; unchanged for a
// channel without samples.
void WidenRange(const TABChannel& c, double& start, double& end);

}  // namespace zen
