/*
 * Docks a tree of crash-test reports under a preview picture. The model holds the nodes, and after
 * each change to it the tree widget is built anew, every item carrying the raw address of its
 * node. Selecting an item leads through that address to the preview, a double click leads to an
 * open plan whose steps the host carries out, and a drag announces channels that are then made
 * from the selection. Item addresses hold only while the model keeps its nodes, so a change of the
 * model must be followed by a rebuild before the items are used again.
 */
#include "zen/datasets/ui/mme_tree_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QVBoxLayout>

#include <utility>

#include "zen/channels/graph_model.h"
#include "zen/channels/openers.h"
#include "zen/channels/ui/plot_view.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/datasets/thumbnail.h"
#include "zen/datasets/ui/mme_dialogs.h"

namespace zen::datasets {

// Hands out a reference to one process-wide function, so assigning to the result replaces how
// data-set dialogs run from then on. The default blocks in exec() and gives back its result code.
std::function<int(QDialog&)>& DataSetDialogRunner() {
  static std::function<int(QDialog&)> run = [](QDialog& d) { return d.exec(); };
  return run;
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The tree hands out channel drags in the graph windows' report format.
class DragTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  QStringList mimeTypes() const override { return {MMETreeView::kReportMime}; }
  // The payload is only the number of dragged items, so three items give the bytes "3". A receiver
  // gets no channel from it and has to ask for one, as MakeChannelFromSelection does. The caller
  // takes ownership of the object.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    auto* m = new QMimeData;
    m->setData(MMETreeView::kReportMime, QByteArray::number(items.size()));
    return m;
  }
};

// Qt stacks override cursors, so each construction needs its one restore. The destructor gives it
// on early returns too, and nested uses do not disturb each other.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A small plot of one channel, rendered into a pixmap.
QPixmap DrawChannel(std::vector<float> x, std::vector<float> y, const std::string& xLabel, const std::string& yLabel,
                    const std::string& title, QSize size) {
  // Counted before the vectors are moved into the channel below; afterwards their sizes and first
  // values could no longer be read here. The shorter vector decides.
  const std::size_t n = std::min(x.size(), y.size());
  // The first two samples set the interval for the whole channel: x starting 0, 0.5 gives 0.5.
  // With fewer than two samples it is 0.
  const double dt = n > 1 ? static_cast<double>(x[1]) - x[0] : 0.0;
  const double t0 = n > 0 ? x[0] : 0.0;
  auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(std::move(x), std::move(y)));
  c->Header.setSampleCount(static_cast<int32_t>(n));
  c->Header.setSampleInterval(dt);
  c->Header.setTimeOfFirst(t0);
  c->Header.setXIsTime(-1);
  c->Header.setTimeGrid(1);
  c->Header.setName(title);
  c->Header.setUnit(yLabel);
  c->Header.setXUnit(xLabel);
  GraphModel m;
  m.AddChannel(std::move(c));
  PlotView view;
  GraphStyle style;
  style.grid = false;
  view.setStyle(style);
  view.build(m);
  view.setAxisLabels(Q(xLabel), Q(yLabel));
  // The floor keeps a squeezed panel from asking for an empty picture: a size of 10 by 10 is drawn
  // at 40 by 30.
  return view.toPixmap(std::max(40, size.width()), std::max(30, size.height()));
}

}  // namespace

