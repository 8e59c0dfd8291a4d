/*
 * Shows the tracking tool in Qt and turns clicks into calls on its frame, which holds the state.
 * TAutoTRackFrameView builds its widgets once, with handlers that forward to the frame; the frame
 * calls its changed callback, and sync() copies the state back into the widgets under a flag that
 * mutes the list's handlers. HostedAutoTrack joins a frame to a video window and a single-shot
 * timer that calls the frame when it runs out. CreateAutoTrackView adds callbacks for graphs and
 * the parameter dialog.
 */
#include "zen/tracking/tool/auto_track_view.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include "zen/app/video_tracking_window.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/tracking/track_channel.h"

namespace zen::tracking::tool {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// The low byte is red and the third byte blue: 0x0000FF becomes QColor(255, 0, 0).
QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Wraps the pixels without copying them, so the image is valid only while the Mat's data lives; a
// caller that keeps it must copy. Anything but 8-bit, three-channel data gives a null image.
QImage MatImage(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return {};
  return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step), QImage::Format_BGR888);
}

// The frame over a video window, with the window adapter and the timer it
// works through; they are made before it and go after it.
struct AutoTrackParts {
  explicit AutoTrackParts(app::VideoWindowCore& w) : adapter(w) {}
  app::VideoTrackingWindow adapter;
  QtRunScheduler scheduler;
};

// The parts come first in the base list because C++ constructs bases in that order and destroys
// them in reverse. As plain members they would not exist yet when the frame's constructor receives
// them.
class HostedAutoTrack : private AutoTrackParts, public TAutoTRackFrame {
 public:
  HostedAutoTrack(app::VideoWindowCore& w, shell::UiServices& ui)
      : AutoTrackParts(w), TAutoTRackFrame(&adapter, ui, scheduler) {
    scheduler.fire = [this] { OnTimer(); };
  }
  ~HostedAutoTrack() override {
    // Cleared first, so that a timer running out during the shutdown finds nothing to call.
    // CloseTool() then runs while the frame, the adapter and the timer are all still whole.
    scheduler.fire = nullptr;
    CloseTool();
  }
};

// Buttons that show only an icon pass an empty text and a hint; the others can leave the hint out
// and get their text as tooltip.
QToolButton* Tool(QWidget* parent, const char* name, const QString& text, const QString& hint = {}) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint.isEmpty() ? text : hint);
  return b;
}

QPushButton* Push(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

// Callers add to a base: 22 plus the target type, 0 to 3, or 26 plus the tracking method, 0 to 2.
// So 24 is a dark spot and 27 the semi-automatic method.
QIcon TrackingIcon(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 22:  // quadrant target
      p.setPen(Qt::black);
      p.setBrush(Qt::white);
      p.drawEllipse(1, 1, 14, 14);
      p.setBrush(Qt::black);
      // Qt counts angles in sixteenths of a degree. The two quarter pies start at 0 and 180
      // degrees and fill opposite quadrants.
      p.drawPie(1, 1, 14, 14, 0, 90 * 16);
      p.drawPie(1, 1, 14, 14, 180 * 16, 90 * 16);
      break;
    case 23:  // light spot
      p.fillRect(pm.rect(), Qt::black);
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawEllipse(4, 4, 8, 8);
      break;
    case 24:  // dark spot
      p.fillRect(pm.rect(), Qt::white);
      p.setBrush(Qt::black);
      p.setPen(Qt::NoPen);
      p.drawEllipse(4, 4, 8, 8);
      break;
    case 25:  // correlation: a patch of texture in a box
      // A cell is black where x and y are equal modulo 3, which gives the diagonal and the two
      // other corners; the rest are grey.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p.fillRect(2 + 3 * x, 2 + 3 * y, 3, 3, (x * 7 + y * 5) % 3 ? Qt::gray : Qt::black);
      p.setPen(Qt::magenta);
      p.setBrush(Qt::NoBrush);
      p.drawRect(1, 1, 13, 13);
      break;
    default: {  // methods: automatic, semi-automatic, manual
      static const char* kLetters[] = {"A", "S", "M"};
      // An index outside the known ones still gets a picture: 40 ends as M, 5 as A.
      const int i = std::clamp(index - 26, 0, 2);
      p.setBrush(i == 0 ? QColor(0, 128, 0) : i == 1 ? QColor(0, 0, 200) : QColor(160, 0, 0));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(0, 0, 16, 16, 3, 3);
      p.setPen(Qt::white);
      QFont f = p.font();
      f.setPixelSize(12);
      f.setBold(true);
      p.setFont(f);
      p.drawText(pm.rect(), Qt::AlignCenter, kLetters[i]);
      break;
    }
  }
  return QIcon(pm);
}

