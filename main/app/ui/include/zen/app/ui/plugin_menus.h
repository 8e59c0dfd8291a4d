// The plug-in menus of the main window: File > "Import Channel Data" and
// Help > "About Plugins", over the GUI-free plug-in host. Graph windows for
// imported channels are made through the main window's GraphHost.
#pragma once

#include <filesystem>

#include "zen/app/plugin_host.h"
#include "zen/channels/ui/graph_host.h"
#include "zen/shell/settings.h"

class QMenu;

namespace zen::app {

class PluginMenus final : public PluginGraphs {
 public:
  PluginMenus(GraphHost& graphs, shell::UiServices& ui, shell::Settings& settings, QMenu* importMenu,
              QMenu* helpMenu);
  // Scans <programFolder>/Plugins and rebuilds both menus.
  void Scan(const std::filesystem::path& programFolder);
  PluginHost& host() { return host_; }
  QMenu* importMenu() const { return import_; }
  QMenu* aboutPluginsMenu() const { return about_; }
  // File > Import Channel Data > the plug-in's caption.
  void Import(int index);

  // PluginGraphs.
  void* NewGraph() override;
  void AddChannel(void* graph, std::unique_ptr<TABChannel> channel) override;
  void ShowGraph(void* graph) override;

 private:
  QMenu* AboutMenu();

  GraphHost& graphs_;
  shell::UiServices& ui_;
  shell::Settings& settings_;
  PluginHost host_;
  QMenu* import_;
  QMenu* help_;
  QMenu* about_ = nullptr;
};

}  // namespace zen::app
