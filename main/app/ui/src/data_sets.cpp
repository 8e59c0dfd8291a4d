/*
 * Connects the main window to the report toolbar, the report tree dock and the report commands.
 * Toolbar clicks go through callbacks to commands_, which is given this object in turn for
 * dialogs, tree updates and opening media. The tree is built by the first ShowTreeView call, and
 * the methods that touch it do nothing before that. Showing the tree also pushes aside the windows
 * that lie where it appears.
 */
#include "zen/app/ui/data_sets.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPoint>
#include <QWidget>

#include "zen/app/ui/main_window.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/datasets/ui/mme_dialogs.h"
#include "zen/datasets/ui/mme_tree_view.h"

namespace zen::app {

using datasets::DataSetDialogRunner;

DataSetDesk::DataSetDesk(MainWindow& main, QMenu* windowMenu) : QObject(&main), main_(main), windowMenu_(windowMenu) {
  commands_ = std::make_unique<ReportCommands>(main.workspace(), main.dispatcher(), main.clock(), main.AppSettings(),
                                               main.Ui(), *this);
  commands_->dia = &dia_;
  // The dispatcher gets a plain pointer; ownership stays with commands_, so the commands last as
  // long as this desk.
  main.dispatcher().reports = commands_.get();
  // Docks share the window with its client area; without one the tree
  // would take the whole width.
  if (!main.centralWidget()) {
    auto* client = new QWidget(&main);
    client->setStyleSheet("background: black;");
    main.setCentralWidget(client);
  }
  toolbar_ = new datasets::MmeToolbar(&main);
  // The break starts a new row, so this toolbar lies below those already in the top area.
  main.addToolBarBreak(Qt::TopToolBarArea);
  main.addToolBar(Qt::TopToolBarArea, toolbar_);
  toolbar_->openReport = [this] { commands_->OpenReportDialog(); };
  toolbar_->closeReport = [this] { commands_->CloseReport(); };
  toolbar_->openMovies = [this] { commands_->OpenReportMovies(); };
  toolbar_->openChannels = [this] { commands_->OpenReportChannels(); };
  toolbar_->openPhoto = [this] { commands_->OpenReportPhoto(); };
  toolbar_->showInfo = [this] { commands_->ShowReportInfo(); };
  // The names are gathered anew at each call, in workspace order, so entry i names report i.
  toolbar_->reportNames = [this] {
    std::vector<std::string> names;
    for (const auto& r : main_.workspace().reports) names.push_back(r->Name);
    return names;
  };
}

// The main window's members are gone by the time its children are deleted.
DataSetDesk::~DataSetDesk() = default;

// Builds the dock and its menu item once. A later call returns at once, even if the dock is
// hidden; from then on TVClicked switches it.
void DataSetDesk::ShowTreeView() {
  if (tree_) return;
  tree_ = new datasets::MMETreeView(*this, &main_);
  main_.addDockWidget(Qt::LeftDockWidgetArea, tree_);
  // A stored width of zero or less counts as unset and gives 230. makeRoomForTree uses the same
  // rule, and the two must agree.
  const int width = main_.AppSettings().MMETTreeWidth > 0 ? main_.AppSettings().MMETTreeWidth : 230;
  main_.resizeDocks({tree_}, {width}, Qt::Horizontal);
  tree_->show();
  makeRoomForTree();
  treeItem_ = windowMenu_->addAction("Tree View");
  treeItem_->setCheckable(true);
  treeItem_->setChecked(true);
  connect(treeItem_, &QAction::triggered, this, [this] { TVClicked(); });
}

// The dock's visibility decides, not the check mark: Qt has already flipped the mark of a
// checkable action when triggered arrives.
void DataSetDesk::TVClicked() {
  if (!tree_ || !treeItem_) return;
  const bool show = !tree_->isVisible();
  treeItem_->setChecked(show);
  tree_->setVisible(show);
  if (show) makeRoomForTree();
}

void DataSetDesk::makeRoomForTree() {
  // The panel takes the window's left edge: the windows lying there step
  // aside to its right, and those they would cover move along with them.
  const int width = main_.AppSettings().MMETTreeWidth > 0 ? main_.AppSettings().MMETTreeWidth : 230;
  const int left = main_.mapToGlobal(QPoint(0, 0)).x();
  main_.freeAreaShrankLeft(left, width);
  // A palette the program does not hold as a window of its own (the real
  // one has moved with the others by now) steps aside the same way.
  if (ToolsLink* tools = main_.toolsLink()) {
    const ToolsGeometry g = tools->paletteGeometry();
    // With left at 100 and width 230, a palette at x 150 lies within 100 to 329 and moves to x
    // 340, keeping its y.
    if (g.x >= left && g.x < left + width) tools->movePalette(left + width + 10, g.y);
  }
}

void DataSetDesk::TreeViewHidden() {
  if (treeItem_) treeItem_->setChecked(false);
}

void DataSetDesk::TreeAddReport(datasets::TMMEReport& r) {
  if (tree_) tree_->AddReport(r);
}
void DataSetDesk::TreeRemoveReport(const datasets::TMMEReport* r) {
  if (tree_) tree_->RemoveReportNode(r);
}
void DataSetDesk::ReportListChanged(int select) { toolbar_->refill(select); }
int DataSetDesk::SelectedReport() const { return toolbar_->selected(); }

void DataSetDesk::ShowReportInfo(const datasets::TMMEReport& r) {
  datasets::MmeInfoDialog d(&main_);
  d.ShowReport(r);
  DataSetDialogRunner()(d);
}

// On cancel, or with no view selected, returns false and leaves chosen and movie untouched.
// Loading problems are shown before the dialog opens.
bool DataSetDesk::RunMiiDialog(const std::string& path, datasets::TCameraViewRec& chosen, std::string& movie) {
  datasets::MiiDialog d(&main_);
  datasets::Diagnostics diag;
  d.LoadMIIFile(path, diag);
  commands_->ShowDiagnostics(diag);
  if (DataSetDialogRunner()(d) != QDialog::Accepted || d.model().selectedIndex < 0) return false;
  chosen = d.model().Selected;
  movie = d.model().selectedMoviePath().string();
  return true;
}

void DataSetDesk::RunPhotoChooser(const std::string& path) {
  datasets::PhotoChooser c([this](const std::string& p) { return main_.OpenMedia(p); },
                           [this](const std::string& t) { main_.Ui().Error(t); }, &main_);
  datasets::Diagnostics diag;
  c.LoadPhotos(path, diag);
  commands_->ShowDiagnostics(diag);
  DataSetDialogRunner()(c);
}

void DataSetDesk::CameraViewApplied(VideoWindowCore* w) {
  // The cast is unchecked, so a core passed here must be a VideoWindow. Null stays null and is
  // skipped.
  if (auto* v = static_cast<VideoWindow*>(w)) v->setWindowTitle(QString::fromStdString(w->state.description));
}

void DataSetDesk::SetTime(float t) { main_.setTime(t); }

shell::UiServices& DataSetDesk::Ui() { return main_.Ui(); }
shell::Settings& DataSetDesk::AppSettings() { return main_.AppSettings(); }
int DataSetDesk::OpenMedia(const std::string& path) { return main_.OpenMedia(path); }

void DataSetDesk::OpenCameraView(const std::string& movie, const datasets::TCameraViewRec& view) {
  commands_->OpenCameraView(movie, view);
}

void DataSetDesk::OpenPhoto(const std::string& path) {
  Dispatcher& d = main_.dispatcher();
  // The flag is raised for this one open and then put back to its earlier value, not simply
  // cleared, so a caller that had set it keeps it.
  const bool was = d.singleImageFlag;
  d.singleImageFlag = true;
  d.OpenMedia(path);
  d.singleImageFlag = was;
}

// The zen:: prefix is needed: without it the name would find this member, which hides the free
// function.
TABgraph* DataSetDesk::OpenChannelGraph(const TABChannel& c) { return zen::OpenChannelGraph(main_, c); }

// The last entry of the workspace list counts as the newest; an empty list gives null.
TABgraph* DataSetDesk::NewestGraph() {
  auto& g = main_.workspace().graphs;
  return g.empty() ? nullptr : g.back();
}

void DataSetDesk::CloseReport(datasets::TMMEReport* r) { commands_->CloseReport(r); }

void DataSetDesk::SaveSettings() {
  // SaveSettings hands back its messages as a list; an empty one shows nothing.
  for (const std::string& m : shell::SaveSettings(main_.AppSettings())) main_.Ui().Error(m);
}

}  // namespace zen::app