QtRunScheduler::QtRunScheduler() {
  // One Schedule() gives one call of fire, so a run goes on only if it schedules again. Scheduling
  // while a shot is pending restarts the wait instead of adding a second.
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // fire is empty before its owner sets it and again once the owner is being destroyed.
    if (fire) fire();
  });
}

// ---- Zoom view ------------------------------------------------------------------

TrackZoomView::TrackZoomView(TAutoTRackFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  setObjectName("ImageZoomView");
  // render() makes a picture of the size the frame reports; the widget takes that size once, here.
  setFixedSize(frame.zoomView().width, frame.zoomView().height);
  setMouseTracking(false);
}

// Builds the picture from the frame's current state on each call and keeps nothing between paints.
// Each view pixel looks up its source: with zoom 4 and scrollX 10, column 7 shows bitmap column
// 11.
QImage TrackZoomView::render() const {
  const ZoomViewState& z = frame_.zoomView();
  cv::Mat out(z.height, z.width, CV_8UC3, cv::Scalar(128, 128, 128));
  const cv::Mat& bmp = frame_.trackingBitmap();
  // A hidden view, a missing bitmap or a zoom of zero leaves the plain grey picture; the zoom test
  // also guards the divisions below.
  if (z.visible && !bmp.empty() && z.zoom > 0) {
    for (int y = 0; y < out.rows; ++y) {
      const int sy = z.scrollY + y / z.zoom;
      auto* row = out.ptr<cv::Vec3b>(y);
      for (int x = 0; x < out.cols; ++x) {
        const int sx = z.scrollX + x / z.zoom;
        // Beyond the bitmap's edge the view is black, which sets it apart from the grey of a view
        // with nothing to show.
        row[x] = sx >= 0 && sy >= 0 && sx < bmp.cols && sy < bmp.rows ? bmp.at<cv::Vec3b>(sy, sx)
                                                                         : cv::Vec3b(0, 0, 0);
      }
    }
    // Marker, cross hair and frame are given in view pixels and drawn after the enlargement, so
    // their lines stay thin at every zoom.
    const cv::Scalar green(0, 128, 0);
    if (z.markerVisible) DrawQelShape(out, z.markerRect, z.markerShape, green, 1);
    if (z.crossHair) {
      cv::line(out, {0, z.crossAt.y}, {out.cols - 1, z.crossAt.y}, green);
      cv::line(out, {z.crossAt.x, 0}, {z.crossAt.x, out.rows - 1}, green);
    }
    if (z.greenFrame) cv::rectangle(out, {1, 1}, {z.width - 4, z.height - 4}, green);
  }
  // out dies on return and MatImage() only wraps it, hence the copy.
  return MatImage(out).copy();
}

void TrackZoomView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, render());
}

void TrackZoomView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) frame_.ZoomPress(e->position().toPoint().x(), e->position().toPoint().y());
}
void TrackZoomView::mouseMoveEvent(QMouseEvent* e) {
  // A move event carries no button of its own; the buttons held down are in buttons(), unlike
  // press and release, which use button().
  if (e->buttons() & Qt::LeftButton) frame_.ZoomMove(e->position().toPoint().x(), e->position().toPoint().y());
}
void TrackZoomView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) frame_.ZoomRelease(e->position().toPoint().x(), e->position().toPoint().y());
}

