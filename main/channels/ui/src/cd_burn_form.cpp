/*
 * Shows a disc project and the state of the burner, and passes what the user does on to a
 * CdBurnCore, which holds the project and does the work. A button handler calls the core and then
 * refresh(), which copies the core's texts, gauges and enabled states into the widgets. Changes to
 * the project go through rebuildTree(), which refills the folder tree, then listFolder(), then
 * refresh(). The core's project version, compared with the last one shown, tells refresh() when
 * the tree is out of date. While the core wants its timer, a one-second tick drives both. Two
 * small dialogs show the drive's capabilities and let the user choose a session to import.
 */
#include "zen/channels/ui/cd_burn_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStylePainter>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "zen/base/numerics.h"

namespace zen::channels {
namespace {

// Holds different things in the two project views: a folder's full path on a tree node, the item's
// image number on a list row.
constexpr int kPathRole = Qt::UserRole + 1;
// About what the drive bar's label, buttons and speed list take beside the
// drive list, margins included.
constexpr int kDriveBarOthers = 520;

// Reads the string as UTF-8, which toStdString() also writes, so a name passed from the core to a
// widget and back stays the same.
QString S(const std::string& s) { return QString::fromStdString(s); }

// The project list takes files and folders dropped from the shell views.
class ProjectList : public QTreeWidget {
 public:
  // The form may be kept as a plain pointer because it is an ancestor of the list, also after the
  // splitter takes the list over, and so outlives it.
  explicit ProjectList(TCDBurnForm* form) : QTreeWidget(form), form_(form) { setAcceptDrops(true); }

 protected:
  // A drag refused here gets no drop event, so anything without URLs is turned away at the edge of
  // the list.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  // The base class would judge each position by the item under the pointer; this accepts the files
  // anywhere over the list, empty space included.
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  // The base class is not called, so the view inserts no rows itself: new rows appear when
  // addLocal() has given the paths to the core and rebuilt the lists. URLs that are not local
  // files are skipped.
  void dropEvent(QDropEvent* e) override {
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile()) paths << u.toLocalFile();
    e->acceptProposedAction();
    form_->addLocal(paths);
  }
  QStringList mimeTypes() const override { return {"text/uri-list"}; }

 private:
  TCDBurnForm* form_;
};

// The status line: room for two lines of 24 points whatever it says (a
// result and what it did to the project may not fit one), so that nothing
// below it moves; a text longer than that takes a smaller font rather than
// being cut.
class StatusLine : public QLabel {
 public:
  // The height is fixed from the largest font, before any text is known. With a line spacing of 37
  // pixels and no frame or margin it comes to 74.
  explicit StatusLine(QWidget* parent) : QLabel(parent) {
    QFont big = font();
    big.setPointSize(kPoints);
    setFont(big);
    setWordWrap(true);
    setFixedHeight(2 * QFontMetrics(big).lineSpacing() + 2 * frameWidth() + 2 * margin());
  }
  // Tries the sizes from 24 points down and stops at the first that fits. Each call starts again
  // at 24, so a short text after a long one gets the large font back. If not even 8 points fit, 8
  // is used. The label has to have a width first; without one there is nothing to wrap to.
  void fit() {
    const QRect room = contentsRect();
    if (room.width() <= 0) return;
    QFont f = font();
    for (int points = kPoints; points >= kSmallest; --points) {
      f.setPointSize(points);
      // The rectangle is as wide as the label but about a million pixels high, so the result is
      // the height the wrapped text really needs and not one cut to the label.
      const QRect needs = QFontMetrics(f).boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text());
      if (needs.height() <= room.height()) break;
    }
    // Setting a font causes a new layout and repaint, and refresh() calls this at every tick, so
    // an unchanged font is left alone.
    if (f != font()) setFont(f);
  }

 protected:
  // A new width wraps the text differently, so the size chosen for the old width no longer holds.
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    fit();
  }

 private:
  static constexpr int kPoints = 24, kSmallest = 8;
};

