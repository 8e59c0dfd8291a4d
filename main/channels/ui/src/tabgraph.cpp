/*
 * Builds a top-level window that plots channels, lists their values and offers toolbar commands on
 * them. GraphModel holds the data and the rules. The window passes a user action to the model,
 * then rebuilds the plot, legend panels and list buttons from it, mostly through Redraw().
 * Channels enter through AddChannel(), which takes ownership. They move between windows by drags
 * that carry the sender's address, checked against the host's window list. Time travels through
 * the host: a clicked point calls SetTime(), and SyncToTime() brings a time back to the cursor,
 * list row and readouts. The constructor must create the plot before it loads the default layout.
 */
#include "zen/channels/ui/tabgraph.h"

#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/series_math_dialog.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QMenu>
#include <QSaveFile>
#include <QSpinBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "qcustomplot.h"
#include "zen/channels/writers.h"
#ifdef ZEN_HAVE_SHELL_HELPERS
#include "zen/shell/helpers.h"
#endif

namespace zen {

namespace {

// Decodes the bytes as UTF-8, which is what QString::fromStdString assumes of its input.
QString Q(const std::string& s) { return QString::fromStdString(s); }

bool ValidFileName(const std::string& path) {
#ifdef ZEN_HAVE_SHELL_HELPERS
  return shell::IsValidFileName(path, false);
#else
  // Until the shell's helper is in: a name without the characters Windows
  // refuses, in a folder that exists.
  const std::filesystem::path p(path);
  // filename() keeps the part after the last separator, so a drive colon or a folder's own
  // characters are not tested here. "out/a?.dat" is refused for its "?". The 255 limit counts
  // bytes, not letters.
  const std::string name = p.filename().string();
  if (name.empty() || name.size() > 255 || name.find_first_of("\\/:*?\"<>|") != std::string::npos) return false;
  // With an error code, is_directory() answers false for a folder it cannot query instead of
  // throwing.
  std::error_code ec;
  // A bare name such as "run.dat" has no parent path and passes without a folder check; it is then
  // relative to the working directory.
  return p.parent_path().empty() || std::filesystem::is_directory(p.parent_path(), ec);
#endif
}

}  // namespace

// The list view's rows, computed on demand so a long channel lists at once.
class ChannelListModel : public QAbstractTableModel {
 public:
  ChannelListModel(GraphModel& m, QObject* parent) : QAbstractTableModel(parent), m_(m) {}
  // Switching channel changes the row count and the headers together, so the whole model is reset.
  // The view drops its selection and asks for everything again.
  void show(int index) {
    beginResetModel();
    index_ = index;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override {
    // A table has no child rows; Qt asks for them with a valid parent and must be told 0.
    if (parent.isValid()) return 0;
    // Qt counts rows in an int, so a longer channel is cut off at INT32_MAX rows.
    return static_cast<int>(std::min<long long>(m_.ListRowCount(index_), INT32_MAX));
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole || !i.isValid()) return {};
    // The graph model numbers rows from 1 and Qt from 0: view row 0 fetches list row 1.
    // SyncToTime() makes the opposite shift.
    const ListRow r = m_.ListRowAt(index_, i.row() + 1);
    return Q(i.column() == 0 ? r.time : i.column() == 1 ? r.x : r.y);
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // Row labels also start at 1, so they show the same number that ListRowAt() receives.
    if (o == Qt::Vertical) return section + 1;
    return Q(m_.ListHeader(index_)[static_cast<std::size_t>(section)]);
  }

 private:
  // Borrowed from the owning TABgraph, not copied. Cell values are read afresh on each request,
  // but the view learns of a changed row count through the reset in show().
  GraphModel& m_;
  int index_ = 0;
};

// One legend entry: colour bar and the two readouts; a press selects.
class LegendPanel : public QFrame {
 public:
  LegendPanel(int index, uint32_t colour, TABgraph* owner, QWidget* parent) : QFrame(parent), index_(index), owner_(owner) {
    setFixedHeight(47);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 2);
    lay->setSpacing(1);
    auto* bar = new QFrame(this);
    bar->setFixedHeight(5);
    // Without this a child widget does not paint its palette's Window colour, and the bar would
    // not show the channel's colour.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, FromColorRef(colour));
    bar->setPalette(pal);
    lay->addWidget(bar);
    QFont f("MS Sans Serif");
    f.setPointSize(6);
    // Looping over the addresses of the two members gives both labels the same setup and fills in
    // the pointers. y_ comes first, so it sits above x_.
    for (QLabel** l : {&y_, &x_}) {
      *l = new QLabel(this);
      (*l)->setAlignment(Qt::AlignCenter);
      (*l)->setFont(f);
      QPalette lp = (*l)->palette();
      lp.setColor(QPalette::WindowText, FromColorRef(colour));
      (*l)->setPalette(lp);
      (*l)->setFixedHeight(13);
      lay->addWidget(*l);
    }
  }
  void setTexts(const QString& y, const QString& x) {
    y_->setText(y);
    x_->setText(x);
  }
  // Selected is a flat plain box, unselected the raised panel set in the constructor.
  void setBorder(bool on) { setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : (QFrame::Panel | QFrame::Raised)); }
  QString yText() const { return y_->text(); }
  QString xText() const { return x_->text(); }

 protected:
  void mousePressEvent(QMouseEvent* e) override { owner_->PressLegend(index_, e->button()); }

 private:
  // Position in the model's channel list, fixed for the panel's life. It stays right because
  // rebuildLegendWidgets() replaces the panels when Redraw() runs after a channel is added or
  // removed.
  int index_;
  TABgraph* owner_;
  QLabel* y_ = nullptr;
  QLabel* x_ = nullptr;
};

