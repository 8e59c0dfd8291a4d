/*
 * Shows video frames in a window with button bands, a zoomable picture view and a status line, and
 * in a black full screen view. The current frame goes from picture through paintFrame to view_,
 * and on to the full screen view while that is visible. Callbacks set in the constructor let code
 * without widgets repaint the frame, refresh the status and move the markers. Mouse events come
 * back from the view to onPress, onMove and onRelease, which first copy its zoom and offsets into
 * mouse. A window can also be dragged onto another as an overlay or a join; the source then stays
 * disabled and faint until the link is undone.
 */
#include "zen/app/ui/video_window.h"
#include "zen/tracking/ui/point_markers.h"
#include "zen/app/ui/export_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <atomic>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/frame_slider.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/owned_form.h"
#include "zen/imagefile/imagefile.h"
#include "zen/shell/helpers.h"
#include "zen/video/timing.h"

namespace zen::app {

namespace {
// Ids start at 1 because a drag carries the id as text and toULongLong gives 0 for text it can't
// read, so a bad payload matches no window.
std::atomic<quint64> g_nextId{1};

// The lowest byte is red and the third is blue: 0x102030 gives red 0x30, green 0x20, blue 0x10.
QColor FromColourRef(int32_t c) {
  return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}
}  // namespace

FullScreenView::FullScreenView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole
  // widget itself; its black fill does that even with no picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FullScreenView::setPicture(const cv::Mat& bgr) {
  // A deep copy, because paintEvent runs later and reads these pixels in place, while the caller
  // may already have overwritten its own frame.
  pic_ = bgr.clone();
  update();
}

void FullScreenView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (pic_.empty()) return;
  // The QImage only borrows the pixels of pic_. The row step is passed because rows may be padded,
  // and the format needs three 8-bit channels in blue, green, red order.
  QImage img(pic_.data, pic_.cols, pic_.rows, static_cast<qsizetype>(pic_.step), QImage::Format_BGR888);
  // Fits the picture inside the window and centres it: 640 x 480 on a 1920 x 1080 screen becomes
  // 1440 x 1080, with 240 black pixels on the left and right.
  QSize s = img.size().scaled(size(), Qt::KeepAspectRatio);
  p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), img);
}

void FullScreenView::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) hide();
  else QWidget::keyPressEvent(e);
}

VideoWindow::VideoWindow(VideoWindowHost& host, QWidget* owner)
    : QWidget(RequireOwnerForm(owner), Qt::Window), host_(host), id_(g_nextId++) {
  // The cast is unchecked, so the parent must really be an OwnerForm; RequireOwnerForm has handled
  // the owner before this point. The destructor takes the window off the list again.
  static_cast<OwnerForm*>(parentWidget())->addOwned(this);
  // Closing only hides the window and leaves the object alive; the host learns of it through
  // VideoClosing in closeEvent.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle("Video Form 08");
  // Has to come before the marker set-up below, which asks view_ for its viewport at once.
  build();
  // The callbacks from here on capture this and reach into child widgets, which is why the
  // destructor empties them.
  paint = [this] { paintFrame(); };
  displayed = [this] { return view_->mutablePicture(); };
  displayedChanged = [this] {
    view_->pictureChanged();
    if (full_ && full_->isVisible()) full_->setPicture(*view_->mutablePicture());
  };
  statusChanged = [this] { updateStatus(); };
  reportRefused = [this](const std::string& why) { host_.Ui().Error(why); };
  // Turning the transport off also hides the speed track bar, but turning it on doesn't bring that
  // back: showing it is left to the "fps" button.
  transportVisible = [this](bool on) {
    transport_->setVisible(on);
    speedAction_->setVisible(on);
    if (!on) speedTrack_->hide();
  };
  mouse.zoom = 1.0;
  markers_ = std::make_unique<tracking::ui::PointMarkers>(view_->viewport());
  trackingPointsChanged = [this] { syncTrackingMarkers(); };
  ownMarker_ = new tracking::ui::MarkerWidget(view_->viewport());
  markerChanged = [this] { syncOwnMarker(); };
  // Markers are placed in viewport pixels, so a new zoom moves them all. This handler was
  // connected after the one in build, so mouse and the zoom bar are already up to date when it
  // runs.
  connect(view_, &ImageView::zoomChanged, this, [this](double) {
    syncTrackingMarkers();
    syncOwnMarker();
  });
  syncOwnMarker();
  // Freed from the clock by a tool, "Synchronize" looks out of step until pressed.
  synchronisedChanged = [this] {
    QFont f = syncAction_->font();
    f.setItalic(!synchronised());
    syncAction_->setFont(f);
    syncAction_->setToolTip(synchronised() ? "Synchronize" : "Synchronize (out of step)");
  };
}