// ---- The frame's view -----------------------------------------------------------

TAutoTRackFrameView::TAutoTRackFrameView(TAutoTRackFrame& frame, QWidget* parent)
    : QWidget(parent), frame_(frame), frameAlive_(frame.lifetime()) {
  setObjectName("TAutoTRackFrame");
  build();
  // Set only after build(), because the frame may call it at any time from here on and sync()
  // needs the widgets.
  frame_.changed = [this] { sync(); };
  sync();
}

TAutoTRackFrameView::~TAutoTRackFrameView() {
  // With the frame already gone, frame_ refers to a dead object and must not be touched, not even
  // to clear callbacks.
  if (frameAlive_.expired()) return;
  // The changed and editPoint callbacks hold a pointer to this view. A frame that lives on would
  // call into a deleted widget if they stayed.
  frame_.changed = nullptr;
  frame_.graph = nullptr;
  frame_.editPoint = nullptr;
}

// Searches the graph and export buttons that buildResults() has collected, by object name; an
// unknown name gives nullptr.
QPushButton* TAutoTRackFrameView::resultButton(const char* name) const {
  for (QPushButton* b : results_)
    if (b->objectName() == name) return b;
  return nullptr;
}

// Creates the widgets and connects them. The handlers pass the action to the frame and leave the
// widgets alone; what is shown afterwards is up to sync().
void TAutoTRackFrameView::build() {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  selector_ = new QComboBox(this);
  selector_->setObjectName("ZoomComboEx");
  lay->addWidget(selector_);
  // activated is emitted for the user's choice only, so setCurrentIndex() in sync() does not come
  // back as a choice.
  connect(selector_, &QComboBox::activated, this, [this](int i) { frame_.ChooseSelector(i); });
  pages_ = new QTabWidget(this);
  lay->addWidget(pages_);

  // Page "Tracking".
  auto* page = new QWidget;
  auto* pl = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  zoom_ = new TrackZoomView(frame_, page);
  top->addWidget(zoom_);
  auto* side = new QVBoxLayout;
  auto* zin = Tool(page, "ZoomInBut", "+", "Zoom In");
  auto* zout = Tool(page, "ZoomOutBut", "-", "Zoom Out");
  zoomText_ = new QLabel(page);
  zoomText_->setObjectName("ZoomZoomCombo");
  zoomText_->hide();
  auto* confirm = Tool(page, "ToolButton49", "Confirm");
  auto* undo = Tool(page, "ToolButton50", "Undo");
  connect(zin, &QToolButton::clicked, this, [this] { frame_.ZoomIn(); });
  connect(zout, &QToolButton::clicked, this, [this] { frame_.ZoomOut(); });
  connect(confirm, &QToolButton::clicked, this, [this] { frame_.ConfirmSelected(); });
  connect(undo, &QToolButton::clicked, this, [this] { frame_.Undo(); });
  for (QWidget* w : {static_cast<QWidget*>(zin), static_cast<QWidget*>(zout), static_cast<QWidget*>(confirm),
                     static_cast<QWidget*>(undo)})
    side->addWidget(w);
  side->addStretch();
  top->addLayout(side);
  pl->addLayout(top);

  auto* addRow = new QHBoxLayout;
  static const char* kAddNames[] = {"ToolButton1", "ToolButton2", "ToolButton3", "ToolButton4"};
  static const char* kAddHints[] = {"Set Quadrant Tracking Point", "Set Light Spot Tracking Point",
                                    "Set Dark Spot Tracking Point", "Set Feature Tracking"};
  for (int i = 0; i < 4; ++i) {
    add_[i] = Tool(page, kAddNames[i], "", kAddHints[i]);
    add_[i]->setIcon(TrackingIcon(22 + i));
    add_[i]->setCheckable(true);
    // The frame numbers these buttons 1 to 4 and uses 0 for none. clicked carries the state after
    // the click, so pressing a button that is already down sends 0; setChecked() in sync() does
    // not emit it.
    connect(add_[i], &QToolButton::clicked, this, [this, i](bool on) { frame_.SetAddButton(on ? i + 1 : 0); });
    addRow->addWidget(add_[i]);
  }
  auto* delPoint = Tool(page, "DeletePointBut", "Delete", "Delete Tracking Point");
  auto* delData = Tool(page, "DeleteDataBut", "Clear", "Delete Tracked Data");
  auto* settings = Tool(page, "BitBtn1", "Settings", "Point Settings");
  connect(delPoint, &QToolButton::clicked, this, [this] { frame_.DeleteSelectedPoints(); });
  connect(delData, &QToolButton::clicked, this, [this] { frame_.DeleteTrackedData(); });
  connect(settings, &QToolButton::clicked, this, [this] { frame_.Settings(); });
  addRow->addWidget(delPoint);
  addRow->addWidget(delData);
  addRow->addWidget(settings);
  addRow->addStretch();
  pl->addLayout(addRow);

  autoTrack_ = Tool(page, "btnTrackPoints", "Auto Track");
  autoTrack_->setCheckable(true);
  autoTrack_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  autoTrack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The click has already flipped the button; sync() sets it to the state the frame holds.
  connect(autoTrack_, &QToolButton::clicked, this, [this](bool on) { frame_.AutoTrackClick(on); });
  pl->addWidget(autoTrack_);

  list_ = new QTreeWidget(page);
  list_->setObjectName("ListView1");
  list_->setToolTip("Point List");
  list_->setColumnCount(6);
  list_->setHeaderLabels({"Point", "Target Type", "Method", "ID", "", "Status"});
  const int widths[] = {100, 24, 24, 24, 3, 110};
  for (int c = 0; c < 6; ++c) list_->setColumnWidth(c, widths[c]);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setMinimumHeight(110);
  // Row numbers serve as point indexes, which works because syncRows() keeps item i for point i.
  // The guard is needed since syncRows() selects rows too and would report a half-updated
  // selection.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (syncing_) return;
    std::vector<int> rows;
    for (QTreeWidgetItem* it : list_->selectedItems()) rows.push_back(list_->indexOfTopLevelItem(it));
    frame_.SelectRows(rows);
  });
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int col) {
    // itemChanged also fires for icons, colours and the other columns. Column 0 holds both the
    // name and the tick, so each is compared with the point to find out what the user changed.
    if (syncing_ || col != 0) return;
    const int i = list_->indexOfTopLevelItem(it);
    auto* w = frame_.window();
    if (!w || i < 0 || i >= static_cast<int>(w->points().size())) return;
    TTrackingPoint& p = *w->points()[static_cast<size_t>(i)];
    if (it->text(0).toStdString() != p.Name) frame_.RenamePoint(i, it->text(0).toStdString());
    if ((it->checkState(0) == Qt::Checked) != p.Active) {
      // ToggleTracking() takes no row, so the ticked row is made the selection first; a tick
      // therefore replaces a selection of several rows.
      frame_.SelectRows({i});
      frame_.ToggleTracking();
    }
  });
  connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // SetTargetType() names no row either. A right click on an unselected row selects that row
    // alone, while one on a selected row keeps the whole selection for the menu.
    if (QTreeWidgetItem* it = list_->itemAt(at); it && !it->isSelected()) {
      list_->clearSelection();
      it->setSelected(true);
    }
    QMenu menu(this);
    const char* kTypes[] = {"Quadrant", "Light Spot", "Dark Spot", "Correlation"};
    for (int t = 0; t < 4; ++t)
      menu.addAction(TrackingIcon(22 + t), kTypes[t], this, [this, t] { frame_.SetTargetType(t); });
    // exec() blocks until the menu closes, so the menu can live on the stack. The position arrives
    // in the viewport's coordinates, not those of the list with its header.
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
  pl->addWidget(list_);

  auto* modes = new QHBoxLayout;
  auto* track = Tool(page, "TRackTargetBut", "Track", "Track Target On/Off");
  connect(track, &QToolButton::clicked, this, [this] { frame_.ToggleTracking(); });
  modes->addWidget(track);
  static const char* kModeNames[] = {"AutoModeBut", "Semimodebut", "ManModebut"};
  static const char* kModeHints[] = {"Automatic", "Semi-Automatic", "Manual"};
  for (int m = 0; m < 3; ++m) {
    auto* b = Tool(page, kModeNames[m], "", kModeHints[m]);
    b->setIcon(TrackingIcon(26 + m));
    connect(b, &QToolButton::clicked, this, [this, m] { frame_.SetTrackMode(m); });
    modes->addWidget(b);
  }
  modes->addStretch();
  pl->addLayout(modes);

  panel_ = new QFrame(page);
  panel_->setObjectName("PanelMessage");
  // Without this a plain child widget does not paint its palette's window colour, and the message
  // colour set in sync() would not show.
  panel_->setAutoFillBackground(true);
  auto* ml = new QGridLayout(panel_);
  msg_ = new QLabel(panel_);
  msg_->setObjectName("LabelMessage");
  frameNo_ = new QLabel(panel_);
  frameNo_->setObjectName("TrackingFrameNumberLabel");
  thresh_ = new QLabel(panel_);
  thresh_->setObjectName("ThreshLabel");
  percent_ = new QLabel(panel_);
  percent_->setObjectName("Trackingpercentlabel");
  progress_ = new QProgressBar(panel_);
  progress_->setObjectName("Trackingprogressbar");
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(10);
  for (QLabel* l : {msg_, frameNo_, thresh_, percent_}) l->setStyleSheet("color: white; font-weight: bold;");
  ml->addWidget(msg_, 0, 0, 1, 2);
  ml->addWidget(frameNo_, 1, 0);
  ml->addWidget(thresh_, 1, 1);
  ml->addWidget(percent_, 2, 0);
  ml->addWidget(progress_, 2, 1);
  panel_->hide();
  pl->addWidget(panel_);
  pl->addStretch();
  pages_->addTab(page, "Tracking");

  auto* results = new QWidget;
  buildResults(results);
  pages_->addTab(results, "Results");
}

