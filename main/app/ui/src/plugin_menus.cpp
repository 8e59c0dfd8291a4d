/*
 * Fills the Import menu and an About Plugins submenu from the plugins found in a folder, and gives
 * the plugin host a way to open graph windows. Scan rebuilds both menus; each entry keeps its
 * plugin's index, which Import turns into a file dialog and then a host call. NewGraph returns an
 * untyped handle that AddChannel and ShowGraph cast back to TABgraph, so only handles from
 * NewGraph may be passed to them.
 */
#include "zen/app/ui/plugin_menus.h"

#include <QApplication>
#include <QMenu>

#include "zen/channels/ui/tabgraph.h"

namespace zen::app {

PluginMenus::PluginMenus(GraphHost& graphs, shell::UiServices& ui, shell::Settings& settings, QMenu* importMenu,
                         QMenu* helpMenu)
    : graphs_(graphs), ui_(ui), settings_(settings), host_(ui, *this), import_(importMenu), help_(helpMenu) {
  import_->setEnabled(false);
}

QMenu* PluginMenus::AboutMenu() {
  if (!about_) {
    // "About Plugins" goes before the program's own About entry.
    about_ = new QMenu("About Plugins", help_);
    // With an empty Help menu the null action makes insertMenu append the submenu.
    QAction* about = help_->actions().isEmpty() ? nullptr : help_->actions().last();
    help_->insertMenu(about, about_);
  }
  return about_;
}

void PluginMenus::Scan(const std::filesystem::path& programFolder) {
  host_.ScanPlugins(programFolder);
  // Read at every import, so a change in the Preferences counts at once.
  host_.SetMmeFolderSource([this] { return std::make_pair(settings_.mmedbpath, settings_.mmeipath); });
  import_->clear();
  import_->setEnabled(false);
  if (about_) {
    // Deleting the submenu also takes its entry out of Help, and the null pointer makes AboutMenu
    // build a new one.
    delete about_;
    about_ = nullptr;
  }
  if (!settings_.overlayPluginPath.empty()) {
    const std::filesystem::path overlay = settings_.overlayPluginPath;
    AboutMenu()->addAction("AVI Overlay...", [overlay] { PluginHost::AboutOverlay(overlay, qApp); });
  }
  const auto& plugins = host_.Plugins();
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    const int index = static_cast<int>(i);
    AboutMenu()->addAction(QString::fromStdString("About " + plugins[i].Name + " ..."),
                           [this, index] { host_.AboutPlugin(index); });
    import_->setEnabled(true);
    import_->addAction(QString::fromStdString(plugins[i].Caption), [this, index] { Import(index); });
  }
}

void PluginMenus::Import(int index) {
  const auto& plugins = host_.Plugins();
  // The index was captured at Scan time, so it is checked against the present list.
  if (index < 0 || index >= static_cast<int>(plugins.size())) return;
  shell::FileDialog d;
  d.title = plugins[static_cast<std::size_t>(index)].Caption;
  d.filter = plugins[static_cast<std::size_t>(index)].Filter;
  if (std::optional<std::string> file = ui_.OpenFile(d)) host_.PluginImport(index, *file);
}

void* PluginMenus::NewGraph() {
  auto* g = new TABgraph(graphs_);
  graphs_.GraphWindows().push_back(g);
  return g;
}

void PluginMenus::AddChannel(void* graph, std::unique_ptr<TABChannel> channel) {
  static_cast<TABgraph*>(graph)->AddChannel(std::move(channel));
}

void PluginMenus::ShowGraph(void* graph) { static_cast<TABgraph*>(graph)->show(); }

}  // namespace zen::app