// Turns the marker's rectangle from picture to viewport pixels, taking off the offset before
// scaling. With zoom 2 and offset 20, x = 100 lands at 160 and a width of 30 becomes 60.
void VideoWindow::syncOwnMarker() {
  if (!ownMarker_) return;
  const double z = view_->zoom();
  tracking::MarkerLook look;
  look.shape = marker.shape;
  look.colour = marker.colour;
  look.rect = cv::Rect(static_cast<int>(std::lround(z * (marker.rect.x - view_->offsetX()))),
                       static_cast<int>(std::lround(z * (marker.rect.y - view_->offsetY()))),
                       static_cast<int>(std::lround(z * marker.rect.width)),
                       static_cast<int>(std::lround(z * marker.rect.height)));
  look.visible = marker.shown;
  ownMarker_->setLook(look);
  ownMarker_->raise();
}

// Hands over plain pointers only; the points stay owned by trackingPoints. The markers are
// therefore synced again through trackingPointsChanged when that list changes.
void VideoWindow::syncTrackingMarkers() {
  if (!markers_) return;
  std::vector<tracking::TTrackingPoint*> points;
  for (const auto& p : trackingPoints) points.push_back(p.get());
  markers_->sync(points, view_->zoom(), view_->offsetX(), view_->offsetY());
}

// The order matters. The marker callbacks go first so that nothing below can reach markers_ once
// it is reset, and markers_ goes while the viewport it was built on still exists. The remaining
// callbacks stay set until the links to other windows are undone, then they are emptied before the
// child widgets are destroyed.
VideoWindow::~VideoWindow() {
  trackingPointsChanged = nullptr;
  markerChanged = nullptr;
  synchronisedChanged = nullptr;
  markers_.reset();
  // If the owner is deleting its children from its base class destructor, it is no longer an
  // OwnerForm; the cast then gives null and the call is skipped.
  if (auto* o = dynamic_cast<OwnerForm*>(parentWidget())) o->removeOwned(this);
  playTimer_.stop();
  unlinkUi();
  detachAll();
  paint = nullptr;
  displayed = nullptr;
  displayedChanged = nullptr;
  statusChanged = nullptr;
  transportVisible = nullptr;
}

// Finds a button by its exact label, taking the first match in the order tools, transport, zoom,
// or null if there is none. The labels thus serve as keys, and changing one breaks look-ups by the
// old text.
QAction* VideoWindow::action(const QString& text) const {
  for (BandBar* bar : {tools_, transport_, zoomBar_})
    for (QAction* a : bar->actions())
      if (a->text() == text) return a;
  return nullptr;
}

