// The main window's test data sets: the report commands, the docked tree,
// the MME toolbar and the dialogs, wired to the program.
#pragma once

#include <QObject>

#include <memory>

#include "zen/app/reports.h"
#include "zen/channels/readers.h"
#include "zen/datasets/ui/data_set_host.h"

class QAction;
class QMainWindow;
class QMenu;

namespace zen::datasets {
class MMETreeView;
class MmeToolbar;
}  // namespace zen::datasets

namespace zen::app {

class MainWindow;

class DataSetDesk : public QObject, public ReportUi, public datasets::DataSetHost {
  Q_OBJECT
 public:
  DataSetDesk(MainWindow& main, QMenu* windowMenu);
  ~DataSetDesk() override;

  ReportCommands& commands() { return *commands_; }
  datasets::MMETreeView* treeView() const { return tree_; }
  datasets::MmeToolbar* toolbar() const { return toolbar_; }
  QAction* treeViewItem() const { return treeItem_; }
  // Window > "Tree View": the tick and the tree's visibility go together.
  void TVClicked();

  // ReportUi.
  void ShowTreeView() override;
  void TreeAddReport(datasets::TMMEReport& report) override;
  void TreeRemoveReport(const datasets::TMMEReport* report) override;
  void ReportListChanged(int select) override;
  int SelectedReport() const override;
  void ShowReportInfo(const datasets::TMMEReport& report) override;
  bool RunMiiDialog(const std::string& path, datasets::TCameraViewRec& chosen, std::string& moviePath) override;
  void RunPhotoChooser(const std::string& path) override;
  void CameraViewApplied(VideoWindowCore* w) override;
  void SetTime(float t) override;

  // DataSetHost.
  shell::UiServices& Ui() override;
  shell::Settings& AppSettings() override;
  int OpenMedia(const std::string& path) override;
  void OpenCameraView(const std::string& movie, const datasets::TCameraViewRec& view) override;
  void OpenPhoto(const std::string& path) override;
  TABgraph* OpenChannelGraph(const TABChannel& channel) override;
  TABgraph* NewestGraph() override;
  void CloseReport(datasets::TMMEReport* report) override;
  void TreeViewHidden() override;
  void SaveSettings() override;

 private:
  // The tree has shown at the window's left edge: the windows lying there
  // step aside (OwnerForm::freeAreaShrankLeft).
  void makeRoomForTree();

  MainWindow& main_;
  QMenu* windowMenu_;
  // The DIAdem channels of test folders and DIAISO reports.
  DatChannelReader dia_;
  std::unique_ptr<ReportCommands> commands_;
  datasets::MMETreeView* tree_ = nullptr;
  datasets::MmeToolbar* toolbar_ = nullptr;
  QAction* treeItem_ = nullptr;
};

}  // namespace zen::app