// The drive list: an address too long for the room the screen gives it
// loses its middle, not its end, which names an image file.
class AddressBox : public QComboBox {
 public:
  // With this policy the size hint follows the longest entry, which showEvent() reads to set the
  // box's minimum width.
  explicit AddressBox(QWidget* parent) : QComboBox(parent) { setSizeAdjustPolicy(QComboBox::AdjustToContents); }

 protected:
  // Draws the frame and arrow first, then the label with a shortened text. The shortening happens
  // in the local style option, so the item's own text stays whole for the size hint and the core.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The label's text begins after the icon and a gap of 4 pixels. In a field 200 wide with a 16
    // pixel icon, 200 - 20 - 2 = 178 pixels are left for the address.
    const int icon = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideMiddle, field.width() - icon - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
  }
};

// A still stands where an animation would play.
QLabel* Still(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFixedSize(80, 80);
  l->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(64, 64));
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

// The separators are single chars, so a locale's strings must be reduced to one ASCII byte. A
// grouping sign beyond ASCII, such as the no-break space U+00A0, becomes a plain space; an empty
// or longer one leaves the default. For German the result is '.' for thousands and ',' for
// decimals.
NumberSeparators LocaleSeparators() {
  const QLocale l = QLocale::system();
  NumberSeparators s;
  const QString g = l.groupSeparator(), d = l.decimalPoint();
  if (g.size() == 1 && g[0].unicode() < 0x80) s.thousands = static_cast<char>(g[0].unicode());
  else if (g.size() == 1) s.thousands = ' ';
  if (d.size() == 1 && d[0].unicode() < 0x80) s.decimal = static_cast<char>(d[0].unicode());
  return s;
}

