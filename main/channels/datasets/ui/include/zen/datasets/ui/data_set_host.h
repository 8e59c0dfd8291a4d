// What the data-set widgets need of the program around them. The main
// window implements it; tests have their own.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "zen/channels/channel.h"
#include "zen/channels/readers.h"
#include "zen/datasets/report.h"
#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"

namespace zen {
class TABgraph;
}

namespace zen::datasets {

class DataSetHost {
 public:
  virtual ~DataSetHost() = default;
  virtual shell::UiServices& Ui() = 0;
  virtual shell::Settings& AppSettings() = 0;
  virtual DiaChannelReader* DiaReader() { return nullptr; }
  virtual int OpenMedia(const std::string& path) = 0;
  // A camera view's movie into a video window with the view's timing.
  virtual void OpenCameraView(const std::string& movie, const TCameraViewRec& view) = 0;
  // A photograph as one image, not as part of a numbered sequence.
  virtual void OpenPhoto(const std::string& path) = 0;
  // A new graph window holding a copy of the channel.
  virtual TABgraph* OpenChannelGraph(const TABChannel& channel) = 0;
  virtual TABgraph* NewestGraph() = 0;
  virtual void CloseReport(TMMEReport* report) = 0;
  // The tree was closed by the user: the menu item loses its tick.
  virtual void TreeViewHidden() {}
  // Settings were changed and should be saved.
  virtual void SaveSettings() {}
};

// How the data-set dialogs are run modally; tests replace it.
std::function<int(QDialog&)>& DataSetDialogRunner();

}  // namespace zen::datasets