// The trash can: takes graph drags from its own window.
class TrashCan : public QLabel {
 public:
  // decode turns the dragged data into a graph window of the host's list, or null. Both results
  // may go to DropOnTrash(), which ignores a sender other than its own window.
  TrashCan(TABgraph* owner, std::function<TABgraph*(const QMimeData*)> decode)
      : QLabel(owner), owner_(owner), decode_(std::move(decode)) {
    setAcceptDrops(true);
    setText("Trash");
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(32);
    setToolTip("Drop a channel here to remove it");
  }

 protected:
  // Looks at the data format alone; which window sent the drag is settled at the drop.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasFormat(TABgraph::kGraphMime)) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    owner_->DropOnTrash(decode_(e->mimeData()));
    e->acceptProposedAction();
  }

 private:
  TABgraph* owner_;
  std::function<TABgraph*(const QMimeData*)> decode_;
};

// Closing the window deletes it (WA_DeleteOnClose), so it must be created with new. The toolbar
// lambdas use plot_ and list_, which are created further down; that works because they run on a
// trigger, after construction.
TABgraph::TABgraph(GraphHost& host) : QWidget(host.OwnerWindow(), Qt::Window), host_(host) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  setWindowTitle(Q(model_.Caption));
  resize(760, 480);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  toolbar_ = new widgets::BandBar(this);
  toolbar_->setObjectName("GraphBand");
  top->addWidget(toolbar_);

  // Adds a button and ties it to a callable. triggered carries a bool, which Qt drops for
  // callables without a parameter, so plain and checkable commands can share this helper.
  auto add = [&](const QString& text, auto fn) {
    QAction* a = toolbar_->addAction(text);
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  add("Export Graph", [this] { ExportGraph(); });
  add("Print / Export", [this] { Print(); });
  add("Copy Image to Clipboard", [this] { CopyToClipboard(); });
  add("Export T/HIS", [this] { ExportTHIS(); })->setToolTip("Save T/HIS");
  add("ExportXL", [this] { ExportXL(); });
  // Zoom state lives in two places that must agree: the plot acts on its own, while the press
  // handler and the context menu below test the model's flag to decide whether a drag may start.
  QAction* zoom = add("Enable Zoom", [this](bool on) {
    model_.ZoomEnabled = on;
    plot_->setZoomEnabled(on);
  });
  zoom->setCheckable(true);
  add("Undo Zoom", [this] { plot_->undoZoom(); });
  QAction* scroll = add("Zoom Scrolling", [this](bool on) { plot_->setZoomScrolling(on); });
  scroll->setCheckable(true);
  add("Graph Information", [this] { GraphInformation(); });
  add("Invert", [this] { InvertChannels(); });
  add("List Font", [this] {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, list_->font(), this);
    if (ok) list_->setFont(f);
  });
  add("Rename", [this] { RenameDialog(); });
  add("Scale", [this] { ScaleDialog(); });
  add("Series Maths", [this] { SeriesMaths(); });
  add("Quick Vel / Disp", [this] { OpenQuickVDDialog(); });
  for (int cls : {60, 180, 600, 1000}) add("CFC " + QString::number(cls), [this, cls] { FilterButton(cls); });
  auto* cursorGroup = new QActionGroup(this);
  const std::pair<const char*, PlotView::CursorStyle> styles[] = {
      {"Vertical Line", PlotView::CursorStyle::VerticalLine},
      {"Cross Hair", PlotView::CursorStyle::CrossHair},
      {"Inverted Rectangle", PlotView::CursorStyle::InvertedRectangle}};
  for (const auto& [text, style] : styles) {
    // The init-capture copies the style under its own name, since C++17 does not allow a
    // structured binding to be captured directly.
    QAction* a = add(text, [this, style = style] { plot_->setCursorStyle(style); });
    a->setCheckable(true);
    // setChecked() emits toggled, not triggered, so the lambda does not run here, where plot_ has
    // not been created yet.
    a->setChecked(style == PlotView::CursorStyle::VerticalLine);
    cursorGroup->addAction(a);
  }

  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::West);
  top->addWidget(tabs_, 1);

  auto* graphPage = new QSplitter(Qt::Horizontal);
  plot_ = new PlotView(graphPage);
  graphPage->addWidget(plot_);
  auto* legendOuter = new QWidget(graphPage);
  legendOuter->setObjectName("Legend");
  auto* lo = new QVBoxLayout(legendOuter);
  lo->setContentsMargins(1, 1, 1, 1);
  auto* scrollArea = new QScrollArea(legendOuter);
  scrollArea->setWidgetResizable(true);
  legend_ = new QWidget(scrollArea);
  legendLayout_ = new QVBoxLayout(legend_);
  legendLayout_->setContentsMargins(1, 2, 1, 2);
  legendLayout_->setSpacing(2);
  // The stretch stays the last item and pushes the panels to the top; rebuildLegendWidgets()
  // inserts panels in front of it.
  legendLayout_->addStretch(1);
  scrollArea->setWidget(legend_);
  lo->addWidget(scrollArea, 1);
  trash_ = new TrashCan(this, [this](const QMimeData* m) { return graphFromMime(m); });
  lo->addWidget(trash_);
  graphPage->addWidget(legendOuter);
  graphPage->setStretchFactor(0, 1);
  graphPage->setSizes({600, 140});
  tabs_->addTab(graphPage, "Graph View");

  auto* listPage = new QWidget;
  auto* lp = new QVBoxLayout(listPage);
  listTitle_ = new QLabel(listPage);
  lp->addWidget(listTitle_);
  auto* row = new QHBoxLayout;
  list_ = new QTableView(listPage);
  listModel_ = new ChannelListModel(model_, this);
  list_->setModel(listModel_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->verticalHeader()->setDefaultSectionSize(18);
  row->addWidget(list_, 1);
  listButtons_ = new QWidget(listPage);
  listButtons_->setFixedWidth(120);
  // Constructing the layout with the widget installs it there; rebuildLegendWidgets() gets it back
  // through layout().
  new QVBoxLayout(listButtons_);
  row->addWidget(listButtons_);
  lp->addLayout(row, 1);
  tabs_->addTab(listPage, "List View");

  connect(plot_, &PlotView::pointClicked, this, [this](int s, int p, Qt::MouseButton) { ClickPoint(s, p); });
  connect(plot_, &PlotView::axisDoubleClicked, this, [this](QCPAxis* a) { SetAxisDialog(a); });
  // Arms a possible drag without starting it. It needs zoom off, because a zoom uses the same
  // mouse gesture, and at least one selected channel. The button is remembered because it later
  // decides between copying and cross plotting.
  connect(plot_, &PlotView::plotPressed, this, [this](Qt::MouseButton b) {
    rightButtonPress_ = (b == Qt::RightButton);
    pressed_ = !model_.ZoomEnabled && model_.SelectedCount > 0;
    pressPos_ = QCursor::pos();
  });
  // A drag starts once the pointer has moved far enough from the press, measured as horizontal
  // plus vertical distance. With a start distance of 10, a move of 6 right and 4 down is enough; a
  // shorter one remains a click.
  connect(plot_->plot(), &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    if (pressed_ && (e->buttons() & (Qt::LeftButton | Qt::RightButton)) &&
        (QCursor::pos() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      // Cleared before startDrag(), which runs an event loop of its own; further moves must not
      // start a second drag.
      pressed_ = false;
      startDrag();
    }
  });
  connect(plot_->plot(), &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { pressed_ = false; });
  plot_->plot()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(plot_->plot(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // With channels selected the right button starts a cross-plot drag instead.
    if (!model_.ZoomEnabled && model_.SelectedCount > 0) return;
    // Brings the model's precision in line with the plot's, since CustomizeDialog() fills its
    // precision box from the model.
    model_.Decimals = plot_->style().precision;
    QMenu menu(this);
    menu.addAction("Customize...", this, [this] { CustomizeDialog(); });
    menu.addAction("Undo Zoom", this, [this] { plot_->undoZoom(); });
    menu.addAction("Export Graph", this, [this] { ExportGraph(); });
    menu.exec(plot_->plot()->mapToGlobal(pos));
  });
  // Must follow the creation of plot_, because it calls setStyle() on it.
  LoadDefaultLayout();
}

