// Desktop commands without widgets: a dispatcher over plain video window
// cores, and graph windows and window places kept in plain lists.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "zen/app/desktop_commands.h"
#include "zen/shell/scripted_ui.h"

namespace zen::test {

using app::DesktopGraph;
using app::DesktopGraphOut;
using app::Dispatcher;
using app::VideoWindowCore;
using app::VideoWindowFactory;
using app::WindowGeometry;
using app::Workspace;
using app::DesktopWindows;
using app::DesktopCommands;

// Lets the desktop commands run without widgets. The dispatcher gets its video windows from a
// factory that owns plain cores, and the commands reach graph windows and window places through an
// interface backed by a map and a list. Program joins these parts, so a test can fill the
// workspace, run a command and inspect the lists directly.
struct CoreFactory : VideoWindowFactory {
  std::vector<std::unique_ptr<VideoWindowCore>> alive;
  VideoWindowCore* createVideoWindow() override {
    alive.push_back(std::make_unique<VideoWindowCore>());
    return alive.back().get();
  }
  void showVideoWindow(VideoWindowCore*) override {}
  void destroyVideoWindow(VideoWindowCore* w) override {
    std::erase_if(alive, [&](auto& p) { return p.get() == w; });
  }
};

// Graph windows and places kept in plain lists.
struct FakeWindows : DesktopWindows {
  std::map<const VideoWindowCore*, WindowGeometry> places;
  struct Graph {
    std::vector<std::unique_ptr<TABChannel>> channels;
    WindowGeometry geometry;
    float xMin = 0, xMax = 0;
  };
  std::vector<Graph> graphs;
  WindowGeometry videoGeometry(const VideoWindowCore& w) const override {
    auto it = places.find(&w);
    // A core without a stored place gives a default geometry and adds no entry to the map.
    return it == places.end() ? WindowGeometry{} : it->second;
  }
  void setVideoGeometry(VideoWindowCore& w, const WindowGeometry& g) override { places[&w] = g; }
  int graphCount() const override { return static_cast<int>(graphs.size()); }
  DesktopGraphOut graphEntry(int i) const override {
    // The index is not checked; it must lie between 0 and graphCount() - 1.
    const Graph& g = graphs[static_cast<std::size_t>(i)];
    DesktopGraphOut o;
    // The pointers stay owned by the graph and are valid only as long as it keeps its channels.
    for (const auto& c : g.channels) o.channels.push_back(c.get());
    o.geometry = g.geometry;
    o.xMin = g.xMin;
    o.xMax = g.xMax;
    return o;
  }
  void addGraph(const DesktopGraph& d) override {
    Graph g;
    // Each channel is copied, so the new graph owns its channels separately from the description
    // it was made from.
    for (const auto& c : d.channels) g.channels.push_back(std::make_unique<TABChannel>(TABChannel::CreateCopy(*c)));
    g.geometry = d.geometry;
    // An empty or reversed range is ignored: 2 to 2 leaves both limits at 0, while 1 to 2 is taken
    // over.
    if (d.hasXRange && d.xMin < d.xMax) {
      g.xMin = d.xMin;
      g.xMax = d.xMax;
    }
    graphs.push_back(std::move(g));
  }
};

struct Program {
  shell::Settings settings;
  shell::ScriptedUi ui;
  // The time source stays at 0, so no real time passes for the clock during a test.
  shell::MasterClock clock{[] { return int64_t(0); }};
  shell::ControlBarModel bar{clock};
  Workspace ws;
  CoreFactory factory;
  // Members are built in the order they are declared, so whatever is passed here and to desk below
  // must stay above them.
  Dispatcher d{ws, clock, bar, settings, ui, factory};
  FakeWindows windows;
  DesktopCommands desk{ws, d, clock, ui, windows};
  Program() { settings.DefVidFPS = 25; }
};

}  // namespace zen::test
