/*
 * Exports the main window's screen area as a series of pictures, and reads and restores the places
 * of video and graph windows for saved desktops. The export dialog sends signals that snap the
 * main window to a size or start a run. The run itself belongs to export_, which works through the
 * callbacks set in the DesktopUi constructor to set the clock, let the windows repaint and grab
 * the screen. While it runs, the play timer is stopped and an application-wide filter turns Escape
 * into an abort.
 */
#include "zen/app/ui/desktop_ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <QVBoxLayout>

#include "zen/app/ui/main_window.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/video_window.h"
#include "zen/shell/desktop_size.h"
#ifdef ZEN_HAVE_GRAPHS
#include "zen/channels/ui/tabgraph.h"
#endif

namespace zen::app {

namespace {
const char* const kExportingCaption = " .. DESKTOP EXPORTING ...[ESC] to Abort!";

// Button ids are positions in items, so a checked id can index the same list later. The list must
// not be empty, as button 0 is checked without a test.
QGroupBox* SizeGroup(const QString& title, const std::vector<shell::SizeItem>& items, QButtonGroup* group,
                     QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* lay = new QVBoxLayout(box);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items[i].text), box);
    group->addButton(b, static_cast<int>(i));
    lay->addWidget(b);
  }
  lay->addStretch(1);
  group->button(0)->setChecked(true);
  return box;
}
}  // namespace

// ---------------------------------------------------------------- dialog