void TAutoTRackFrameView::buildResults(QWidget* page) {
  auto* pl = new QVBoxLayout(page);
  auto* axis = new QGroupBox("Axis", page);
  auto* al = new QHBoxLayout(axis);
  const char* kAxisNames[] = {"ToolButton5", "ToolButton6", "ToolButton9"};
  const char* kAxisText[] = {"X", "Y", "X/Y"};
  std::vector<QToolButton*> axisButtons;
  for (int k = 0; k < 3; ++k) {
    auto* b = Tool(axis, kAxisNames[k], kAxisText[k]);
    b->setCheckable(true);
    // Qt keeps one button down among those with the same parent, here the axis box.
    b->setAutoExclusive(true);
    b->setChecked(k == frame_.axisKind);
    connect(b, &QToolButton::clicked, this, [this, k] { frame_.axisKind = k; });
    al->addWidget(b);
  }
  pl->addWidget(axis);

  auto* graph = new QGroupBox("Graph", page);
  auto* gl = new QVBoxLayout(graph);
  const char* kGraphNames[] = {"BitBtn3", "BitBtn4", "BitBtn5", "BitBtn6", "BitBtn9"};
  const char* kGraphText[] = {"Position", "Displacement", "Velocity", "Acceleration", "RPM"};
  for (int q = 0; q < 5; ++q) {
    auto* b = Push(graph, kGraphNames[q], kGraphText[q]);
    // The position in the two arrays is the number given to Graph(): 0 is Position and 4 is RPM,
    // so a reordered text would open another graph.
    connect(b, &QPushButton::clicked, this, [this, q] { frame_.Graph(q); });
    gl->addWidget(b);
    // Being in results_ is what makes sync() enable and disable a button; the axis, origin and
    // direction controls are not in it.
    results_.push_back(b);
  }
  pl->addWidget(graph);

  auto* origin = new QGroupBox("Origin", page);
  auto* ol = new QHBoxLayout(origin);
  placeOrigin_ = Tool(origin, "SpeedButton1", "Place Origin");
  placeOrigin_->setCheckable(true);
  connect(placeOrigin_, &QToolButton::clicked, this, [this](bool on) { frame_.SetPlaceOrigin(on); });
  originSt_ = new QLabel(origin);
  originSt_->setObjectName("OriginST");
  ol->addWidget(placeOrigin_);
  ol->addWidget(originSt_);
  pl->addWidget(origin);

  auto* ydir = new QGroupBox("Y direction", page);
  auto* yl = new QHBoxLayout(ydir);
  auto* def = new QRadioButton("Default", ydir);
  def->setObjectName("YdirDefRadio");
  auto* inv = new QRadioButton("Inverted", ydir);
  inv->setObjectName("YdirInvRadio");
  // Checked before the connection is made, so building the page does not write to the frame.
  def->setChecked(true);
  // One radio covers both: choosing Inverted unchecks this one and arrives as false.
  connect(def, &QRadioButton::toggled, this, [this](bool on) { frame_.yDirDefault = on; });
  yl->addWidget(def);
  yl->addWidget(inv);
  pl->addWidget(ydir);

  auto* exp = new QGroupBox("Export", page);
  auto* el = new QHBoxLayout(exp);
  auto* csv = Push(exp, "BitBtn7", "CSV");
  auto* xl = Push(exp, "ToExcelBut", "EXCEL");
  connect(csv, &QPushButton::clicked, this, [this] { frame_.ExportCsv(); });
  connect(xl, &QPushButton::clicked, this, [this] { frame_.ExportExcel(); });
  el->addWidget(csv);
  el->addWidget(xl);
  results_.push_back(csv);
  results_.push_back(xl);
  pl->addWidget(exp);
  pl->addStretch();
}

