// The graph window: plots data channels against time in step with the master
// clock, with a colour legend and live readouts, a list view of one channel,
// filters, quick velocity/displacement, cross plots, drag and drop between
// windows, and exports.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "zen/channels/graph_model.h"
#include "zen/channels/ui/graph_host.h"
#include "zen/channels/ui/plot_view.h"
#include "zen/widgets/band_bar.h"

class QAction;
class QDialog;
class QLabel;
class QTabWidget;
class QTableView;
class QVBoxLayout;
class QCPAxis;

namespace zen {

class ChannelListModel;
class LegendPanel;

class TABgraph : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kGraphMime = "application/x-zentaro-graph-channels";
  static constexpr const char* kReportMime = "application/x-zentaro-report-channel";

  explicit TABgraph(GraphHost& host);
  ~TABgraph() override;

  GraphModel& model() { return model_; }
  PlotView* plotView() const { return plot_; }
  QTableView* listView() const { return list_; }
  // The commands wrap to further rows in a narrow window: none hides in an
  // overflow menu.
  widgets::BandBar* toolBar() const { return toolbar_; }
  QAction* action(const QString& text) const;

  void AddChannel(std::unique_ptr<TABChannel> channel);
  void Redraw();
  void ShowChannelList(int index);
  void SyncToTime(double t);
  void RemoveChannel(int index);
  void SetCursorSubset(int series);
  void ApplyMasterRange();
  void LoadDefaultLayout();
  // Writes the current look as the default for new graph windows.
  bool SaveDefaultLayout() const;
  static QString DefaultLayoutPath();
  // The customisation dialog; `apply` takes the chosen style and colours.
  void CustomizeDialog();
  void ApplyCustomization(const GraphStyle& style, const std::vector<uint32_t>& colours);
  void CrossPlot(TABgraph& sender);

  // Drops, as the drag-and-drop handlers call them.
  void DropFrom(TABgraph* sender, bool rightButton);
  void DropOnTrash(TABgraph* sender);
  void DropReportChannel(std::unique_ptr<TABChannel> channel);

  // Toolbar and legend actions.
  void PressLegend(int k, Qt::MouseButton button);
  void ExportTHIS();
  void ExportXL();
  void FilterButton(int cfcClass);
  void InvertChannels();
  void QuickVelDisp(const QuickVDChoice& choice);
  void OpenQuickVDDialog();
  void ScaleDialog();
  void RenameDialog();
  void SetAxisDialog(QCPAxis* axis);
  void CopyToClipboard();
  void ExportGraph();
  void Print();
  void ClickPoint(int series, int point);
  // "Series Maths" and "Graph Information".
  void SeriesMaths();
  void GraphInformation();
  // How the two dialogs are run; tests replace it to drive them.
  static std::function<int(QDialog&)>& DialogRunner();

  QString yReadout(int k) const;
  QString xReadout(int k) const;
  int listedChannel() const { return listed_; }
  // True when the user may be asked (closing without asking is for shutdown).
  void setAskOnClose(bool ask) { askOnClose_ = ask; }

 public:
  // Each show cascades the window in the owner's free area unless its
  // caller placed it first.
  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  TABgraph* graphFromMime(const class QMimeData* mime) const;
  void startDrag();
  void rebuildLegendWidgets();
  void updateReadoutLabels();

  GraphHost& host_;
  GraphModel model_;
  widgets::BandBar* toolbar_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  PlotView* plot_ = nullptr;
  QWidget* legend_ = nullptr;
  QVBoxLayout* legendLayout_ = nullptr;
  std::vector<LegendPanel*> panels_;
  QLabel* trash_ = nullptr;
  QTableView* list_ = nullptr;
  ChannelListModel* listModel_ = nullptr;
  QLabel* listTitle_ = nullptr;
  QWidget* listButtons_ = nullptr;
  int listed_ = 0;
  bool rightButtonPress_ = false;
  bool askOnClose_ = true;
  bool pressed_ = false;
  QPoint pressPos_;
};

}  // namespace zen