// closeEvent() has already removed a window that was closed; this covers one deleted without
// closing. Removing a pointer that is not in the list does nothing.
TABgraph::~TABgraph() {
  auto& list = host_.GraphWindows();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Buttons are looked up by their exact visible text, so a changed caption also has to be changed
// at the lookups, such as "Quick Vel / Disp" in Redraw(). An unknown text gives null.
QAction* TABgraph::action(const QString& text) const {
  for (QAction* a : toolbar_->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QString TABgraph::DefaultLayoutPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/zentaro/system/defgraph.json";
}

void TABgraph::LoadDefaultLayout() {
  QFile f(DefaultLayoutPath());
  GraphStyle st;
  if (f.open(QIODevice::ReadOnly)) {
    // Text that is not a JSON object gives an empty one, and a missing key or one of the wrong
    // type falls back to the style's built-in value. Numbers are then clamped: a stored lineWidth
    // of 25 becomes 10.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    st.lineWidth = std::clamp(o.value("lineWidth").toInt(st.lineWidth), 1, 10);
    st.grid = o.value("grid").toBool(st.grid);
    // The colour is kept as text and taken over only if QColor can read it.
    if (QColor(o.value("background").toString()).isValid()) st.background = o.value("background").toString();
    if (!o.value("fontFamily").toString().isEmpty()) st.fontFamily = o.value("fontFamily").toString();
    st.fontSize = std::clamp(o.value("fontSize").toInt(st.fontSize), 4, 48);
    st.precision = std::clamp(o.value("precision").toInt(st.precision), 0, 7);
  }
  plot_->setStyle(st);
  // Precision is held both in the plot's style and in the model. Set the two together, as here and
  // in ApplyCustomization().
  model_.Decimals = st.precision;
}

// Saves the style the plot has now, so a new style must be applied before this is called. The keys
// are the ones LoadDefaultLayout() reads.
bool TABgraph::SaveDefaultLayout() const {
  const GraphStyle& st = plot_->style();
  QJsonObject o;
  o["lineWidth"] = st.lineWidth;
  o["grid"] = st.grid;
  o["background"] = st.background;
  o["fontFamily"] = st.fontFamily;
  o["fontSize"] = st.fontSize;
  o["precision"] = st.precision;
  const QString path = DefaultLayoutPath();
  // QSaveFile does not create folders, so the path is made first.
  QDir().mkpath(QFileInfo(path).path());
  QSaveFile f(path);  // temporary name, renamed on commit
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(o).toJson());
  // commit() also fails if an earlier write failed, which is why write() is not checked; the
  // previous file is then left in place.
  return f.commit();
}

// Colours match channels by position. A shorter list leaves the remaining channels as they are,
// and surplus colours are ignored.
void TABgraph::ApplyCustomization(const GraphStyle& style, const std::vector<uint32_t>& colours) {
  GraphStyle st = style;
  st.precision = std::clamp(st.precision, 0, 7);
  plot_->setStyle(st);
  model_.Decimals = st.precision;
  for (std::size_t k = 0; k < colours.size() && k < model_.Channels.size(); ++k) model_.Channels[k]->Colour = colours[k];
  Redraw();
}

// Works on copies of the style and colours and applies them after OK, so Cancel leaves the graph
// untouched. The button lambdas hold references to these locals, which is valid because exec()
// blocks until the dialog ends.
void TABgraph::CustomizeDialog() {
  QDialog d(this);
  d.setWindowTitle("Customize Graph");
  auto* form = new QFormLayout(&d);
  GraphStyle st = plot_->style();
  std::vector<uint32_t> colours;
  for (const auto& c : model_.Channels) colours.push_back(c->Colour);
  for (std::size_t k = 0; k < model_.Channels.size(); ++k) {
    auto* b = new QPushButton(Q(model_.Channels[k]->Header.name()), &d);
    auto paint = [b](uint32_t c) { b->setStyleSheet("background-color: " + FromColorRef(c).name()); };
    paint(colours[k]);
    connect(b, &QPushButton::clicked, &d, [&colours, k, paint, &d] {
      QColor c = QColorDialog::getColor(FromColorRef(colours[k]), &d);
      if (!c.isValid()) return;
      // Packs red into the lowest byte, then green, then blue, the order of a Windows COLORREF.
      // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023, or 0x0080FF.
      colours[k] = static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
                   (static_cast<uint32_t>(c.blue()) << 16);
      paint(colours[k]);
    });
    form->addRow("Series " + QString::number(k + 1), b);
  }
  auto* width = new QSpinBox(&d);
  width->setRange(1, 10);
  width->setValue(st.lineWidth);
  form->addRow("Line width", width);
  auto* grid = new QCheckBox(&d);
  grid->setChecked(st.grid);
  form->addRow("Grid", grid);
  auto* bg = new QPushButton(st.background, &d);
  connect(bg, &QPushButton::clicked, &d, [bg, &d] {
    QColor c = QColorDialog::getColor(QColor(bg->text()), &d);
    if (c.isValid()) bg->setText(c.name());
  });
  form->addRow("Background", bg);
  auto* font = new QPushButton(st.fontFamily + " " + QString::number(st.fontSize), &d);
  QFont chosen(st.fontFamily, st.fontSize);
  connect(font, &QPushButton::clicked, &d, [&chosen, font, &d] {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, chosen, &d);
    if (!ok) return;
    chosen = f;
    font->setText(f.family() + " " + QString::number(f.pointSize()));
  });
  form->addRow("Font", font);
  auto* precision = new QSpinBox(&d);
  precision->setRange(0, 7);
  precision->setValue(model_.Decimals);
  form->addRow("Data precision", precision);
  auto* asDefault = new QCheckBox("Use for new graphs", &d);
  form->addRow(asDefault);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(bb);
  if (d.exec() != QDialog::Accepted) return;
  st.lineWidth = width->value();
  st.grid = grid->isChecked();
  st.background = bg->text();
  st.fontFamily = chosen.family();
  // A font sized in pixels reports a point size of -1; the old size is kept then.
  st.fontSize = chosen.pointSize() > 0 ? chosen.pointSize() : st.fontSize;
  st.precision = precision->value();
  ApplyCustomization(st, colours);
  // Comes after ApplyCustomization() because SaveDefaultLayout() reads the plot's style. The check
  // box is tested first, so nothing is written unless it is ticked.
  if (asDefault->isChecked() && !SaveDefaultLayout()) host_.Ui().Error("Cannot write " + DefaultLayoutPath().toStdString());
}

