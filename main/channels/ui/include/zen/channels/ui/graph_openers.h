// The program's ways of making graph windows from channels.
#pragma once

#include <memory>
#include <string>

#include "zen/channels/channel.h"
#include "zen/channels/readers.h"
#include "zen/channels/ui/graph_host.h"

namespace zen {

class TABgraph;

// A new graph window holding `channel`; the master range is not changed.
TABgraph* NewChannelGraph(GraphHost& host, std::unique_ptr<TABChannel> channel);
// A new graph window holding a copy of `channel`; widens the master range.
TABgraph* OpenChannelGraph(GraphHost& host, const TABChannel& channel);
// A new graph window holding a DIAdem channel of a test data set; 0 or -1.
int OpenDiademChannel(GraphHost& host, const TZETMMEChan& chan, const std::string& testName,
                      DiaChannelReader& reader);

}  // namespace zen