// Builds the widgets, then the project root, then the connections. The core comes first, in the
// initialiser list, since the handlers use it. The drive list and the project list stay empty
// here; the first showEvent() fills them.
TCDBurnForm::TCDBurnForm(burn::DiscBurner* burner, shell::UiServices& ui, QWidget* parent)
    : QDialog(parent), core(burner, ui, LocaleSeparators()) {
  setWindowTitle("Burn CD/DVD");
  auto* main = new QVBoxLayout(this);

  auto* driveBar = new QHBoxLayout;
  driveBar->addWidget(new QLabel(" CD / DVD Drive :", this));
  ComboBoxEx1 = new AddressBox(this);
  ComboBoxEx1->setMinimumWidth(200);
  driveBar->addWidget(ComboBoxEx1);
  bCaps = new QPushButton("Capability", this);
  bCaps->setToolTip("Drive capabilities");
  driveBar->addWidget(bCaps);
  cbSpeed = new QComboBox(this);
  cbSpeed->setMinimumWidth(160);
  driveBar->addWidget(cbSpeed);
  driveBar->addStretch();
  // refresh() does not disable this button, so that it can be pressed while the core is at work
  // and the disc buttons are off.
  bAdvance = new QPushButton("ABORT", this);
  bAdvance->setToolTip("ABORT Operation");
  driveBar->addWidget(bAdvance);
  main->addLayout(driveBar);

  auto* action = new QWidget(this);
  action->setAutoFillBackground(true);
  // A style sheet also applies to child widgets, so the second rule is needed to keep the buttons
  // from turning black with the strip.
  action->setStyleSheet("QWidget { background: black; } QPushButton { background: palette(button); }");
  auto* actionLay = new QHBoxLayout(action);
  actionLay->addWidget(Still(action));
  bBurn = new QPushButton("BURN", action);
  bBurn->setToolTip("Start Burning");
  // The button's own colour would hold in every state; the second rule greys it while disabled.
  bBurn->setStyleSheet("QPushButton { color: maroon; font-weight: bold; background: palette(button); } "
                       "QPushButton:disabled { color: palette(mid); }");
  BitBtn1 = new QPushButton("Import Session", action);
  BitBtn1->setToolTip("Is Unit Ready ?");
  bQErase = new QPushButton("Q.Erase", action);
  bQErase->setToolTip("Quick Erase");
  bCErase = new QPushButton("C.Erase", action);
  bCErase->setToolTip("Full Erase (Normally not required)");
  bLoad = new QPushButton("Load", action);
  bLoad->setToolTip("Load Medium");
  bEject = new QPushButton("Eject", action);
  bEject->setToolTip("Eject Medium");
  bClose = new QPushButton("Close", action);
  for (QPushButton* b : {bBurn, BitBtn1, bQErase, bCErase, bLoad, bEject, bClose}) actionLay->addWidget(b);
  actionLay->addStretch();
  main->addWidget(action);

  ProgressStatic = new StatusLine(this);
  main->addWidget(ProgressStatic);

  auto* shell = new QSplitter(Qt::Horizontal, this);
  // A filter belongs to a model, not to a view, so the folder tree and the file list need one
  // model each. An index of one is not valid in the other: they are matched by path.
  dirs_ = new QFileSystemModel(this);
  dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  dirs_->setRootPath("/");
  files_ = new QFileSystemModel(this);
  files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
  files_->setRootPath(QDir::homePath());
  ShellTreeView1 = new QTreeView(shell);
  ShellTreeView1->setModel(dirs_);
  ShellTreeView1->setRootIndex(dirs_->index("/"));
  for (int c = 1; c < 4; ++c) ShellTreeView1->hideColumn(c);
  ShellTreeView1->setHeaderHidden(true);
  ShellListView1 = new QTreeView(shell);
  ShellListView1->setModel(files_);
  ShellListView1->setRootIsDecorated(false);
  // Folders in the list do not unfold; a double click moves the whole list into them instead.
  ShellListView1->setItemsExpandable(false);
  ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ShellListView1->setDragEnabled(true);
  ShellListView1->setDragDropMode(QAbstractItemView::DragOnly);
  // Set by hand because the tree's current folder is chosen below before the handler that moves
  // the list is connected.
  ShellListView1->setRootIndex(files_->index(QDir::homePath()));
  const QModelIndex home = dirs_->index(QDir::homePath());
  ShellTreeView1->setCurrentIndex(home);
  ShellTreeView1->scrollTo(home);
  // The list follows the tree's current folder. Setting the root path makes the model load and
  // watch that folder; setting the root index makes the view show it.
  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& i) {
            const QString path = dirs_->filePath(i);
            files_->setRootPath(path);
            ShellListView1->setRootIndex(files_->index(path));
          });
  // Moves the tree and leaves the list to the handler above, so both stay on the same folder.
  // Files are ignored.
  connect(ShellListView1, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    if (!files_->isDir(i)) return;
    const QModelIndex d = dirs_->index(files_->filePath(i));
    ShellTreeView1->setCurrentIndex(d);
  });
  shell->setStretchFactor(1, 2);
  main->addWidget(shell, 2);

  auto* projectBar = new QHBoxLayout;
  AvailableDiskSpaceST = new QLabel(this);
  projectBar->addWidget(AvailableDiskSpaceST);
  projectBar->addStretch();
  newCDfolder = new QPushButton("Create Folder", this);
  BitBtn4 = new QPushButton("Delete Files", this);
  BitBtn2 = new QPushButton("Add Files", this);
  ClearProjbut = new QPushButton("Clear Project", this);
  for (QPushButton* b : {newCDfolder, BitBtn4, BitBtn2, ClearProjbut}) projectBar->addWidget(b);
  main->addLayout(projectBar);

  auto* project = new QSplitter(Qt::Horizontal, this);
  CDTreeView = new QTreeWidget(project);
  CDTreeView->setHeaderHidden(true);
  // Created with the form as parent, because the list keeps that pointer for its drops; adding it
  // to the splitter then changes the parent.
  ListView1 = new ProjectList(this);
  project->addWidget(ListView1);
  ListView1->setColumnCount(2);
  ListView1->setHeaderLabels({"Name", "Size"});
  ListView1->header()->resizeSection(0, 300);
  ListView1->header()->resizeSection(1, 75);
  ListView1->headerItem()->setTextAlignment(1, Qt::AlignRight);
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  project->setStretchFactor(1, 2);
  main->addWidget(project, 2);

  auto* status = new QHBoxLayout;
  status->addWidget(new QLabel(" CD Progress : ", this));
  Gauge1 = new QProgressBar(this);
  Gauge1->setStyleSheet("QProgressBar { background: black; } QProgressBar::chunk { background: lime; }");
  Gauge1->setTextVisible(false);
  status->addWidget(Gauge1, 2);
  sizest = new QLabel(this);
  status->addWidget(sizest, 1);
  status->addWidget(new QLabel("Buffer : ", this));
  pBuf = new QProgressBar(this);
  pBuf->setToolTip("Software buffer status");
  pHBuf = new QProgressBar(this);
  pHBuf->setToolTip("Device buffer status");
  pHBuf->hide();
  status->addWidget(pBuf);
  status->addWidget(pHBuf);
  main->addLayout(status);

  // A box about the project (adds and imports left out) stands over the
  // project it speaks of.
  core.changed = [this] {
    // Recorded before the rebuild, which ends in refresh(): that then finds the version already
    // shown and does not rebuild a second time.
    shownVersion_ = core.projectVersion;
    rebuildTree();
  };

  // Just the interval is set here. refresh() starts and stops the timer as the core asks, and the
  // handler calls refresh() after each tick, so the end of the work is seen in the tick that
  // brings it.
  Timer1.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, [this] {
    core.tick();
    refresh();
  });

  // This item stays the tree's first top-level item for the life of the form; rebuildTree()
  // replaces its children and the handlers know it by index 0. It is set up and selected before
  // the signals are connected, so none of this reaches the core as a rename.
  auto root = new QTreeWidgetItem(CDTreeView, {"CD"});
  root->setData(0, kPathRole, "/");
  root->setIcon(0, style()->standardIcon(QStyle::SP_DriveCDIcon));
  root->setFlags(root->flags() | Qt::ItemIsEditable);
  CDTreeView->setCurrentItem(root);
  // Only the root's text can be edited: it is the volume label.
  connect(CDTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    // The signal also comes for changes of icon or data, on folders as well; these are no renames.
    if (item != CDTreeView->topLevelItem(0)) return;
    const QString text = item->text(0);
    if (!core.renameRoot(text.toStdString())) {
      // When the core refuses the name, its own label is put back. Without the blocker that would
      // raise itemChanged again and offer the old label as a new name.
      QSignalBlocker block(CDTreeView);
      item->setText(0, S(core.volumeLabel));
    }
  });
  connect(CDTreeView, &QTreeWidget::currentItemChanged, this, [this] { listFolder(); });
  connect(CDTreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) {
    // The root keeps its disc icon; folders switch between the open and the closed one.
    if (i != CDTreeView->topLevelItem(0)) i->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
  });
  connect(CDTreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) {
    if (i != CDTreeView->topLevelItem(0)) i->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
  });

  // The activated signal comes from a choice by the user, not from filling the box or setting its
  // index in code, so what showEvent() and refresh() do to the two boxes does not go back to the
  // core as a choice.
  connect(ComboBoxEx1, &QComboBox::activated, this, [this](int i) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    core.deviceChange(i);
    QApplication::restoreOverrideCursor();
    refresh();
  });
  connect(cbSpeed, &QComboBox::activated, this, [this](int i) { core.chooseSpeed(i); });
  connect(bCaps, &QPushButton::clicked, this, [this] {
    // A negative device means that none is chosen; cast to size_t it would index far outside the
    // names.
    if (core.device < 0) return;
    TCDCapsFrm caps(core.deviceNames[static_cast<size_t>(core.device)], core.capabilities(),
                    LocaleSeparators(), this);
    caps.exec();
  });
  connect(bBurn, &QPushButton::clicked, this, [this] {
    core.burnDisc();
    refresh();
  });
  connect(bQErase, &QPushButton::clicked, this, [this] {
    core.erase(true);
    refresh();
  });
  connect(bCErase, &QPushButton::clicked, this, [this] {
    core.erase(false);
    refresh();
  });
  connect(bAdvance, &QPushButton::clicked, this, [this] {
    core.abort();
    refresh();
  });
  connect(bLoad, &QPushButton::clicked, this, [this] {
    core.load();
    refresh();
  });
  connect(bEject, &QPushButton::clicked, this, [this] {
    core.eject();
    refresh();
  });
  connect(bClose, &QPushButton::clicked, this, [this] { close(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { importSession(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    QStringList paths;
    // selectedRows() gives one index for each row. The plain list of selected indexes has one for
    // each column and would add every file several times.
    for (const QModelIndex& i : ShellListView1->selectionModel()->selectedRows()) paths << files_->filePath(i);
    addLocal(paths);
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { deleteFiles(); });
  connect(ClearProjbut, &QPushButton::clicked, this, [this] {
    core.clearProject(selectedFolder().toStdString());
    rebuildTree();
  });
  connect(newCDfolder, &QPushButton::clicked, this, [this] {
    if (core.createFolder(selectedFolder().toStdString())) rebuildTree();
  });
  resize(900, 700);
}

// Qt sends this event at each show, also after the window was hidden, so shown_ limits the work to
// the first. core.show() has to come before the boxes are filled, since driveLetters and
// deviceNames are read after it.
void TCDBurnForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (shown_) return;
  shown_ = true;
  core.show();
  ComboBoxEx1->clear();
  for (const std::string& d : core.driveLetters) ComboBoxEx1->addItem(style()->standardIcon(QStyle::SP_DriveCDIcon), S(d));
  // Bounded by both lists, in case there are fewer device names than drive letters.
  for (int i = 0; i < ComboBoxEx1->count() && i < static_cast<int>(core.deviceNames.size()); ++i)
    ComboBoxEx1->setItemData(i, S(core.deviceNames[static_cast<size_t>(i)]), Qt::ToolTipRole);
  // Each address is shown whole: the window widens for the longest, as far
  // as the screen leaves room beside the bar's other controls, now, before
  // it is mapped, so that the window manager places it at its whole width.
  const int room = (screen() ? screen()->availableGeometry().width() : 1280) - kDriveBarOthers;
  // On a screen 1920 wide the room is 1920 - 520 = 1400, so a hint of 1700 gives 1400 and a hint
  // of 150 gives 200. On one 640 wide the room is 120; the inner max raises the upper bound to
  // 200, as std::clamp is undefined when the upper bound lies below the lower.
  ComboBoxEx1->setMinimumWidth(std::clamp(ComboBoxEx1->sizeHint().width(), 200, std::max(200, room)));
  // Applies the new minimum width at once instead of at a later pass of the event loop.
  layout()->activate();
  rebuildTree();
}

// The folder that adds, deletes and new folders refer to, as a project path. With no current item
// it is the root.
QString TCDBurnForm::selectedFolder() const {
  QTreeWidgetItem* i = CDTreeView->currentItem();
  return i ? i->data(0, kPathRole).toString() : QString("/");
}

// Serves both the drop and the "Add Files" button. The tree is rebuilt whatever the core took, so
// the view matches the project also when some paths were left out.
void TCDBurnForm::addLocal(const QStringList& paths) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<std::string> p;
  for (const QString& s : paths) p.push_back(s.toStdString());
  core.addLocal(selectedFolder().toStdString(), p);
  QApplication::restoreOverrideCursor();
  rebuildTree();
}

void TCDBurnForm::deleteFiles() {
  std::vector<std::string> names;
  // The core finds items by name within the selected folder, so the first column must hold the
  // bare name, with nothing added for display.
  for (QTreeWidgetItem* i : ListView1->selectedItems()) names.push_back(i->text(0).toStdString());
  core.deleteItems(selectedFolder().toStdString(), names);
  rebuildTree();
}

// Goes down depth first and gives each node its full path. The root needs its own case: "/" and
// "a" make "/a", and "/a" and "b" make "/a/b"; plain joining would give "//a", which the core and
// rebuildTree() would not match.
void TCDBurnForm::fillNode(QTreeWidgetItem* node, const QString& path) {
  for (const std::string& name : core.subFolders(path.toStdString())) {
    auto* child = new QTreeWidgetItem(node, {S(name)});
    const QString childPath = path == "/" ? "/" + S(name) : path + "/" + S(name);
    child->setData(0, kPathRole, childPath);
    child->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    fillNode(child, childPath);
  }
}

void TCDBurnForm::rebuildTree() {
  // Kept as a path, not as an item, because the items are deleted below.
  const QString keep = selectedFolder();
  QTreeWidgetItem* root = CDTreeView->topLevelItem(0);
  {
    // Removing the current item and setting a new one would each raise currentItemChanged and list
    // a folder in a half-built tree. With the signals blocked, the folder is listed once, after
    // the block.
    QSignalBlocker block(CDTreeView);
    qDeleteAll(root->takeChildren());
    fillNode(root, "/");
    root->setExpanded(true);
    // The root is the fallback when the kept folder no longer exists, for instance after it was
    // deleted or the project was cleared.
    QTreeWidgetItem* select = root;
    QTreeWidgetItemIterator it(CDTreeView);
    for (; *it; ++it)
      if ((*it)->data(0, kPathRole).toString() == keep) select = *it;
    CDTreeView->setCurrentItem(select);
  }
  listFolder();
}

// Fills the list from the core's view of the selected folder. It ends in refresh(), which may call
// rebuildTree() and so come back here; that stops after one round because refresh() records the
// version before it rebuilds.
void TCDBurnForm::listFolder() {
  ListView1->clear();
  for (const CdBurnCore::Item& i : core.list(selectedFolder().toStdString())) {
    auto* item = new QTreeWidgetItem(ListView1, {S(i.name), S(i.size)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // Image numbers 6 and 7 mark items that are already on the disc; they get a dark blue name and
    // a tooltip. With any other number the row looks plain.
    const bool disc = i.image == 6 || i.image == 7;
    QIcon icon = style()->standardIcon(i.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    item->setIcon(0, icon);
    if (disc) {
      item->setForeground(0, QBrush(Qt::darkBlue));
      item->setToolTip(0, "On the disc");
    }
    item->setData(0, kPathRole, i.image);
  }
  // Must come before refresh(), which copies the size texts from the core into the labels.
  core.showSize();
  refresh();
}

// Without session information no dialog opens and the widgets are just refreshed. The core is told
// of a cancel as well as of a choice, and a choice may be -1 when no session was selected.
void TCDBurnForm::importSession() {
  std::optional<CdBurnCore::SessionInfo> info = core.sessionInfo();
  if (info) {
    ImportSessionDialog d(*info, this);
    if (d.exec() == QDialog::Accepted) core.importSession(d.chosen());
    else core.importCancelled();
    rebuildTree();
  }
  refresh();
}

void TCDBurnForm::refresh() {
  // The writer changed the project (a write and its eject, an erase, load,
  // eject, import): the tree and the list show what it holds now.
  if (shown_ && shownVersion_ != core.projectVersion) {
    // Set before the rebuild, because rebuildTree() leads back here through listFolder(); with the
    // old number still in place the two would call each other without end.
    shownVersion_ = core.projectVersion;
    rebuildTree();
  }
  // Needs both the core's consent and no work in progress, so the disc buttons go grey as soon as
  // an operation starts and return when it ends.
  const bool disc = core.discButtonsEnabled && core.work == CdBurnCore::Work::None;
  // The core enables BURN also on a drive that cannot be used: it says why.
  bBurn->setEnabled(core.work == CdBurnCore::Work::None && core.burnEnabled);
  for (QPushButton* b : {BitBtn1, bQErase, bCErase, bLoad, bEject}) b->setEnabled(disc);
  bCaps->setEnabled(core.device >= 0);
  if (cbSpeed->count() != static_cast<int>(core.speeds.size())) {
    cbSpeed->clear();
    for (const std::string& s : core.speeds) cbSpeed->addItem(S(s));
  }
  // Setting the index in code does not raise activated, so showing the core's speed does not
  // choose it anew.
  cbSpeed->setCurrentIndex(core.speedIndex);
  ProgressStatic->setText(S(core.progressStatic));
  static_cast<StatusLine*>(ProgressStatic)->fit();
  AvailableDiskSpaceST->setText(S(core.availableSpace));
  sizest->setText(S(core.sizest));
  // The gauge counts in 64 bits but the bar takes an int, so both numbers are cut to fit. The
  // position is also held to the bar's maximum, since setValue() ignores anything above it: 130 of
  // 120 shows as a full bar.
  Gauge1->setMaximum(static_cast<int>(std::min<int64_t>(core.gaugeMax, INT32_MAX)));
  Gauge1->setValue(static_cast<int>(std::min<int64_t>(core.gaugePos, Gauge1->maximum())));
  pBuf->setValue(core.pBuf);
  // The device buffer shows once the drive has told its size.
  if (core.pHBufMax > 0) {
    pHBuf->show();
    pHBuf->setMaximum(100);
  } else {
    pHBuf->hide();
  }
  // Percent of the device buffer: 512 of 2048 gives 51200 / 2048 = 25. The multiplication comes
  // first, as 512 / 2048 is 0 in whole numbers. The test guards against dividing by zero while the
  // size is unknown.
  pHBuf->setValue(core.pHBufMax > 0 ? static_cast<int>(std::clamp<int64_t>(core.pHBuf * 100 / core.pHBufMax, 0, 100))
                                    : 0);
  // The timer's own state remembers what was done last, so the wait cursor is pushed once at the
  // start and popped once at the end, however often refresh() runs between. Override cursors form
  // a stack: an extra push would leave the pointer waiting. The beep marks the end of the work.
  if (core.timerRunning && !Timer1.isActive()) {
    Timer1.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (!core.timerRunning && Timer1.isActive()) {
    Timer1.stop();
    QApplication::restoreOverrideCursor();
    QApplication::beep();
  }
}

// Tied to the focus of the project list, so that Delete pressed in the shell views or the tree
// does not remove project items.
void TCDBurnForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete && ListView1->hasFocus()) {
    deleteFiles();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Ignoring the event keeps the window open, and refresh() shows whatever the core has to say about
// the refusal. An accepted close goes on to QDialog, which calls reject() on a visible dialog, so
// mayClose() is asked there again.
void TCDBurnForm::closeEvent(QCloseEvent* e) {
  if (!core.mayClose()) {
    e->ignore();
    refresh();
    return;
  }
  QDialog::closeEvent(e);
}

// Escape reaches a dialog here without a close event, so the same question has to be put in this
// place too.
void TCDBurnForm::reject() {
  if (!core.mayClose()) {
    refresh();
    return;
  }
  QDialog::reject();
}

// Shows a copy of the drive's capabilities as they were when the dialog was made; nothing in it
// refers to the drive afterwards. The number separators come from the caller.
TCDCapsFrm::TCDCapsFrm(const std::string& deviceName, const burn::DriveCaps& c, NumberSeparators sep,
                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Device Capabilities");
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(S("  " + deviceName), this));
  auto* grid = new QGridLayout;
  const std::pair<const char*, bool> read[] = {
      {"Read CDR", c.readCdr},       {"Read CDRW", c.readCdrw},       {"Read DVD", c.readDvd},
      {"Read DVD-R", c.readDvdR},    {"Read DVD-RW", c.readDvdRw},    {"Read DVD-RAM", c.readDvdRam},
      {"Read DVD+R", c.readDvdPlusR}, {"Read DVD+RW", c.readDvdPlusRw},
  };
  const std::pair<const char*, bool> write[] = {
      {"Write CDR", c.writeCdr},         {"Write CDRW", c.writeCdrw},       {"Write DVD-R", c.writeDvdR},
      {"Write DVD-RW", c.writeDvdRw},    {"Write DVD+R", c.writeDvdPlusR},  {"Write DVD+RW", c.writeDvdPlusRw},
      {"Write DVD-RAM", c.writeDvdRam},  {"Write Test", c.writeTest},       {"Underrun Protection", c.underrunProtection},
  };
  int row = 0;
  for (const auto& [text, on] : read) {
    auto* b = new QCheckBox(text, this);
    b->setChecked(on);
    // Disabled because the boxes report facts and are not choices.
    b->setEnabled(false);
    grid->addWidget(b, row++, 0);
  }
  // Starts again at the top, so that the eight read boxes and the nine write boxes stand side by
  // side in columns 0 and 1.
  row = 0;
  for (const auto& [text, on] : write) {
    auto* b = new QCheckBox(text, this);
    b->setChecked(on);
    b->setEnabled(false);
    grid->addWidget(b, row++, 1);
  }
  lay->addLayout(grid);
  lay->addWidget(new QLabel(S("Max Write Speed : " + formatPattern(c.maxWriteSpeed, "0 KB/s", sep.thousands, sep.decimal)), this));
  lay->addWidget(new QLabel(S("Max Read Speed  : " + formatPattern(c.maxReadSpeed, "0 KB/s", sep.thousands, sep.decimal)), this));
  auto* close = new QPushButton("Close", this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(close, 0, Qt::AlignRight);
  // Has to follow the last widget: the hint counts just what the layout holds by then, and the
  // size cannot change later.
  setFixedSize(sizeHint());
}

// Copies the texts into widgets and keeps no reference, so the session information need not
// outlive the constructor. The list rows keep the order of info.sessions, which gives chosen() its
// meaning.
ImportSessionDialog::ImportSessionDialog(const CdBurnCore::SessionInfo& info, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Import Session");
  auto* lay = new QVBoxLayout(this);
  sessions = new QListWidget(this);
  for (const std::string& s : info.sessions) sessions->addItem(S(s));
  // The newest session is the one a disc shows and the one to build on;
  // the keys move the choice from there.
  if (sessions->count() > 0) sessions->setCurrentRow(sessions->count() - 1);
  lay->addWidget(sessions);
  sessions->setFocus();
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Disk Type", this), 0, 0);
  grid->addWidget(new QLabel(S(info.discType), this), 0, 1);
  grid->addWidget(new QLabel("Free Space on Disk", this), 1, 0);
  grid->addWidget(new QLabel(S(info.freeSpace), this), 1, 1);
  lay->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  lay->addWidget(buttons);
}

// The row is an index into info.sessions: with three sessions and the choice left as it was, 2.
// Both tests are needed, since the list may be empty, with no current item, or its current item
// may have been deselected; either gives -1.
int ImportSessionDialog::chosen() const {
  return sessions->currentItem() && sessions->currentItem()->isSelected() ? sessions->currentRow() : -1;
}

}  // namespace zen::channels