void VideoWindow::build() {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  // The bands wrap their buttons to further rows in a narrow window, so
  // every command stays in reach.
  tools_ = new BandBar(this);
  tools_->setObjectName("ToolBand");
  syncAction_ = tools_->addAction("Synchronize", [this] { synchronise(host_.MasterTime()); });
  tools_->addAction("Print", [this] { printFrame(); });
  tools_->addAction("Copy to Clipboard", [this] { copyToClipboard(); });
  tools_->addAction("Extract Frame", [this] { extractFrame(); });
  tools_->addAction("Save as...", [this] { VideoWindowSaveAs(*this, host_.Ui(), host_.AppSettings()); });
  tools_->addAction("Save to Batch...", [this] { VideoWindowSaveToBatch(*this, host_.Ui(), host_.AppSettings()); });
  // This button and "Join" have no handler of their own. Their checked state is read when a drag
  // is armed in onPress and again on the source window when it is dropped.
  allowDrag_ = tools_->addAction("Allow Drag");
  allowDrag_->setCheckable(true);
  removeOverlay_ = tools_->addAction("Remove Overlay", [this] { removeOverlayUi(); });
  removeOverlay_->setEnabled(false);
  joinAction_ = tools_->addAction("Join");
  joinAction_->setCheckable(true);
  tools_->addAction("Remove Join", [this] { removeJoinUi(); });
  lay->addWidget(tools_);

  transport_ = new BandBar(this);
  transport_->setObjectName("TransportBand");
  transport_->addAction("Local Rewind", [this] { localRewind(); });
  transport_->addAction("Local Step B", [this] { localStep(-1); });
  // The timer starts after localPlay_, so that it takes the interval of the play just set up.
  transport_->addAction("Local Play B", [this] { localPlay_(true); playTimer_.start(localPlay.interval()); });
  transport_->addAction("Local Stop", [this] {
    localStop();
    playTimer_.stop();
    // Back to lime, since the last tick may have left the box red for running late and no further
    // tick will repaint it.
    speed_->setStyleSheet("color: lime; background: black;");
  });
  transport_->addAction("Local Play", [this] { localPlay_(false); playTimer_.start(localPlay.interval()); });
  transport_->addAction("Local Step", [this] { localStep(1); });
  transport_->addAction("Local Fast Forward", [this] { localFastForward(); });
  transport_->addAction("Goto TZero", [this] { gotoTZero(); });
  // The transport shows icons and keeps its names for tips and look-ups.
  SetTransportIcons(transport_->actions(), *style());
  transport_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  slider_ = new FrameSlider(VideoWindowCore::slider, this);
  slider_->setMinimumWidth(160);
  slider_->setSizePolicy(QSizePolicy::Expanding, slider_->sizePolicy().verticalPolicy());
  transport_->addWidget(slider_);
  transport_->addAction("Local From", [this] { markIn(); updateStatus(); });
  inEdit_ = new QLineEdit(this);
  inEdit_->setReadOnly(true);
  inEdit_->setMaximumWidth(60);
  transport_->addWidget(inEdit_);
  outEdit_ = new QLineEdit(this);
  outEdit_->setReadOnly(true);
  outEdit_->setMaximumWidth(60);
  transport_->addWidget(outEdit_);
  transport_->addAction("Local To", [this] { markOut(); updateStatus(); });
  lay->addWidget(transport_);

  zoomBar_ = new BandBar(this);
  zoomBar_->setObjectName("ZoomBand");
  // The zoom bar: its middle (7250) is 100 %, the right end 2000 %.
  zoomTB_ = new QScrollBar(Qt::Horizontal, this);
  zoomTB_->setObjectName("ZoomTB");
  zoomTB_->setRange(video::ZoomModel::kMin, video::ZoomModel::kMax);
  // About 1 % of the zoom an arrow click and 10 % a page, measured at 100 %
  // (the bar's scale is exponential: a unit there is 0.13 % of the zoom).
  zoomTB_->setSingleStep(kZoomArrowStep);
  zoomTB_->setPageStep(kZoomPageStep);
  // Set before the signal is connected, because the handler below uses fitAction_ and view_, which
  // don't exist yet.
  zoomTB_->setValue(video::ZoomModel::positionForZoom(1.0));
  zoomTB_->setMinimumWidth(160);
  zoomTB_->setSizePolicy(QSizePolicy::Expanding, zoomTB_->sizePolicy().verticalPolicy());
  connect(zoomTB_, &QScrollBar::valueChanged, this, [this](int position) {
    // Skips moves made by the program itself, so that only a move by the user changes the zoom and
    // unticks "Fit To Screen".
    if (settingZoomBar_) return;
    // Moved by the user: the bar's zoom, and "Fit To Screen" lets go.
    fitAction_->setChecked(false);
    view_->setZoom(video::ZoomModel::zoomForPosition(position));
    paintFrame();
  });
  zoomBar_->addWidget(zoomTB_);
  zoomText_ = new QLabel("100%", this);
  zoomBar_->addWidget(zoomText_);
  zoomBar_->addAction("Zoom In", [this] { zoomBy(0.1); });
  zoomBar_->addAction("Zoom Out", [this] { zoomBy(-0.1); });
  zoomBar_->addAction("Resize and UnZoom", [this] { resizeAndUnzoom(); });
  fitAction_ = zoomBar_->addAction("Fit To Screen", [this] { fitToScreen(); });
  fitAction_->setCheckable(true);
  QAction* dragScroll = zoomBar_->addAction("Drag Scroll Image");
  dragScroll->setCheckable(true);
  connect(dragScroll, &QAction::toggled, this, [this](bool down) { view_->setHandDrag(!down); });

  // The speed bar: play speed, the "fps" button that shows the track bar,
  // and "Skip Frames"; at the end of the zoom band.
  auto* speedBar = new QWidget(this);
  auto* speedLay = new QHBoxLayout(speedBar);
  speedLay->setContentsMargins(0, 0, 0, 0);
  speed_ = new QSpinBox(speedBar);
  speed_->setObjectName("PlaySpeedSpin");
  speed_->setRange(1, 1500);
  speed_->setValue(25);
  speed_->setStyleSheet("color: lime; background: black;");
  speedLay->addWidget(speed_);
  auto* fps = new QToolButton(speedBar);
  fps->setObjectName("FpsBut");
  fps->setText("fps");
  fps->setCheckable(true);
  speedLay->addWidget(fps);
  auto* skip = new QCheckBox("Skip Frames", speedBar);
  skip->setObjectName("SkipFramesCheck");
  speedLay->addWidget(skip);
  speedAction_ = zoomBar_->addWidget(speedBar);
  zoomRow_ = zoomBar_;
  lay->addWidget(zoomRow_);

  // The track bar under the tool bands mirrors the speed box (1..250).
  speedTrack_ = new QSlider(Qt::Horizontal, this);
  speedTrack_->setObjectName("SpeedTrackBar");
  speedTrack_->setRange(1, 250);
  speedTrack_->setValue(speed_->value());
  speedTrack_->hide();
  lay->addWidget(speedTrack_);
  connect(fps, &QToolButton::toggled, speedTrack_, &QWidget::setVisible);
  connect(speedTrack_, &QSlider::valueChanged, speed_, &QSpinBox::setValue);
  connect(speed_, &QSpinBox::valueChanged, this, [this](int v) {
    localPlay.setSpeed(v);
    // Takes effect on a running timer too, so the speed can be changed during play.
    playTimer_.setInterval(localPlay.interval());
    // The track bar stops at 250 while the box goes to 1500. Without the blocker, entering 600
    // would clamp the bar to 250, and its signal would then set the box back to 250.
    const QSignalBlocker quiet(speedTrack_);
    speedTrack_->setValue(v);
  });

  view_ = new ImageView(this);
  view_->setBackground(FromColourRef(host_.AppSettings().VidBkColour));
  // Drag and drop events arrive at the viewport and not at this window, so eventFilter picks them
  // up there.
  view_->viewport()->installEventFilter(this);
  lay->addWidget(view_, 1);
  connect(view_, &ImageView::mousePressed, this, &VideoWindow::onPress);
  connect(view_, &ImageView::mouseMoved, this, &VideoWindow::onMove);
  connect(view_, &ImageView::mouseReleased, this, &VideoWindow::onRelease);
  connect(view_, &ImageView::zoomChanged, this, [this](double z) {
    syncMouseView();
    // Every zoom set by a command moves the bar to it.
    settingZoomBar_ = true;
    zoomTB_->setValue(video::ZoomModel::positionForZoom(z));
    settingZoomBar_ = false;
  });
  view_->setAcceptDrops(true);
  view_->viewport()->setAcceptDrops(true);

  status_ = new QStatusBar(this);
  // The panels show, in order, the frame, the time, the file, the point under the mouse and its
  // colour. The file panel alone stretches to take the spare width.
  const int widths[5] = {110, 120, 200, 120, 120};
  for (int i = 0; i < 5; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setMinimumWidth(widths[i]);
    status_->addWidget(panels_[i], i == 2 ? 1 : 0);
  }
  lay->addWidget(status_);

  connect(&playTimer_, &QTimer::timeout, this, [this] {
    // localTick can lead to this window being deleted, so the pointer is tested before a member is
    // touched again.
    QPointer<VideoWindow> self(this);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With no earlier tick on record there is nothing to measure from, so the elapsed time counts
    // as 0 instead of the whole time since the epoch.
    const qint64 elapsed = lastTickMs_ ? now - lastTickMs_ : 0;
    lastTickMs_ = now;
    localTick(elapsed);
    if (!self) return;
    if (!localPlay.running()) playTimer_.stop();
    speed_->setStyleSheet(localPlay.late() ? "color: red; background: black;" : "color: lime; background: black;");
    slider_->update();
  });
  resize(560, 460);
}