// Keeps a reference to the host, which must outlive the widget. The splitter and the label have to
// exist before SetPreviewHeight is called, since it uses both.
MMETreeView::MMETreeView(DataSetHost& host, QWidget* parent) : QDockWidget("MMETreeView", parent), host_(host) {
  setObjectName("MMETreeView");
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  setAllowedAreas(Qt::AllDockWidgetAreas);
  auto* body = new QWidget(this);
  auto* lay = new QVBoxLayout(body);
  lay->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Vertical, body);
  preview_ = new QLabel(split_);
  preview_->setMinimumHeight(40);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setScaledContents(true);
  // The picture follows the panel's size, never the other way round.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  preview_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(preview_, &QLabel::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu;
    menu.addAction("Set as Default", this, [this] { SetAsDefault(); });
    menu.exec(preview_->mapToGlobal(p));
  });
  tree_ = new DragTree(split_);
  tree_->setHeaderHidden(true);
  tree_->setIndentation(23);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setDragEnabled(true);
  tree_->setDragDropMode(QAbstractItemView::DragOnly);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  split_->addWidget(preview_);
  split_->addWidget(tree_);
  lay->addWidget(split_);
  setWidget(body);
  // Stored sizes count only when positive; a 0 or negative setting falls back to a height of 180
  // and a width of 246.
  SetPreviewHeight(host_.AppSettings().MMETPreviewHeight > 0 ? host_.AppSettings().MMETPreviewHeight : 180);
  resize(host_.AppSettings().MMETTreeWidth > 0 ? host_.AppSettings().MMETTreeWidth : 246, 672);
  // With several items selected, the last one in Qt's list is previewed; an empty selection passes
  // null on.
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
    QList<QTreeWidgetItem*> sel = tree_->selectedItems();
    showPreviewFor(sel.isEmpty() ? nullptr : nodeOf(sel.back()));
  });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &MMETreeView::contextMenu);
}

void MMETreeView::SetPreviewHeight(int h) {
  // The tree is given what is left of 672, but at least 100: a height of 180 leaves 492, while 600
  // would leave 72 and so gives 100.
  split_->setSizes({h, std::max(100, 672 - h)});
  preview_->setFixedHeight(h);
}

// Stores the two values that the constructor reads, so they take effect when the next view is
// built.
void MMETreeView::SetAsDefault() {
  host_.AppSettings().MMETTreeWidth = width();
  host_.AppSettings().MMETPreviewHeight = preview_->height();
  host_.SaveSettings();
}

void MMETreeView::AddReport(TMMEReport& report) {
  BusyCursor busy;
  const shell::Settings& s = host_.AppSettings();
  model_.AddReport(report, s.MMETDisplayas != 0, s.MMETSORTBY);
  rebuild();
}

// The pointer serves to find the report's node. The picture is cleared as well, since it may show
// something from the report just removed.
void MMETreeView::RemoveReportNode(const TMMEReport* report) {
  model_.RemoveReportNode(report);
  rebuild();
  preview_->clear();
}

void MMETreeView::SortChannels(int mode) {
  model_.SortChannels(mode);
  rebuild();
}

void MMETreeView::RelabelChannels(bool byCode) {
  model_.RelabelChannels(byCode);
  rebuild();
}

// Discards all items, and with them the selection and any folding, then mirrors the model from its
// roots down. Item pointers held from before are invalid afterwards.
void MMETreeView::rebuild() {
  tree_->clear();
  for (const auto& root : model_.roots()) {
    auto* item = new QTreeWidgetItem(tree_, {Q(root->text)});
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(root.get())));
    addItems(item, root.get());
  }
  tree_->expandAll();
}

// Appends the children in model order and descends into each, so the widget's nesting equals the
// model's.
void MMETreeView::addItems(QTreeWidgetItem* parent, const TreeNode* n) {
  for (const auto& c : n->children) {
    auto* item = new QTreeWidgetItem(parent, {Q(c->text)});
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(c.get())));
    Qt::ItemFlags f = item->flags();
    // Below a root only channel items keep the drag flag, because a drop is turned into a channel.
    if (c->kind != NodeKind::Channel) f &= ~Qt::ItemIsDragEnabled;
    item->setFlags(f);
    addItems(item, c.get());
  }
}

// Accepts null, which itemAt gives for an empty spot and an empty selection stands for, and passes
// it on as null.
const TreeNode* MMETreeView::nodeOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<const TreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// Walks every item at every depth until the address matches, so the cost grows with the tree; a
// node that has no item gives null.
QTreeWidgetItem* MMETreeView::itemOf(const TreeNode* n) const {
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if (nodeOf(*it) == n) return *it;
  return nullptr;
}