// Ownership passes to the model. If the model refuses the channel, its message is shown and the
// plot and list stay as they were. On success the list goes back to the first channel.
void TABgraph::AddChannel(std::unique_ptr<TABChannel> channel) {
  if (auto err = model_.AddChannel(std::move(channel))) {
    host_.Ui().Error(*err);
    return;
  }
  // Override cursors form a stack, so this call needs its matching restore on the way out.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Redraw();
  ShowChannelList(0);
  QApplication::restoreOverrideCursor();
}

// Brings the window in line with the model after a change. The order matters: RebuildLegend() must
// run before rebuildLegendWidgets() reads the entries, and the x range is set after build() has
// put the curves in place.
void TABgraph::Redraw() {
  setWindowTitle(Q(model_.Caption));
  model_.RebuildLegend();
  plot_->build(model_);
  if (QAction* q = action("Quick Vel / Disp")) q->setEnabled(model_.QuickVelDispEnabled());
  // A cross plot stays out of the host's shared x range; CrossPlot() fits its axis to the data
  // instead.
  if (!model_.CrossPlotted) ApplyMasterRange();
  rebuildLegendWidgets();
}

// Deletes the panels and list buttons and creates new ones. Do not call it from a panel's or
// button's own press handler, as it would delete the widget still handling the event.
void TABgraph::rebuildLegendWidgets() {
  for (LegendPanel* p : panels_) delete p;
  panels_.clear();
  QLayout* bl = listButtons_->layout();
  // takeAt() hands over the layout item, which does not own its widget, so both are deleted. The
  // stretch item has no widget, and deleting null is harmless.
  while (QLayoutItem* it = bl->takeAt(0)) {
    delete it->widget();
    delete it;
  }
  for (std::size_t k = 0; k < model_.Channels.size(); ++k) {
    const TABChannel& c = *model_.Channels[k];
    auto* p = new LegendPanel(static_cast<int>(k), c.Colour, this, legend_);
    p->setToolTip(Q(c.Header.name()));
    // Legend is indexed without a check, so it needs at least as many entries as there are
    // channels when this runs.
    p->setTexts(Q(model_.Legend[k].yReadout), Q(model_.Legend[k].xReadout));
    legendLayout_->insertWidget(static_cast<int>(k), p);
    panels_.push_back(p);
    auto* b = new QPushButton(Q(c.Header.name()), listButtons_);
    b->setFixedHeight(20);
    b->setToolTip(Q(c.Header.name()));
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, FromColorRef(c.Colour));
    b->setPalette(pal);
    const int idx = static_cast<int>(k);
    connect(b, &QPushButton::pressed, this, [this, idx] { ShowChannelList(idx); });
    bl->addWidget(b);
  }
  // The loop above also removed the old stretch, so it is added again. QLayout has no
  // addStretch(), hence the cast to the type the constructor installed.
  static_cast<QVBoxLayout*>(bl)->addStretch(1);
}