QString VideoWindow::panelText(int i) const { return panels_[i]->text(); }

void VideoWindow::setTransportEnabled(bool on) {
  transport_->setEnabled(on);
  transport_->update();
}

// Shows or hides the three bands and changes the window's height by their total. With three bands
// of 30 pixels, hiding them takes a window from 460 to 370; the result is never set below 100. For
// a single image the transport stays hidden and counts as 0.
void VideoWindow::setToolBandsVisible(bool on) {
  const bool was = toolBandsVisible();
  if (was == on) return;
  // The picture keeps its height: the window grows or shrinks by what the
  // bands take now, rows they wrap to included.
  const QList<QWidget*> bands = {tools_, transport_, zoomRow_};
  const auto bandHeight = [&](QWidget* b) {
    if (b == transport_ && singleImage) return 0;
    // Bands about to appear have no current height yet, so they are asked what they would need at
    // this width; bands about to vanish give the height they really have. A widget without height
    // for width answers -1, which the sum below turns into 0.
    return on ? b->heightForWidth(width()) : (b->isHidden() ? 0 : b->height());
  };
  int h = 0;
  for (QWidget* b : bands) h += std::max(0, bandHeight(b));
  tools_->setVisible(on);
  transport_->setVisible(on && !singleImage);
  zoomRow_->setVisible(on);
  resize(width(), std::max(100, height() + (on ? h : -h)));
  // Grown by the bands, it stays inside the screen.
  if (isVisible()) KeepInsideScreen(*this);
}