// Brings the list in line with the points, one item per point in the same order, growing or
// shrinking it at the end. Call it with syncing_ set, as sync() does, because the item setters
// emit the signals that build() connects.
void TAutoTRackFrameView::syncRows() {
  auto* w = frame_.window();
  const auto& rows = frame_.rows();
  // Both lists are indexed below, so the shorter one sets the count; no window means an empty
  // list. takeTopLevelItem() hands the surplus item over, which is why it is deleted.
  const int n = w ? static_cast<int>(std::min(rows.size(), w->points().size())) : 0;
  while (list_->topLevelItemCount() > n) delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
  while (list_->topLevelItemCount() < n) {
    // Passing the list as parent appends the item, and that is what moves the loop towards its
    // end.
    auto* it = new QTreeWidgetItem(list_);
    it->setFlags(it->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
  }
  for (int i = 0; i < n; ++i) {
    const TTrackingPoint& p = *w->points()[static_cast<size_t>(i)];
    QTreeWidgetItem* it = list_->topLevelItem(i);
    if (it->text(0) != Q(p.Name)) it->setText(0, Q(p.Name));
    it->setCheckState(0, p.Active ? Qt::Checked : Qt::Unchecked);
    // The clamp keeps the icon within its own group: a type of 4 would otherwise show the
    // automatic method's picture.
    it->setIcon(1, TrackingIcon(22 + std::clamp<int>(p.TargetType, 0, 3)));
    it->setIcon(2, TrackingIcon(26 + std::clamp<int>(p.TrackMode, 0, 2)));
    it->setText(3, QString::number(p.ID));
    it->setText(5, Q(frame_.rowStatus(i)));
    it->setForeground(0, FromBgr(p.Colour));
    it->setSelected(rows[static_cast<size_t>(i)].selected);
  }
}

void TAutoTRackFrameView::sync() {
  syncing_ = true;
  const auto items = frame_.selectorItems();
  // The entries are rebuilt only when their number changes; otherwise the texts are replaced in
  // place.
  if (selector_->count() != static_cast<int>(items.size())) {
    selector_->clear();
    auto* w = frame_.window();
    for (size_t i = 0; i < items.size(); ++i) {
      QIcon icon;
      // Entry 0 is not a point, so entry i belongs to point i - 1: entry 3 takes its icon from
      // points()[2].
      if (i > 0 && w && i - 1 < w->points().size()) icon = TrackingIcon(22 + w->points()[i - 1]->TargetType);
      selector_->addItem(icon, Q(items[i]));
    }
  } else {
    for (size_t i = 0; i < items.size(); ++i) selector_->setItemText(static_cast<int>(i), Q(items[i]));
  }
  selector_->setCurrentIndex(frame_.selectorIndex());
  syncRows();
  for (int i = 0; i < 4; ++i) add_[i]->setChecked(frame_.addButton() == i + 1);
  autoTrack_->setChecked(frame_.autoTrackDown());
  autoTrack_->setText(Q(frame_.autoTrackCaption()));
  placeOrigin_->setChecked(frame_.placeOriginDown());
  originSt_->setText(Q(frame_.originText()));
  for (QPushButton* b : results_) b->setEnabled(frame_.resultsEnabled());
  const TrackingMessage& m = frame_.message();
  panel_->setVisible(m.visible);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, FromBgr(m.colour));
  panel_->setPalette(pal);
  msg_->setText(Q(m.text));
  frameNo_->setText(Q(m.frameText));
  thresh_->setText(Q(m.threshText));
  percent_->setText(Q(m.percentText));
  // The bar keeps Qt's default range of 0 to 100 and ignores a value outside it.
  progress_->setValue(m.percent);
  zoomText_->setText(Q(frame_.zoomView().zoomText()));
  zoom_->update();
  syncing_ = false;
}

