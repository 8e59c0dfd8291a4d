// The docked data-set tree: one branch per open report, a preview panel
// above it, double-click to open, drag channels onto graph windows.
#pragma once

#include <QDockWidget>
#include <QPixmap>
#include <QTreeWidget>

#include <map>
#include <memory>

#include "zen/datasets/tree_model.h"
#include "zen/datasets/ui/data_set_host.h"

class QLabel;
class QSplitter;

namespace zen::datasets {

class MMETreeView : public QDockWidget {
  Q_OBJECT
 public:
  static constexpr const char* kReportMime = "application/x-zentaro-report-channel";

  MMETreeView(DataSetHost& host, QWidget* parent);

  void AddReport(TMMEReport& report);
  void RemoveReportNode(const TMMEReport* report);
  void SortChannels(int mode);
  void RelabelChannels(bool byCode);
  // 0 with a new channel made from the selected channel node, else -1.
  int MakeChannelFromSelection(std::unique_ptr<TABChannel>& out);
  void OpenSelected();
  void SetPreviewHeight(int h);
  void SetAsDefault();

  QTreeWidget* tree() const { return tree_; }
  QLabel* preview() const { return preview_; }
  const DataSetTreeModel& model() const { return model_; }
  // The item of a model node, and the node of an item.
  QTreeWidgetItem* itemOf(const TreeNode* n) const;
  static const TreeNode* nodeOf(const QTreeWidgetItem* item);
  // Times a channel preview was drawn (DIAdem previews are drawn once).
  int previewDraws() const { return previewDraws_; }
  void showPreviewFor(const TreeNode* n);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void rebuild();
  void addItems(QTreeWidgetItem* parent, const TreeNode* n);
  QPixmap channelPreview(TZETMMEChan& c);
  int makeChannel(const TreeNode* n, bool forGraph, std::unique_ptr<TABChannel>& out);
  void contextMenu(const QPoint& pos);

  DataSetHost& host_;
  DataSetTreeModel model_;
  QSplitter* split_;
  QLabel* preview_;
  QTreeWidget* tree_;
  std::map<const TZETMMEChan*, QPixmap> diaPreviews_;
  int previewDraws_ = 0;
};

}  // namespace zen::datasets