// Asks for the hidden flag and not for isVisible, which would be false for as long as the window
// itself isn't shown.
bool VideoWindow::toolBandsVisible() const { return !tools_->isHidden(); }

void VideoWindow::paintFrame() {
  QString z = QString::fromStdString(video::ZoomModel::readout(view_->zoom()));
  // Sets the label only when the text differs, which spares a layout and repaint on each frame of
  // play.
  if (zoomText_->text() != z) zoomText_->setText(z);
  view_->setPicture(picture);
  if (full_ && full_->isVisible()) full_->setPicture(picture);
}

void VideoWindow::updateStatus() {
  panels_[0]->setText(QString::fromStdString(statusFrameText()));
  panels_[1]->setText(QString::fromStdString(statusTimeText()));
  panels_[2]->setText(QString::fromStdString(fileStatus));
  panels_[2]->setToolTip(panels_[2]->text());  // a notice after the name may not fit the panel
  inEdit_->setText(QString::number(VideoWindowCore::slider.subBeg()));
  outEdit_->setText(QString::number(VideoWindowCore::slider.subEnd()));
  slider_->update();
}

// The mouse logic converts with its own copies of zoom and offset, which go stale when the view
// scrolls. Each mouse handler therefore calls this before it uses mouse.
void VideoWindow::syncMouseView() {
  mouse.zoom = view_->zoom();
  mouse.offsetX = view_->offsetX();
  mouse.offsetY = view_->offsetY();
}

unsigned VideoWindow::buttonsOf(Qt::MouseButtons b) const {
  unsigned r = 0;
  if (b & Qt::LeftButton) r |= video::kLeft;
  if (b & Qt::RightButton) r |= video::kRight;
  if (b & Qt::MiddleButton) r |= video::kMiddle;
  return r;
}

void VideoWindow::onPress(QPointF p, Qt::MouseButtons b) {
  syncMouseView();
  host_.VideoActivated(this);
  // Only arms the drag. It starts in onMove once the mouse has gone further than the system's drag
  // distance, so a plain click still works as a click.
  if (b & Qt::LeftButton && (allowDrag_->isChecked() || joinAction_->isChecked())) {
    dragArmed_ = true;
    dragStart_ = p;
  }
  mouse.press(p.x(), p.y(), buttonsOf(b));
  if (b & Qt::RightButton) {
    view_->viewport()->setCursor(Qt::CrossCursor);
    // The reverse of syncOwnMarker: with zoom 2 and offset 20, viewport x = 100 is picture x = 70.
    drawMagnifier(static_cast<int>(mouse.offsetX + p.x() / mouse.zoom),
                  static_cast<int>(mouse.offsetY + p.y() / mouse.zoom));
  }
}