// Equal limits mean the host has no range to share. Limits 0 and 150 set the axis to 0..150; 0 and
// 0 fit it to the data.
void TABgraph::ApplyMasterRange() {
  const double lo = host_.MMETMinX(), hi = host_.MMETMaxX();
  if (lo != hi)
    plot_->setXRange(lo, hi);
  else
    plot_->autoX();
}

// ListChannel() decides which index is really listed, and that result, not the argument, is stored
// for SyncToTime() and FilterButton(). With no channels the title is blank and the channel list is
// not indexed.
void TABgraph::ShowChannelList(int index) {
  listed_ = model_.ListChannel(index);
  listTitle_->setText(model_.Channels.empty() ? QString() : Q(model_.Channels[static_cast<std::size_t>(listed_)]->Header.name()));
  listModel_->show(listed_);
}

// The cursor and the list row move only if the cursor's series has a point for this time; the
// readout labels are refreshed either way.
void TABgraph::SyncToTime(double t) {
  const auto row = model_.SyncToTime(t, listed_);
  if (auto q = model_.CursorPoint(t)) {
    plot_->setCursor(model_.CursorSeries, *q);
    // The row is optional and counts from 1. Row 0 or one past the end selects nothing; row 1
    // selects view row 0.
    if (row && *row >= 1 && *row <= listModel_->rowCount({})) list_->selectRow(static_cast<int>(*row - 1));
  }
  updateReadoutLabels();
}

void TABgraph::updateReadoutLabels() {
  for (std::size_t k = 0; k < panels_.size() && k < model_.Legend.size(); ++k)
    panels_[k]->setTexts(Q(model_.Legend[k].yReadout), Q(model_.Legend[k].xReadout));
}

// at() throws std::out_of_range for a bad index. A negative k becomes a huge unsigned value and
// throws as well.
QString TABgraph::yReadout(int k) const { return panels_.at(static_cast<std::size_t>(k))->yText(); }
QString TABgraph::xReadout(int k) const { return panels_.at(static_cast<std::size_t>(k))->xText(); }

// Later channels move down one index, so the indexed widgets are rebuilt and the list returns to
// channel 0 rather than keeping a stale index.
void TABgraph::RemoveChannel(int index) {
  model_.RemoveChannel(index);
  Redraw();
  ShowChannelList(0);
}

// Chooses the series that SyncToTime() hands to the plot as the cursor's series.
void TABgraph::SetCursorSubset(int series) {
  model_.CursorSeries = series;
  plot_->plot()->replot();
}

// Runs inside a panel's mouse event, so it restyles the panels instead of rebuilding them. All
// borders are refreshed because one press can change the selection of other channels too.
void TABgraph::PressLegend(int k, Qt::MouseButton button) {
  model_.PressLegend(k, button == Qt::LeftButton);
  for (std::size_t i = 0; i < panels_.size() && i < model_.Legend.size(); ++i) panels_[i]->setBorder(model_.Legend[i].selected);
  SetCursorSubset(k);
}

// Does not move the cursor itself: the point's time goes to the host.
void TABgraph::ClickPoint(int series, int point) { host_.SetTime(model_.HotSpotTime(series, point)); }

// ---------------------------------------------------------------- drag and drop

TABgraph* TABgraph::graphFromMime(const QMimeData* mime) const {
  if (!mime || !mime->hasFormat(kGraphMime)) return nullptr;
  // The data is the sender's address as decimal text, written by startDrag(). Unreadable text
  // gives 0, which matches no window. The number is compared with known windows and never used as
  // a pointer itself.
  const quintptr p = mime->data(kGraphMime).toULongLong();
  // Only windows of this program's list are believed.
  for (TABgraph* g : host_.GraphWindows())
    if (reinterpret_cast<quintptr>(g) == p) return g;
  return nullptr;
}

// exec() blocks until the drop has been handled. A drop on the trash can close this window
// meanwhile, so use no member after it. The QDrag takes ownership of the mime data.
void TABgraph::startDrag() {
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kGraphMime, QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(this))));
  // dropEvent() reads this text back: "right" asks for a cross plot, anything else for copies.
  mime->setData("application/x-zentaro-graph-button", QByteArray(rightButtonPress_ ? "right" : "left"));
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction);
}

void TABgraph::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(kGraphMime) || e->mimeData()->hasFormat(kReportMime)) e->acceptProposedAction();
}

