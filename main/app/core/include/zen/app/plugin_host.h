// The channel-import plug-in host: the scan of the Plugins folder, the
// registered list, imports through a plug-in's own dialog, the queue its
// callback fills, and the data-mode loads that turn delivered channels into
// graph windows. Free of widgets: graphs are made through PluginGraphs.
#pragma once

#include <functional>
#include <utility>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zen/channels/channel.h"
#include "zen/shell/ui_services.h"

namespace zen::app {

// One registered plug-in, in scan order.
struct TTransplugins {
  std::string Name, Filter, Caption;  // as the plug-in registered them
  std::filesystem::path Path;
};

// One channel the plug-in's dialog chose.
struct TImportRequest {
  std::string FileName;  // the file system's bytes
  int32_t TimeChannel = 0, Channel = 0, CalculatedTime = 0, TimeUnit = 0;
};

// How the host makes graph windows; the main window implements it.
class PluginGraphs {
 public:
  virtual ~PluginGraphs() = default;
  // A new, empty graph window in the graph list; an opaque handle.
  virtual void* NewGraph() = 0;
  virtual void AddChannel(void* graph, std::unique_ptr<TABChannel> channel) = 0;
  virtual void ShowGraph(void* graph) = 0;
};

class PluginHost {
 public:
  PluginHost(shell::UiServices& ui, PluginGraphs& graphs);
  ~PluginHost();

  // Registers every library of <programFolder>/Plugins that exports
  // Qlgetdata with the rest of the contract. Folder and extension match
  // without regard to case; libraries load in case-insensitive name order.
  void ScanPlugins(const std::filesystem::path& programFolder);
  const std::vector<TTransplugins>& Plugins() const { return plugins_; }
  // List positions of the plug-ins the test-data commands use; -1 if none.
  int DatPlugin() const { return datPlugin_; }
  int MmePlugin() const { return mmePlugin_; }

  // Help > About Plugins > "About <name> ...".
  void AboutPlugin(int index);
  // The AVI-overlay library's about entry, called with the application.
  static void AboutOverlay(const std::filesystem::path& library, void* application);

  // File > Import Channel Data > caption: the plug-in's dialog for `file`;
  // the result of the plug-in's call (-1 also when the host refuses).
  int PluginImport(int index, const std::string& file);
  void SetMmeFolders(std::string database, std::string images);
  // Where every import takes its MME folders from at the moment it is made
  // (the Preferences may change them at any time); replaces SetMmeFolders.
  void SetMmeFolderSource(std::function<std::pair<std::string, std::string>()> source) {
    mmeSource_ = std::move(source);
  }
  int CurrentPlugin() const { return current_; }

  // The callback handed to plug-ins. The queue is process-wide; an empty
  // name loads the queued channels through the importing host.
  static void ChannelQueued(const uint8_t* name, int32_t timeChannel, int32_t channel, int32_t calculatedTime,
                            int32_t timeUnit);
  static const std::vector<TImportRequest>& Queue();
  static const std::vector<std::string>& QueuedNames();
  void LoadQueuedChannels();

 private:
  shell::UiServices& ui_;
  PluginGraphs& graphs_;
  std::vector<TTransplugins> plugins_;
  int datPlugin_ = -1, mmePlugin_ = -1, current_ = -1;
  std::string mmeDb_, mmeImages_;
  std::function<std::pair<std::string, std::string>()> mmeSource_;
};

}  // namespace zen::app