void VideoWindow::onMove(QPointF p, Qt::MouseButtons b) {
  // drag->exec below runs an event loop of its own, in which further moves can arrive; the flag
  // turns those away.
  if (moving_) return;
  moving_ = true;
  syncMouseView();
  if (dragArmed_ && (p - dragStart_).manhattanLength() > QApplication::startDragDistance()) {
    // Disarmed before the drag runs, because the button is released inside the drag and onRelease
    // may not be called for it.
    dragArmed_ = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kMimeType, QByteArray::number(id_));
    drag->setMimeData(mime);
    // The window may be deleted during the drag, and then not even moving_ may be written.
    QPointer<VideoWindow> self(this);
    drag->exec(Qt::LinkAction);
    if (!self) return;
    moving_ = false;
    return;
  }
  view_->viewport()->setCursor(mouse.arrowCursor() ? Qt::ArrowCursor : Qt::CrossCursor);
  video::ToolMouseProtocol::Point pt = mouse.move(p.x(), p.y(), buttonsOf(b));
  panels_[3]->setText(QString::fromStdString(video::PointStatusText(pt.x, pt.y)));
  const cv::Mat& shown = view_->picture();
  // The point can lie outside the picture, for example left of or below it. The colour text then
  // gets a null pointer instead of an address outside the pixel data.
  const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < shown.cols && pt.y < shown.rows;
  panels_[4]->setText(QString::fromStdString(
      video::ColourStatusText(inside ? shown.ptr<uint8_t>(pt.y) + 3 * pt.x : nullptr)));
  if (b & Qt::RightButton) {
    view_->viewport()->setCursor(Qt::CrossCursor);
    drawMagnifier(pt.x, pt.y);
  }
  moving_ = false;
}

void VideoWindow::onRelease(QPointF p, Qt::MouseButtons) {
  dragArmed_ = false;
  syncMouseView();
  // Asked before release, which may change the mouse state. If the lens was up, setting the plain
  // picture again wipes it from the view.
  const bool lens = mouse.magnifierShown();
  mouse.release(p.x(), p.y());
  if (lens) view_->setPicture(picture);
}

// Draws the lens into a copy, so that picture stays unmarked and onRelease can restore it. Needs a
// picture with three 8-bit channels.
void VideoWindow::drawMagnifier(int x, int y) {
  if (picture.empty()) return;
  cv::Mat out = picture.clone();
  // A 21 x 21 square around the point, stretched over a 68 x 68 patch and
  // cut to a disc, then a red ring; centred on the point.
  constexpr int kPatch = 68, kSrc = 21;
  cv::Mat square(kSrc, kSrc, CV_8UC3, cv::Scalar::all(0));
  for (int dy = 0; dy < kSrc; ++dy)
    for (int dx = 0; dx < kSrc; ++dx) {
      int sx = x - 10 + dx, sy = y - 10 + dy;
      // Source pixels beyond the picture's edge stay black, and so count as transparent further
      // down.
      if (sx >= 0 && sy >= 0 && sx < picture.cols && sy < picture.rows)
        square.at<cv::Vec3b>(dy, dx) = picture.at<cv::Vec3b>(sy, sx);
    }
  cv::Mat patch;
  // Enlarges by 68 / 21, about 3.2 times. Patch pixel 34 comes from source pixel 10, the middle
  // one, so the point itself stays under the centre of the lens.
  cv::resize(square, patch, cv::Size(kPatch, kPatch), 0, 0, cv::INTER_NEAREST);
  cv::Mat disc(kPatch, kPatch, CV_8UC1, cv::Scalar(0));
  cv::Mat ring(kPatch, kPatch, CV_8UC1, cv::Scalar(0));
  const cv::Point c(kPatch / 2, kPatch / 2);
  cv::circle(disc, c, kPatch / 2 - 4, cv::Scalar(255), cv::FILLED);
  cv::circle(ring, c, kPatch / 2 - 2, cv::Scalar(255), cv::FILLED);
  // Taking the disc of radius 30 out of the one of radius 32 leaves a ring about two pixels wide.
  ring.setTo(0, disc);
  for (int py = 0; py < kPatch; ++py)
    for (int px = 0; px < kPatch; ++px) {
      int ox = x - 34 + px, oy = y - 34 + py;
      // Near a border part of the lens falls outside the picture and is cut off.
      if (ox < 0 || oy < 0 || ox >= out.cols || oy >= out.rows) continue;
      if (ring.at<uint8_t>(py, px)) {
        out.at<cv::Vec3b>(oy, ox) = cv::Vec3b(0, 0, 255);
      } else if (disc.at<uint8_t>(py, px)) {
        const cv::Vec3b v = patch.at<cv::Vec3b>(py, px);
        // Black is the lens's transparent colour.
        if (v != cv::Vec3b(0, 0, 0)) out.at<cv::Vec3b>(oy, ox) = v;
      }
    }
  view_->setOverlayPicture(out);
}