// Returns a null pixmap when reading fails, which the caller then shows as an empty preview. Kind
// 0 goes through the DIAdem reader and the picture store, other kinds through their files.
QPixmap MMETreeView::channelPreview(TZETMMEChan& c) {
  const QSize size = preview_->size();
  if (c.Info.Kind == 0) {
    // A DIAdem channel is drawn once and its picture kept.
    auto it = diaPreviews_.find(&c);
    // Looked up before the reader is asked for, so a picture drawn earlier still shows when there
    // is no reader. The size is not part of the key: after a resize the stored picture is merely
    // scaled by the label.
    if (it != diaPreviews_.end()) return it->second;
    DiaChannelReader* dia = host_.DiaReader();
    if (!dia) {
      host_.Ui().Error("DIAdem channels: not supported in this build");
      return {};
    }
    if (!c.X) {
      LoadResult r = c.LoadData(dia);
      if (r.code != 0 || !c.X) return {};
    }
    // Counts real drawings, not answers from the store. Failed loads return earlier and store
    // nothing, so they are tried again at the next preview.
    ++previewDraws_;
    // The samples are copied into the drawing because the channel keeps its own for later use.
    QPixmap p = DrawChannel(*c.X, *c.Y, c.Header.xUnit(), std::as_const(c.DiaHeader)->Unit, c.Header.name(), size);
    diaPreviews_[&c] = p;
    return p;
  }
  // File channels are read again for every preview.
  TPlugChannelHeader h;
  std::vector<float> x, y;
  const std::string file = c.Info.FileName();
  LoadResult r = c.Info.Kind == 2 ? ReadTHISChannel(file, h, x, y) : ReadISOChannelToPlugHeader(file, h, x, y);
  if (r.code != 0) return {};
  ++previewDraws_;
  return DrawChannel(std::move(x), std::move(y), "s", h.channelString(10), h.channelString(2), size);
}

// The tooltip is emptied first, so a node without a preview loses the old hint while the old
// picture stays.
void MMETreeView::showPreviewFor(const TreeNode* n) {
  setToolTip({});
  auto p = DataSetTreeModel::PreviewFor(n);
  QPixmap pix;
  switch (p.kind) {
    case DataSetTreeModel::Preview::Kind::ViewThumbnail:
      pix = PixmapOf(n->video->Thumbnail);
      break;
    case DataSetTreeModel::Preview::Kind::PhotoThumbnail:
      // Made on first need at the panel's size of that moment and kept in the photo; a thumbnail
      // that is still empty is tried again next time.
      if (n->photo->Thumbnail.empty())
        n->photo->Thumbnail = PhotoThumbnail(n->photo->Photo[kPhotoFile], std::max(40, preview_->width()),
                                             std::max(30, preview_->height()));
      pix = PixmapOf(n->photo->Thumbnail);
      break;
    case DataSetTreeModel::Preview::Kind::Channel:
      pix = channelPreview(*n->chan);
      break;
    default:
      return;
  }
  setToolTip(Q(p.hint));
  preview_->setPixmap(pix);
  preview_->raise();
  preview_->update();
}

// Fills `out` and returns 0, or returns -1 and leaves `out` untouched. `forGraph` tells opening a
// graph from taking the selection: kind 1 channels are made only for the former.
int MMETreeView::makeChannel(const TreeNode* n, bool forGraph, std::unique_ptr<TABChannel>& out) {
  TZETMMEChan& c = *n->chan;
  if (c.Info.Kind == 0) {
    DiaChannelReader* dia = host_.DiaReader();
    if (!dia) {
      host_.Ui().Error("DIAdem channels: not supported in this build");
      return -1;
    }
    auto ch = std::make_unique<TABChannel>();
    LoadResult r = MakeDiademChannel(c, c.Info.TestName, *dia, false, *ch);
    if (r.code != 0 || r.hasError()) {
      host_.Ui().Error(r.describe());
      return -1;
    }
    ch->Header.setName(c.Info.TestName + " : " + c.Info.Name);
    ch->Header.setTestName(c.Info.TestName);
    out = std::move(ch);
    return 0;
  }
  if (c.Info.Kind == 1 && !forGraph) {
    host_.Ui().Information("Not Currently Implemented");
    return -1;
  }
  // Loaded samples stay in the channel, so only the first use reads them. An error is shown but
  // does not end the call; whether both sample arrays exist decides that.
  if (!c.X) {
    LoadResult r = c.LoadData(nullptr);
    if (r.hasError()) host_.Ui().Error(r.describe());
  }
  if (!c.X || !c.Y) return -1;
  auto ch = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(*c.X, *c.Y));
  // Replaces the whole header, so the combined name and the test name must be set after it. Test
  // "T7" and channel "Head" give "T7 : Head".
  ch->Header = c.Header;
  ch->Header.setName(c.Info.TestName + " : " + c.Header.name());
  ch->Header.setTestName(c.Info.TestName);
  out = std::move(ch);
  return 0;
}

