#include "zen/channels/dat.h"

namespace zen {

void CopyDiaChannelHeader(const TDiaChannelHeader& from, TDiaChannelHeader& to) { to = from; }

}  // namespace zen