void VideoWindow::printFrame() {
  if (picture.empty()) return;
  std::optional<shell::PrintTarget> t = host_.Ui().PrintDialog();
  if (!t) return;
  QPrinter printer(QPrinter::HighResolution);
  if (!t->pdfPath.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(t->pdfPath));
  } else {
    printer.setPrinterName(QString::fromStdString(t->printerName));
  }
  // Set before the page is measured, since paintRectPixels depends on the resolution.
  if (t->dpi > 0) printer.setResolution(t->dpi);
  printer.setDocName(QString("Zentaro Frame %1").arg(state.currentFrame));
  QPainter p;
  if (!p.begin(&printer)) {
    host_.Ui().Error("The printer cannot be started");
    return;
  }
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int pageW = t->pageWidth > 0 ? t->pageWidth : page.width();
  // Leaves a margin on both sides and keeps the picture's proportions. On a page 4800 wide, an 800
  // x 400 frame is printed 4000 x 2000 with 400 to its left; it ends at y = 2100 and the first
  // text baseline is at 2150.
  const int bw = static_cast<int>(pageW / 1.2);
  const int bh = static_cast<int>(bw / (double(picture.cols) / picture.rows));
  QImage img(picture.data, picture.cols, picture.rows, static_cast<qsizetype>(picture.step), QImage::Format_BGR888);
  p.drawImage(QRect((pageW - bw) / 2, 100, bw, bh), img);
  QFont f = p.font();
  f.setPointSize(10);
  p.setFont(f);
  const int th = p.fontMetrics().height();
  const QString lines[3] = {"Zentaro Frame", QString::fromStdString(state.fileName),
                            QString("Frame %1/%2").arg(state.currentFrame).arg(state.frameCount)};
  for (int i = 0; i < 3; ++i) p.drawText(100, bh + 150 + i * th, lines[i]);
  p.end();
}

void VideoWindow::copyToClipboard() {
  // copy gives the clipboard pixels of its own, as it may hold the image long after the view has
  // moved on to another frame.
  if (!view_->image().isNull()) QApplication::clipboard()->setImage(view_->image().copy());
}

// Saves the picture as the view holds it to a temporary bitmap and has the host open that. Returns
// its path, or an empty string if there is no picture or a step fails; failures are also reported
// to the user.
std::string VideoWindow::extractFrame() {
  if (view_->picture().empty()) return {};
  std::filesystem::path f = shell::NextTempFile(host_.AppSettings(), ".bmp");
  if (f.empty()) {
    host_.Ui().Error("The temporary folder cannot be created");
    return {};
  }
  std::string err;
  if (!imagefile::saveBmp24(f.string(), view_->picture(), &err)) {
    host_.Ui().Error("The frame cannot be written to " + f.string() + "\n" + err);
    return {};
  }
  host_.OpenMedia(f.string());
  return f.string();
}

void VideoWindow::zoomBy(double delta) {
  // Unticked first, or the next resize would fit the picture again and undo this zoom.
  fitAction_->setChecked(false);
  // The step is added, not multiplied: 1.0 goes to 1.1. The lower limit keeps the zoom above zero,
  // so 0.05 less 0.1 becomes 0.01.
  view_->setZoom(std::max(0.01, view_->zoom() + delta));
  paintFrame();
}

// Does nothing while the button is up, which lets resizeEvent call it every time without checking.
void VideoWindow::fitToScreen() {
  if (!fitAction_->isChecked() || picture.empty()) return;
  view_->setZoom(shell::FitScale(view_->viewport()->width(), view_->viewport()->height(), picture.cols, picture.rows));
  view_->setOffsets(0, 0);
  paintFrame();
}

void VideoWindow::resizeAndUnzoom() {
  fitAction_->setChecked(false);
  view_->setZoom(1.0);
  showFrame(state.currentFrame, true);
}

void VideoWindow::showFullScreen_() {
  if (!full_) full_ = new FullScreenView(this);
  full_->setPicture(picture);
  full_->showMaximized();
}

void VideoWindow::removeJoinUi() {
  // Fetched before removeJoin, since the link is gone afterwards and the partner would stay
  // disabled and faint.
  auto* partner = dynamic_cast<VideoWindow*>(joinPartner());
  removeJoin();
  if (partner) {
    partner->setEnabled(true);
    partner->setWindowOpacity(1.0);
  }
}

namespace {
// A window lent to another one is drawn faint (alpha 50 of 255).
constexpr double kLentOpacity = 50.0 / 255.0;
}  // namespace

// The host is told only if there was a source window, so unlinkUi can call this when nothing is
// overlaid.
void VideoWindow::removeOverlayUi() {
  auto* source = dynamic_cast<VideoWindow*>(overlaySource());
  detachOverlay();
  removeOverlay_->setEnabled(false);
  if (source) {
    source->setEnabled(true);
    source->setWindowOpacity(1.0);
    host_.OverlayChanged(this, false);
  }
}