void TABgraph::dropEvent(QDropEvent* e) {
  if (e->mimeData()->hasFormat(kReportMime)) {
    std::unique_ptr<TABChannel> c;
    // The host builds the channel from its tree selection; a result other than 0, or no channel,
    // adds nothing.
    if (host_.MakeChannelFromTreeSelection(c) == 0 && c) DropReportChannel(std::move(c));
    e->acceptProposedAction();
    return;
  }
  // A graph drag whose sender is not in the host's list is left unaccepted.
  if (TABgraph* sender = graphFromMime(e->mimeData())) {
    const bool right = e->mimeData()->data("application/x-zentaro-graph-button") == "right";
    DropFrom(sender, right);
    e->acceptProposedAction();
  }
}

void TABgraph::DropFrom(TABgraph* sender, bool rightButton) {
  if (!sender) return;
  // Tested before the button, so neither copying nor cross plotting can use a graph as its own
  // source.
  if (sender == this) {
    host_.Ui().Error("You cannot drop a channel onto it's own graph");
    return;
  }
  if (rightButton) {
    CrossPlot(*sender);
    return;
  }
  // The sender keeps its channels, since copies are moved in. They are added one by one, so a
  // refused copy shows its own error and the rest still follow.
  for (auto& c : sender->model_.CopiesOfSelected()) AddChannel(std::move(c));
}

void TABgraph::DropOnTrash(TABgraph* sender) {
  if (sender != this) return;
  // Removing the last channel would leave an empty graph, so the window closes instead. close()
  // goes through closeEvent(), where the user may still refuse.
  if (model_.Channels.size() < 2) {
    close();
    return;
  }
  const auto sel = model_.Selected();
  // One drop removes one channel, the first selected: with 1 and 3 selected, channel 1 goes.
  if (!sel.empty()) RemoveChannel(sel.front());
}

// The graph gets a copy made by CreateCopy(); the channel passed in is freed on return.
void TABgraph::DropReportChannel(std::unique_ptr<TABChannel> channel) {
  AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(*channel)));
}

// Returns a reference to one shared function, so a caller can replace how dialogs run, for example
// to fill one in and accept it without showing it. SeriesMaths() and GraphInformation() go through
// it; the other dialogs here call exec() directly.
std::function<int(QDialog&)>& TABgraph::DialogRunner() {
  static std::function<int(QDialog&)> run = [](QDialog& d) { return d.exec(); };
  return run;
}

namespace {
// The pointers are borrowed and valid while the model keeps these channels.
std::vector<const TABChannel*> ChannelList(const GraphModel& m) {
  std::vector<const TABChannel*> v;
  for (const auto& c : m.Channels) v.push_back(c.get());
  return v;
}
}  // namespace

// The combined channel opens in a graph window of its own, so this graph is unchanged. A null
// result comes with the reason in error.
void TABgraph::SeriesMaths() {
  SeriesMathDialog d(host_, this);
  d.SetChannels(ChannelList(model_));
  if (DialogRunner()(d) != QDialog::Accepted) return;
  std::string error;
  std::unique_ptr<TABChannel> r = d.combined(&error);
  if (!r) {
    host_.Ui().Error(error);
    return;
  }
  if (TABgraph* g = NewChannelGraph(host_, std::move(r))) g->raise();
}

void TABgraph::GraphInformation() {
  ChanInfoDialog d(this);
  // The dialog gets the x range in view at this moment, so a zoom narrows what it is given.
  const QCPRange range = plot_->plot()->xAxis->range();
  d.setChannels(ChannelList(model_), range.lower, range.upper);
  DialogRunner()(d);
}

// Does not use Redraw(), which would rebuild the legend from scratch in the model. The axis labels
// are set after build() so that the model's cross plot labels stand.
void TABgraph::CrossPlot(TABgraph& sender) {
  if (auto err = model_.CrossPlot(sender.model_)) {
    host_.Ui().Error(*err);
    return;
  }
  setWindowTitle(Q(model_.Caption));
  plot_->build(model_);
  rebuildLegendWidgets();
  plot_->setAxisLabels(Q(model_.XAxisLabel), Q(model_.YAxisLabel));
  plot_->autoX();
  ShowChannelList(0);
}

// ---------------------------------------------------------------- toolbar

void TABgraph::FilterButton(int cfcClass) {
  // An error is reported but does not stop the redraw, so whatever the model did change is still
  // drawn.
  if (auto err = model_.FilterButton(cfcClass)) host_.Ui().Error(*err);
  // Copied before Redraw(), so a cross plot gets back the labels it had when the redraw is done.
  const QString x = Q(model_.XAxisLabel), y = Q(model_.YAxisLabel);
  Redraw();
  if (model_.CrossPlotted) plot_->setAxisLabels(x, y);
  // The list is shown again because its values may have changed; with several channels it stays on
  // the one listed.
  ShowChannelList(model_.Channels.size() == 1 ? 0 : listed_);
}

void TABgraph::InvertChannels() {
  model_.Invert();
  Redraw();
}

void TABgraph::QuickVelDisp(const QuickVDChoice& choice) {
  std::unique_ptr<TABChannel> vel, disp;
  if (auto err = model_.QuickVelDisp(choice, vel, disp)) {
    host_.Ui().Error(*err);
    return;
  }
  // The filter is remembered only once the calculation has succeeded, and OpenQuickVDDialog()
  // offers it next time.
  host_.SetQVDLastFilter(QVDSettingFromClass(choice.cfcClass));
  AddChannel(std::move(vel));
  AddChannel(std::move(disp));
}

