/*
 * Opens graph windows for channels and registers each one with the host before its first channel
 * goes in. A channel that is copied or loaded here first widens the host's shared time range,
 * while one handed over by pointer leaves that range alone.
 */
#include "zen/channels/ui/graph_openers.h"

#include <QApplication>

#include "zen/channels/openers.h"
#include "zen/channels/ui/tabgraph.h"

namespace zen {

namespace {

TABgraph* CreateGraph(GraphHost& host) {
  auto* g = new TABgraph(host);
  host.GraphWindows().push_back(g);
  return g;
}

void Widen(GraphHost& host, const TABChannel& c) {
  // An empty channel has no X values to widen with, so the host's range stays as it is.
  if (c.XValues.empty()) return;
  double start = host.RangeStart(), end = host.RangeEnd();
  WidenRange(c, start, end);
  host.SetRange(start, end);
  host.UpdateTimeRange();
}

}  // namespace

TABgraph* NewChannelGraph(GraphHost& host, std::unique_ptr<TABChannel> channel) {
  TABgraph* g = CreateGraph(host);
  g->AddChannel(std::move(channel));
  g->show();
  return g;
}

TABgraph* OpenChannelGraph(GraphHost& host, const TABChannel& channel) {
  TABgraph* g = CreateGraph(host);
  auto copy = std::make_unique<TABChannel>(TABChannel::CreateCopy(channel));
  Widen(host, *copy);
  g->AddChannel(std::move(copy));
  g->show();
  return g;
}

int OpenDiademChannel(GraphHost& host, const TZETMMEChan& chan, const std::string& testName,
                      DiaChannelReader& reader) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto c = std::make_unique<TABChannel>();
  LoadResult r = MakeDiademChannel(chan, testName, reader, true, *c);
  QApplication::restoreOverrideCursor();
  // The reader returns its texts, warnings included (a time channel that
  // cut the channel short), and the command shows them.
  for (const auto& d : r.diagnostics) host.Ui().Error(d.text);
  // The window is created only after this test, so a failed load adds nothing to the host's window
  // list and leaves its time range alone.
  if (r.code != 0) return -1;
  TABgraph* g = CreateGraph(host);
  Widen(host, *c);
  g->AddChannel(std::move(c));
  g->show();
  return 0;
}

}  // namespace zen
