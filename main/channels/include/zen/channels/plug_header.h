// The plug-in channel header record and its copy into a data channel's header.
#pragma once

#include "zen/channels/channel.h"
#include "zen/channels/plug_channel_header.h"

namespace zen {

// Copies a plug-in header into a channel header as the host does: ISO fields,
// the further texts, interval, count, first time, file and test name, flag
// bytes and X unit; the data kind when asked.
void CopyPlugHeaderToChannel(const TPlugChannelHeader& p, TISOChannelHeader& h, bool copyDataKind);

}  // namespace zen