// Takes the first selected item only, however many were dragged. An empty selection or another
// kind of node gives -1 without a message.
int MMETreeView::MakeChannelFromSelection(std::unique_ptr<TABChannel>& out) {
  QList<QTreeWidgetItem*> sel = tree_->selectedItems();
  const TreeNode* n = sel.isEmpty() ? nullptr : nodeOf(sel.front());
  if (!n || n->kind != NodeKind::Channel) return -1;
  return makeChannel(n, false, out);
}

void MMETreeView::OpenSelected() {
  std::vector<const TreeNode*> sel;
  for (QTreeWidgetItem* it : tree_->selectedItems()) sel.push_back(nodeOf(it));
  // The plan fixes the steps and their order; a step that fails ends only itself, and the loop
  // goes on with the next.
  for (const auto& step : DataSetTreeModel::OpenPlan(sel)) {
    switch (step.kind) {
      case DataSetTreeModel::OpenStep::Kind::CameraView:
        host_.OpenCameraView(step.path, step.node->video->View);
        break;
      case DataSetTreeModel::OpenStep::Kind::Channel: {
        std::unique_ptr<TABChannel> c;
        if (makeChannel(step.node, true, c) != 0) break;
        // A step that does not demand a new graph joins the newest one. Without any open graph it
        // falls back to opening one, so the first channel always finds a place.
        TABgraph* newest = step.newGraph ? nullptr : host_.NewestGraph();
        if (newest)
          newest->AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(*c)));
        else
          host_.OpenChannelGraph(*c);
        break;
      }
      case DataSetTreeModel::OpenStep::Kind::Photo: {
        BusyCursor busy;
        host_.OpenPhoto(step.path);
        break;
      }
      case DataSetTreeModel::OpenStep::Kind::Document:
        if (!host_.Ui().OpenUrl(QUrl::fromLocalFile(Q(step.path)).toString().toStdString()))
          host_.Ui().Error("Cannot open " + step.path);
        break;
    }
  }
}

void MMETreeView::contextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  const TreeNode* n = nodeOf(item);
  if (!n) return;
  QMenu menu;
  if (n->kind == NodeKind::Channel) {
    QMenu* list = menu.addMenu("List By");
    list->addAction("Channel Name", this, [this] { RelabelChannels(false); });
    list->addAction("ISO Code", this, [this] { RelabelChannels(true); });
    QMenu* sort = menu.addMenu("Sort By");
    sort->addAction("Original", this, [this] { SortChannels(DataSetTreeModel::kOriginal); });
    sort->addAction("Ascending", this, [this] { SortChannels(DataSetTreeModel::kAscending); });
    sort->addAction("Decending", this, [this] { SortChannels(DataSetTreeModel::kDescending); });
  } else if (n->kind == NodeKind::Report) {
    // Copied out of the node so that the action's lambda does not depend on the node or its item.
    TMMEReport* r = n->report;
    menu.addAction("Close Report", this, [this, r] { host_.CloseReport(r); });
  } else {
    return;
  }
  // Blocks while the chosen action runs. Relabelling or sorting rebuilds the tree in that time, so
  // `item` must not be used after this call.
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

void MMETreeView::closeEvent(QCloseEvent* e) {
  // Closing only hides the tree.
  e->ignore();
  hide();
  host_.TreeViewHidden();
}

}  // namespace zen::datasets