void TABgraph::OpenQuickVDDialog() {
  // The calculation starts from one channel, and Channels[0] is read below, so an empty or fuller
  // graph ends here.
  if (model_.Channels.size() != 1) return;
  QDialog d(this);
  d.setWindowTitle("Quick VD");
  auto* lay = new QVBoxLayout(&d);
  auto* notice = new QLabel(Q(model_.QuickVDNotice()), &d);
  QPalette pal = notice->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  notice->setPalette(pal);
  lay->addWidget(notice);
  auto* buttons = new QHBoxLayout;
  std::vector<QPushButton*> cfc;
  const int last = QVDClassFromSetting(host_.QVDLastFilter());
  for (int cls : {60, 180, 600, 1000}) {
    auto* b = new QPushButton("CFC " + QString::number(cls), &d);
    b->setCheckable(true);
    b->setChecked(cls == last);
    b->setProperty("cfc", cls);
    // Switching one button on switches the others off, but pressing the lit one again leaves none
    // checked. Switching off fires this again with false, which does nothing, so there is no
    // endless loop. cfc is captured by reference because it is still being filled.
    connect(b, &QPushButton::toggled, &d, [&cfc, b](bool on) {
      if (on)
        for (QPushButton* o : cfc)
          if (o != b) o->setChecked(false);
    });
    cfc.push_back(b);
    buttons->addWidget(b);
  }
  lay->addLayout(buttons);
  auto* form = new QFormLayout;
  auto* v0 = new QDoubleSpinBox(&d);
  v0->setDecimals(4);
  // Decimals and range are set before the value, since the box rounds and clamps what it is given:
  // an initial velocity of 120 would show as 100.
  v0->setRange(-100, 100);
  v0->setSuffix(" m/s");
  v0->setValue(model_.Channels[0]->Header.initialVelocity());
  form->addRow("Initial Velocity", v0);
  lay->addLayout(form);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  lay->addWidget(bb);
  if (d.exec() != QDialog::Accepted) return;
  QuickVDChoice choice;
  // With no button checked, cfcClass keeps the default from QuickVDChoice.
  for (QPushButton* b : cfc)
    if (b->isChecked()) choice.cfcClass = b->property("cfc").toInt();
  choice.initialVelocity = static_cast<float>(v0->value());
  QuickVelDisp(choice);
}

// A lone channel needs no selection. Otherwise the selected channels get a dialog one after
// another, and with none selected no dialog opens.
void TABgraph::ScaleDialog() {
  std::vector<int> targets;
  if (model_.Channels.size() == 1)
    targets.push_back(0);
  else
    targets = model_.Selected();
  for (int k : targets) {
    const TABChannel& c = *model_.Channels[static_cast<std::size_t>(k)];
    QDialog d(this);
    d.setWindowTitle("Edit Axis Data For " + Q(c.Header.name()));
    auto* form = new QFormLayout(&d);
    auto* xu = new QLineEdit(Q(c.Header.xUnit()), &d);
    auto* yu = new QLineEdit(Q(c.Header.unit()), &d);
    auto* xf = new QLineEdit("1", &d);
    auto* yf = new QLineEdit("1", &d);
    form->addRow("X Units", xu);
    form->addRow("X Factor", xf);
    form->addRow("Y Units", yu);
    form->addRow("Y Factor", yf);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(bb);
    // Cancel skips this channel alone; the dialogs for the remaining ones still follow.
    if (d.exec() != QDialog::Accepted) continue;
    // Factors are handed over as typed; reading the text as numbers is left to the model.
    model_.Scale(k, xu->text().toStdString(), yu->text().toStdString(), xf->text().toStdString(),
                 yf->text().toStdString());
    ShowChannelList(k);
  }
  Redraw();
}

void TABgraph::RenameDialog() {
  QDialog d(this);
  d.setWindowTitle("Edit Legend");
  auto* lay = new QVBoxLayout(&d);
  auto* form = new QFormLayout;
  auto* title = new QLineEdit(Q(model_.Caption), &d);
  form->addRow("Graph Title", title);
  lay->addLayout(form);
  auto* names = new QTableWidget(static_cast<int>(model_.Channels.size()), 1, &d);
  names->setHorizontalHeaderLabels({"Channel Name"});
  names->horizontalHeader()->setStretchLastSection(true);
  for (std::size_t k = 0; k < model_.Channels.size(); ++k)
    names->setItem(static_cast<int>(k), 0, new QTableWidgetItem(Q(model_.Channels[k]->Header.name())));
  lay->addWidget(names);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  lay->addWidget(bb);
  if (d.exec() != QDialog::Accepted) return;
  std::vector<std::string> rows;
  // Rows keep channel order, so names match channels by position. Each cell was given an item
  // above, so item() is not null here.
  for (int r = 0; r < names->rowCount(); ++r) rows.push_back(names->item(r, 0)->text().toStdString());
  model_.Rename(title->text().toStdString(), rows);
  Redraw();
}