ExportDesktopDialog::ExportDesktopDialog(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      desktopSize_(new QButtonGroup(this)),
      outputSize_(new QButtonGroup(this)) {
  setObjectName("ExpDeskFrm");
  setWindowTitle("Export Desktop");
  setModal(false);
  auto* top = new QVBoxLayout(this);
  auto* text = new QLabel("Position Media Windows then press GO. Press ESC to abort Export Process", this);
  text->setWordWrap(true);
  top->addWidget(text);
  auto* groups = new QHBoxLayout;
  QGroupBox* desk = SizeGroup("Desktop Size", shell::DesktopSizeItems(), desktopSize_, this);
  desk->setObjectName("RadioGroup1");
  QGroupBox* out = SizeGroup("Output Size", shell::OutputSizeItems(), outputSize_, this);
  out->setObjectName("RadioGroup2");
  groups->addWidget(desk);
  groups->addWidget(out);
  top->addLayout(groups);
  auto* buttons = new QHBoxLayout;
  auto* go = new QPushButton("GO", this);
  go->setObjectName("BitBtn1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BitBtn2");
  buttons->addStretch(1);
  buttons->addWidget(go);
  buttons->addWidget(cancel);
  top->addLayout(buttons);

  connect(desktopSize_, &QButtonGroup::idClicked, this, [this](int id) {
    const auto& items = shell::DesktopSizeItems();
    // Entry 0 has no size of its own: it sends -1, -1, which makes snapMainWindow choose a size
    // from the screen. Ids outside the list are treated alike.
    if (id <= 0 || id >= static_cast<int>(items.size())) {
      emit snapRequested(-1, -1);
      return;
    }
    const shell::PixelSize s = items[static_cast<std::size_t>(id)].size;
    emit snapRequested(s.width, s.height);
  });
  connect(go, &QPushButton::clicked, this, [this] { emit goPressed(outputIndex()); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

// checkedId gives -1 when nothing is checked; that becomes 0, the first entry.
int ExportDesktopDialog::outputIndex() const { return std::max(0, outputSize_->checkedId()); }

// ---------------------------------------------------------------- commands

DesktopUi::DesktopUi(MainWindow& mw)
    : mw_(mw), commands_(mw.workspace(), mw.dispatcher(), mw.clock(), mw.Ui(), *this), export_(mw.Ui()) {
  export_.capture = [this] { return CaptureMainWindow(); };
  export_.setTime = [this](double t) {
    mw_.clock().setTime(t);
    mw_.syncTimer();
  };
  export_.pump = [this] {
    // Pending events go first, then repaint draws at once, where update would merely queue the
    // drawing for later.
    QApplication::processEvents();
    // The windows show the new time before the grab.
    for (VideoWindow* w : mw_.videoWindows()) w->repaint();
    mw_.repaint();
    // The X server has drawn what was painted before the screen is read.
    QGuiApplication::sync();
    // Events that came in meanwhile are handled here, among them an Escape press for eventFilter.
    QApplication::processEvents();
  };
  export_.exportingChanged = [this](bool on) { setExporting(on); };
}

// Covers an end in the middle of an export. Qt ignores the call if the filter is not installed.
DesktopUi::~DesktopUi() { qApp->removeEventFilter(this); }

void DesktopUi::showExportDesktop() {
  snapMainWindow(-1, -1);
  // The dialog is kept and shown again later, so its signals are connected just once.
  if (!dialog_) {
    dialog_ = new ExportDesktopDialog(&mw_);
    connect(dialog_, &ExportDesktopDialog::snapRequested, this, [this](int w, int h) { snapMainWindow(w, h); });
    connect(dialog_, &ExportDesktopDialog::goPressed, this, [this](int index) {
      mw_.activateWindow();
      exportDesktop(index);
    });
  }
  dialog_->show();
  dialog_->raise();
}

// A negative width or height asks for the standard size that suits the screen; other values are
// the outer size wanted, frame included.
void DesktopUi::snapMainWindow(int width, int height) {
  if (width < 0 || height < 0) {
    QScreen* s = mw_.screen();
    if (!s) return;
    const shell::PixelSize p = shell::SnapSize(s->size().width(), s->size().height());
    width = p.width;
    height = p.height;
  }
  // A maximized or full screen window must return to its normal state first, or the move and
  // resize would not hold.
  mw_.showNormal();
  mw_.move(0, 0);
  // A screen below 640 x 480 has no standard size: the window stays as it is.
  if (width <= 0 || height <= 0) return;
  // The size counts the frame, as the window's outer rectangle is captured.
  const int fw = mw_.frameGeometry().width() - mw_.width();
  const int fh = mw_.frameGeometry().height() - mw_.height();
  // For 1024 x 768 with a frame adding 8 and 30 pixels, the client area becomes 1016 x 738. The
  // lower bound of 1 keeps the size valid if the frame is larger than the request.
  mw_.resize(std::max(1, width - fw), std::max(1, height - fh));
}

ExportSchedule DesktopUi::schedule() const {
  // The marks and steps are read when a run starts, so changes made while the dialog was open
  // count.
  const shell::MasterClock& c = mw_.clock();
  return MakeExportSchedule(c.inMark(), c.outMark(), c.skipFactor(), c.step());
}

int DesktopUi::exportDesktop(int outputIndex) {
  // The dialog stays on top of other windows and would appear in the grabbed pictures, so it
  // closes first.
  if (dialog_) dialog_->close();
  return export_.Run(outputIndex, schedule());
}

int DesktopUi::exportDesktopTo(const std::string& path, int outputIndex) {
  if (dialog_) dialog_->close();
  return export_.RunTo(path, outputIndex, schedule());
}

// Calls must come in pairs, on then off: a second "on" would store the caption with the export
// text already added, and "off" would restore that.
void DesktopUi::setExporting(bool on) {
  if (on) {
    // The loop drives the clock now, not its timer.
    mw_.playTimer().stop();
    caption_ = mw_.windowTitle();
    mw_.setWindowTitle(caption_ + kExportingCaption);
    // Installed on the application, so Escape is seen whichever of its windows has the focus.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
    mw_.setWindowTitle(caption_);
    mw_.syncTimer();
  }
}

bool DesktopUi::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && export_.exporting()) {
    export_.requestAbort();
    // Returning true swallows the key, so Escape does not also close a dialog. Outside an export
    // it passes on as usual.
    return true;
  }
  return QObject::eventFilter(o, e);
}

cv::Mat DesktopUi::CaptureMainWindow() const {
  QScreen* s = mw_.screen();
  if (!s) return {};
  const QRect r = mw_.frameGeometry();
  // Window id 0 stands for the whole screen, so other windows lying over this area are in the
  // picture. BGR888 has the channel order OpenCV uses for CV_8UC3.
  QImage img = s->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(QImage::Format_BGR888);
  if (img.isNull()) return {};
  // The matrix merely wraps the image's memory, which goes away on return, hence the clone. The
  // row length is passed because QImage pads rows to 4 bytes: 641 pixels take 1923 bytes but fill
  // 1924.
  return cv::Mat(img.height(), img.width(), CV_8UC3, img.bits(), static_cast<size_t>(img.bytesPerLine())).clone();
}

// ---------------------------------------------------------------- windows

// The frame's top left (as Left and Top always were) and the client size,
// on both sides.
WindowGeometry DesktopUi::videoGeometry(const VideoWindowCore& w) const {
  // The cast is unchecked, here and in setVideoGeometry: both need a core that is a VideoWindow.
  const auto& v = static_cast<const VideoWindow&>(w);
  return {v.pos().x(), v.pos().y(), v.width(), v.height()};
}

void DesktopUi::setVideoGeometry(VideoWindowCore& w, const WindowGeometry& g) {
  auto& v = static_cast<VideoWindow&>(w);
  PlaceFrame(v, {g.left, g.top}, QSize(g.width, g.height));
}

// Keeps a copy of the geometry, so the caller's record need not outlive the call; null drops a
// place still waiting.
void DesktopUi::placeNextVideo(const WindowGeometry* g) {
  if (g)
    pending_ = *g;
  else
    pending_.reset();
}

#ifdef ZEN_HAVE_GRAPHS
int DesktopUi::graphCount() const { return static_cast<int>(mw_.workspace().graphs.size()); }

DesktopGraphOut DesktopUi::graphEntry(int index) const {
  // The index must be below graphCount; at() throws for one outside the list.
  TABgraph* g = mw_.workspace().graphs.at(static_cast<std::size_t>(index));
  DesktopGraphOut o;
  // These pointers are borrowed from the graph, so the entry must be used before the graph loses
  // its channels or closes.
  for (const auto& c : g->model().Channels) o.channels.push_back(c.get());
  o.geometry = {g->pos().x(), g->pos().y(), g->width(), g->height()};
  // Without a range set by hand, xMin and xMax keep the values the struct starts with.
  if (auto r = g->plotView()->manualXRange()) {
    o.xMin = static_cast<float>(r->first);
    o.xMax = static_cast<float>(r->second);
  }
  return o;
}

void DesktopUi::addGraph(const DesktopGraph& d) {
  auto* g = new TABgraph(mw_);
  mw_.GraphWindows().push_back(g);
  // The graph gets copies of its own, so the loaded desktop record keeps its channels.
  for (const auto& c : d.channels) g->AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(*c)));
  // Placed before it shows, so it opens there: a window placed by its
  // caller does not cascade.
  PlaceFrame(*g, {d.geometry.left, d.geometry.top}, QSize(d.geometry.width, d.geometry.height));
  g->show();
  // Older files and "no range" (0, 0) leave the chart to scale itself.
  if (d.hasXRange && d.xMin < d.xMax) g->plotView()->setXRange(d.xMin, d.xMax);
}
#else
// In a build without graphs the count is 0, so a saved desktop lists none, and graphs in a loaded
// one are passed over.
int DesktopUi::graphCount() const { return 0; }
DesktopGraphOut DesktopUi::graphEntry(int) const { return {}; }
void DesktopUi::addGraph(const DesktopGraph&) {}
#endif

// ---------------------------------------------------------------- main window

void MainWindow::saveDesktop() { desktop_->commands().SaveDesktop(); }
void MainWindow::loadDesktop() { desktop_->commands().LoadDesktop(); }
void MainWindow::exportDesktop() { desktop_->showExportDesktop(); }

}  // namespace zen::app