// ---- Tool 15 ----------------------------------------------------------------------

std::unique_ptr<TAutoTRackFrame> CreateAutoTrackFrame(app::VideoWindowCore* window, shell::UiServices& ui) {
  // Without a window there is nothing to adapt, so the caller must be ready for a null frame.
  if (!window) return nullptr;
  return std::make_unique<HostedAutoTrack>(*window, ui);
}

QWidget* CreateAutoTrackView(ToolFrame& frame, GraphHost* graphs, QWidget* parent) {
  // The host hands over the general ToolFrame; a frame of another kind gets no view, and its
  // callbacks stay as they are.
  auto* f = dynamic_cast<TAutoTRackFrame*>(&frame);
  if (!f) return nullptr;
  auto* view = new TAutoTRackFrameView(*f, parent);
  if (graphs) {
    // graphs is captured as a bare pointer, so the host has to outlive the use of these callbacks.
    f->graph = [graphs](const GraphSeries& g) { NewChannelGraph(*graphs, GraphChannel(g)); };
    f->openExportedFiles = [graphs] { return graphs->OpenExportedFiles(); };
  }
  // The bitmap is fetched when the dialog opens, not here, so the editor starts from the current
  // picture. The view serves as the dialog's parent.
  f->editPoint = [f, view](TTrackingPoint& p) { return EditPointParameters(p, f->trackingBitmap(), view); };
  return view;
}

}  // namespace zen::tracking::tool