void TABgraph::SetAxisDialog(QCPAxis* axis) {
  if (!axis) return;
  QDialog d(this);
  d.setWindowTitle("Set Axis");
  auto* form = new QFormLayout(&d);
  // The limits are shown with at least one decimal even if the graph's precision is 0.
  const int digits = std::max(1, model_.Decimals);
  auto* mn = new QLineEdit(Q(GraphModel::Fixed(axis->range().lower, digits, 7)), &d);
  auto* mx = new QLineEdit(Q(GraphModel::Fixed(axis->range().upper, digits, 7)), &d);
  auto* label = new QLineEdit(axis->label(), &d);
  auto* autoB = new QRadioButton("Auto", &d);
  auto* manual = new QRadioButton("Manual", &d);
  // The dialog opens on Auto whatever the axis used before, so pressing OK after editing just the
  // label also refits the axis.
  autoB->setChecked(true);
  mn->setEnabled(false);
  mx->setEnabled(false);
  connect(manual, &QRadioButton::toggled, &d, [mn, mx](bool on) {
    mn->setEnabled(on);
    mx->setEnabled(on);
  });
  form->addRow("Min", mn);
  form->addRow("Max", mx);
  form->addRow("Label", label);
  form->addRow(autoB, manual);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(bb);
  if (d.exec() == QDialog::Accepted) {
    axis->setLabel(label->text());
    if (manual->isChecked()) {
      bool ok1 = false, ok2 = false;
      const double lo = mn->text().toDouble(&ok1), hi = mx->text().toDouble(&ok2);
      // Both limits must be readable numbers; otherwise the axis keeps its range.
      if (ok1 && ok2) axis->setRange(lo, hi);
    } else {
      // Graph 0 sets the range and later graphs may only widen it: data from 0 to 10 and then 5 to
      // 20 gives 0 to 20. The axis may be a graph's key or value axis, so both are tested.
      for (int i = 0; i < plot_->graphCount(); ++i) {
        QCPGraph* g = plot_->graph(i);
        if (g && (g->keyAxis() == axis || g->valueAxis() == axis)) {
          if (g->keyAxis() == axis) g->rescaleKeyAxis(i > 0);
          else g->rescaleValueAxis(i > 0);
        }
      }
    }
  }
  plot_->plot()->replot();
}

// The image is 800 by 600 whatever the window's size.
void TABgraph::CopyToClipboard() { QApplication::clipboard()->setPixmap(plot_->toPixmap(800, 600)); }

void TABgraph::ExportGraph() {
  auto path = host_.Ui().SaveFile({"Export Graph", "PNG image|*.png|JPEG image|*.jpg|PDF document|*.pdf", "", ""});
  if (!path) return;
  if (!plot_->exportImage(Q(*path))) host_.Ui().Error("Cannot write " + *path);
}

void TABgraph::Print() {
  auto target = host_.Ui().PrintDialog();
  if (!target) return;
  // A PDF path takes precedence, and the printer is then not used.
  if (!target->pdfPath.empty()) {
    if (!plot_->plot()->savePdf(Q(target->pdfPath))) host_.Ui().Error("Cannot write " + target->pdfPath);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setPrinterName(Q(target->printerName));
  // Set before the painter opens the print job, after which the resolution can no longer change. A
  // dpi of 0 or less keeps the printer's own.
  if (target->dpi > 0) printer.setResolution(target->dpi);
  QCPPainter painter(&printer);
  // The printable area in pixels depends on the resolution: 10 inches at 300 dpi are 3000 pixels.
  // The plot is drawn to fill it.
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  plot_->plot()->toPainter(&painter, page.width(), page.height());
}

// Writes one file per channel and asks for a name each time. A cancel skips that channel and a
// write error is reported before going on, but an invalid name ends the export. Files already
// written stay.
void TABgraph::ExportTHIS() {
  for (const auto& c : model_.Channels) {
    const std::string name = c->Header.name();
    auto path = host_.Ui().SaveFile({"Save " + name + " as...", "Time History T/HIS|*.dat", "", ""});
    if (!path) {
      host_.Ui().Information("Save of " + name + " Cancelled");
      continue;
    }
    if (!ValidFileName(*path)) {
      host_.Ui().Error("Filename not valid");
      return;
    }
    const std::string err = WriteTHISFile(*path, *c);
    if (!err.empty()) host_.Ui().Error(err);
  }
}

// All channels go into one workbook. It is opened in the desktop's default program if the host's
// option says so, and only after a successful write.
void TABgraph::ExportXL() {
  auto path = host_.Ui().SaveFile({"Export to Excel", "Excel Workbook (*.xlsx)|*.xlsx", "", ""});
  if (!path) return;
  std::vector<const TABChannel*> list;
  for (const auto& c : model_.Channels) list.push_back(c.get());
  const std::string err = WriteChannelsSpreadsheet(*path, list, model_.MainTitle);
  if (!err.empty()) {
    host_.Ui().Error(err);
    return;
  }
  if (host_.OpenExportedFiles()) QDesktopServices::openUrl(QUrl::fromLocalFile(Q(*path)));
}

// ---------------------------------------------------------------- window

void TABgraph::setVisible(bool visible) {
  // Shown, the window cascades 30 pixels a window down from the top of the
  // owner's free area, at its left edge, so no graph window opens over the
  // main window's tool bars. Placed here, before the show, its frame goes
  // there (a move while shown but not yet framed would place the client).
  // A window its caller placed (a desktop's) keeps that place.
  if (visible && isHidden() && !testAttribute(Qt::WA_Moved)) {
    QRect area = host_.FreeArea();
    // Without a free area from the host, the available area of the window's screen, or of the
    // primary screen, is used.
    if (area.isEmpty())
      if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) area = s->availableGeometry();
    // The offset follows the length of the host's list at this moment: with the area's top at 80
    // and three windows listed, the window goes to 80 + 90 = 170.
    move(area.left(), area.top() + 30 * static_cast<int>(host_.GraphWindows().size()));
  }
  QWidget::setVisible(visible);
}

void TABgraph::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps the window open and in the host's list, and also prevents the
  // deletion on close.
  if (askOnClose_ && !host_.Ui().Question("Are you sure you wish to UNLOAD this Graph window")) {
    e->ignore();
    return;
  }
  // Leaves the list now because Qt deletes a closed window later; until then no drop or window
  // count should find it.
  auto& list = host_.GraphWindows();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  e->accept();
  // Gives the focus back to the owner window when there is one.
  if (QWidget* owner = host_.OwnerWindow()) owner->activateWindow();
}

}  // namespace zen