// Undoes links in both directions: windows lent to this one, and this one lent to another. It runs
// on closing and again in the destructor, and does no more than clear up what is still linked.
void VideoWindow::unlinkUi() {
  // The other window of a join or an overlay gets its buttons and look back.
  removeJoinUi();
  if (auto* t = dynamic_cast<VideoWindow*>(joinedTo())) t->removeJoinUi();
  removeOverlayUi();
  if (auto* t = dynamic_cast<VideoWindow*>(overlaidOnto())) t->removeOverlayUi();
}

// Tells whether a drop would be taken, without changing a thing, as it is asked on every move of a
// drag. If the source has both buttons down, "Allow Drag" wins over "Join", as in dropWindow.
bool VideoWindow::acceptsDropOf(quint64 sourceId) {
  if (sourceId == id_ || !acceptsDrops()) return false;
  VideoWindow* source = host_.VideoById(sourceId);
  if (!source) return false;
  if (source->allowDrag_->isChecked()) return canAttachOverlay(source) == OverlayRefusal::Accepted;
  return source->joinAction_->isChecked();
}

bool VideoWindow::dropWindow(VideoWindow* source) {
  if (!source || source == this || overlaySource()) return false;
  if (source->allowDrag_->isChecked()) {
    // The source is disabled and faded only after the link has succeeded; a refused window keeps
    // its normal look.
    if (!attachOverlay(source)) return false;
    source->setEnabled(false);
    source->setWindowOpacity(kLentOpacity);
    removeOverlay_->setEnabled(true);
    // Both follow the clock again; the source through this window.
    synchronise(host_.MasterTime());
    host_.OverlayChanged(this, true);
    return true;
  }
  if (source->joinAction_->isChecked()) {
    if (!join(source)) return false;
    source->setEnabled(false);
    // Nearly the same faintness as an overlay source, whose 50 / 255 is about 0.196.
    source->setWindowOpacity(0.2);
    showFrame(state.currentFrame, true);
    updateStatus();
    return true;
  }
  return false;
}

void VideoWindow::closeEvent(QCloseEvent* e) {
  // Asked before anything is stopped or unlinked, so a refused close leaves the window as it was.
  if (!canClose()) {
    e->ignore();
    return;
  }
  playTimer_.stop();
  localStop();
  unlinkUi();
  if (full_) full_->hide();
  host_.VideoClosing(this);
  e->accept();
}

void VideoWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
    localStep(e->key() == Qt::Key_Left ? -1 : 1);
    e->accept();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() & Qt::AltModifier) {
    showFullScreen_();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void VideoWindow::changeEvent(QEvent* e) {
  // This event comes both when the window gains and when it loses activation; only the gain is
  // passed on.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) host_.VideoActivated(this);
  QWidget::changeEvent(e);
}

void VideoWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fitToScreen();
}

void VideoWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The first zoom is chosen here because the viewport has no final size before it is shown. Later
  // shows keep the zoom the user has set.
  if (shownOnce_) return;
  shownOnce_ = true;
  if (host_.AppSettings().AutoZoomOnLoad == 1) {
    fitAction_->setChecked(true);
    fitToScreen();
  } else {
    view_->setZoom(1.0);
  }
  if (singleImage) {
    transport_->hide();
    speedAction_->setVisible(false);
    speedTrack_->hide();
  }
}

bool VideoWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == view_->viewport()) {
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
      // Drag enter and drag move events derive from QDropEvent, so one cast serves both.
      auto* d = static_cast<QDropEvent*>(e);
      if (d->mimeData()->hasFormat(kMimeType)) {
        if (acceptsDropOf(d->mimeData()->data(kMimeType).toULongLong())) {
          d->acceptProposedAction();
        } else {
          d->ignore();
        }
        // Returning true keeps the viewport from handling the event as well and changing the
        // answer. Drags of other formats pass on to the normal handling.
        return true;
      }
    } else if (e->type() == QEvent::Drop) {
      auto* d = static_cast<QDropEvent*>(e);
      if (d->mimeData()->hasFormat(kMimeType)) {
        // The window is looked up again by its id, since it may have gone since the drag began;
        // dropWindow turns a null source down.
        if (dropWindow(host_.VideoById(d->mimeData()->data(kMimeType).toULongLong())))
          d->acceptProposedAction();
        else
          d->ignore();
        return true;
      }
    }
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace zen::app
