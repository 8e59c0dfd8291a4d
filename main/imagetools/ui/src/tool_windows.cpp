/*
 * Puts the image tools on screen: a palette window of tool buttons, a host window showing the
 * settings of the open tool, and the object that joins both to the main window. A palette click
 * goes to the controller's palette, and when a tool frame comes up the host builds its view from
 * the table of view factories. State lives in the controller's objects; the windows copy it in
 * their sync() methods, which run through callbacks. Both windows hide on closing and live until
 * ImageToolsUi deletes them, before the controller they refer to.
 */
#include <algorithm>
#include <QAbstractButton>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QCoreApplication>
#include <QToolButton>
#include <QVBoxLayout>

#include "zen/app/ui/main_window.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/imagetools/ui/tools_ui.h"

namespace zen::imagetools {

// ---- SpeedGroup --------------------------------------------------------------

void SpeedGroup::add(QAbstractButton* b, std::function<void(bool)> toggled) {
  // The group is not exclusive in Qt's sense: clicking the button that is down releases it, so
  // none may be down.
  b->setCheckable(true);
  buttons_.push_back(b);
  QObject::connect(b, &QAbstractButton::clicked, this, [this, b, toggled](bool on) {
    if (on)
      for (QAbstractButton* o : buttons_)
        if (o != b && o->isChecked()) {
          // setChecked() would emit toggled() on the other button. With it blocked, the release is
          // silent, and that button's callback is not called with false either, so the new
          // button's callback has to cover the switch.
          const QSignalBlocker block(o);
          o->setChecked(false);
        }
    toggled(on);
  });
}

// ---- ToolHostWindow ----------------------------------------------------------

ToolHostWindow::ToolHostWindow(TGenericToolFrm& host, const ViewRegistry& views, ToolContext& ctx, QWidget* owner)
    : QWidget(app::RequireOwnerForm(owner), Qt::Tool), host_(host), views_(views), ctx_(ctx) {
  // The cast is unchecked and relies on RequireOwnerForm in the initialiser. The destructor takes
  // the window off the owner's list again.
  static_cast<app::OwnerForm*>(parentWidget())->addOwned(this);
  setObjectName("TGenericToolFrm");
  setWindowTitle("Settings");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(2, 2, 2, 2);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("ScrollBox1");
  scroll_->setWidgetResizable(true);
  lay->addWidget(scroll_, 1);
  status_ = new QLabel(this);
  status_->setObjectName("StatusLine");
  status_->setWordWrap(true);
  lay->addWidget(status_);
  auto* bottom = new QWidget(this);
  bottom->setObjectName("BottomPanel");
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->addStretch(1);
  close_ = new QPushButton("Close", bottom);
  close_->setObjectName("CloseBut");
  apply_ = new QPushButton("Apply", bottom);
  apply_->setObjectName("ApplyBut");
  apply_->setEnabled(false);
  bl->addWidget(close_);
  bl->addWidget(apply_);
  lay->addWidget(bottom);
  connect(close_, &QPushButton::clicked, this, [this] { close(); });
  connect(apply_, &QPushButton::clicked, this, [this] { app::RunGuarded([&] { host_.ApplyButClick(); }); });

  host_.frameCreated = [this](int tool, ToolFrame& frame) {
    auto it = views_.find(tool);
    // The test of it->second keeps an empty factory from being called, which would throw. An
    // unregistered tool, an empty factory and a factory returning null all end at the label below.
    QWidget* v = it != views_.end() && it->second ? it->second(frame, ctx_, nullptr) : nullptr;
    if (!v) v = new QLabel("No settings for this tool.");
    view_ = v;
    // The scroll area takes ownership of the view, so view_ is a borrowed pointer and frameClosing
    // has to clear it.
    scroll_->setWidget(v);
    const QSize s = v->sizeHint();
    // The extra pixels leave room around the view and for the button row: a hint of 200 x 300 with
    // a Close button 24 high gives 225 x 374.
    resize(s.width() + 25, s.height() + close_->sizeHint().height() + 50);
    // Shown already, it stays inside the screen as it grows, and off the
    // window it works on when it would now cover it.
    if (isVisible()) {
      if (QWidget* w = workedOn(); w && w->frameGeometry().intersects(QRect(pos(), app::FrameSize(*this))))
        placeBeside(w);
      app::KeepInsideScreen(*this);
    }
  };
  host_.frameClosing = [this] {
    // The view may be running the handler that closes it, so it goes later;
    // until then nothing of it may reach the frame, which goes now.
    if (QWidget* v = scroll_->takeWidget()) {
      v->hide();
      // disconnect() drops what each control emits, and clearing the names keeps a lookup by name
      // from finding a control that is waiting for deletion instead of its successor in the next
      // view.
      for (QObject* o : v->findChildren<QObject*>()) {
        o->disconnect();
        o->setObjectName(QString());
      }
      v->disconnect();
      v->setObjectName(QString());
      v->deleteLater();
    }
    view_ = nullptr;
  };
  host_.changed = [this] { sync(); };
  sync();
}

ToolHostWindow::~ToolHostWindow() {
  // The callbacks capture this window, and the host object outlives it, so they must be gone
  // before the window is.
  host_.frameCreated = nullptr;
  host_.frameClosing = nullptr;
  host_.changed = nullptr;
  // If the owner is itself being destroyed and is deleting its children, its OwnerForm part has
  // already ended; the cast then gives null and the list is left alone.
  if (auto* o = dynamic_cast<app::OwnerForm*>(parentWidget())) o->removeOwned(this);
}

void ToolHostWindow::sync() {
  setWindowTitle(QString::fromStdString(host_.caption()));
  apply_->setEnabled(host_.applyEnabled());
  status_->setText(QString::fromStdString(host_.status()));
  status_->setVisible(!host_.status().empty());
  // Placement happens only on the change from hidden to shown, and before setVisible(), so a
  // sync() while the window is open does not move it from where the user put it.
  if (host_.visible() && !isVisible()) {
    // Each time it opens, the host goes beside the video window it works on
    // where there is room; otherwise (and the first time without one) to
    // the top right of the main window's free area: below its tool bars,
    // clear of the Tools palette and of the video windows that cascade from
    // the area's top left. Either way inside the screen.
    QWidget* w = workedOn();
    if (!w || !placeBeside(w)) {
      // Later openings without room beside a video window keep the last position.
      if (!placed_) {
        if (auto* main = dynamic_cast<app::MainWindow*>(parentWidget())) {
          const QRect area = main->placementArea();
          // right() is the last pixel inside the area, hence the + 1. For an area from 0 to 1279
          // and a frame 300 wide, x is 1280 - 300 - 20 = 960; a frame too wide for the area starts
          // at its left edge.
          move(std::max(area.left(), area.right() + 1 - app::FrameSize(*this).width() - 20), area.top() + 20);
        }
      }
    }
    placed_ = true;
    app::KeepInsideScreen(*this);
  }
  if (host_.visible() != isVisible()) setVisible(host_.visible());
}

// Null when there is no window, when it is not a VideoWindow, or when it is hidden or minimised
// and so gives nothing to stand beside.
QWidget* ToolHostWindow::workedOn() const {
  auto* w = dynamic_cast<app::VideoWindow*>(host_.window());
  return w && w->isVisible() && !w->isMinimized() ? w : nullptr;
}

// Returns false and leaves the position alone when PlaceBeside finds no spot.
bool ToolHostWindow::placeBeside(QWidget* w) {
  QRect area = app::AvailableArea(*this);
  // Inside the main window's free area when the window is (clear of its bars
  // and of the Tools palette at its left).
  if (auto* main = dynamic_cast<app::MainWindow*>(parentWidget())) {
    // A video window lying wholly outside the free area, on another part of the screen say, is
    // placed against the whole available area instead.
    const QRect free = main->placementArea() & area;
    if (free.intersects(w->frameGeometry())) area = free;
  }
  const std::optional<QPoint> p = app::PlaceBeside(area, w->frameGeometry(), app::FrameSize(*this));
  if (p) move(*p);
  return p.has_value();
}

void ToolHostWindow::closeEvent(QCloseEvent* e) {
  // The host stays for the life of the program; closing hides it.
  e->ignore();
  // The host's state changes along with the window's; otherwise the next sync() would see the host
  // as visible and show the window again.
  host_.setVisible(false);
  hide();
}

// ---- ToolPaletteWindow -------------------------------------------------------

ToolPaletteWindow::ToolPaletteWindow(TNewTools& palette, QWidget* owner)
    : QWidget(app::RequireOwnerForm(owner), Qt::Tool), palette_(palette) {
  static_cast<app::OwnerForm*>(parentWidget())->addOwned(this);
  setObjectName("TNewTools");
  setWindowTitle("Tools");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(2, 2, 2, 2);
  lay->setSpacing(2);
  about_ = new QToolButton(this);
  about_->setObjectName("AboutBut");
  about_->setText("Zentaro");
  about_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(about_, &QToolButton::clicked, this, [this] { app::RunGuarded([&] { palette_.AboutClick(); }); });
  lay->addWidget(about_);
  grid_ = new QWidget(this);
  new QGridLayout(grid_);
  grid_->layout()->setContentsMargins(0, 0, 0, 0);
  grid_->layout()->setSpacing(2);
  lay->addWidget(grid_);
  lay->addStretch(1);
  palette_.buttonsChanged = [this] { sync(); };
  rebuild();
}

// The old buttons are deleted at once, not later, so this must not be reached from a click on one
// of them.
void ToolPaletteWindow::rebuild() {
  for (auto& [t, b] : buttons_) delete b;
  buttons_.clear();
  auto* g = static_cast<QGridLayout*>(grid_->layout());
  // Next free row of each column. Any column other than 1 counts as 0, so buttons with columns 0,
  // 1, 0 land at row 0 left, row 0 right and row 1 left. Invisible buttons take a row too.
  int rows[2] = {0, 0};
  for (const TNewTools::Button& pb : palette_.buttons()) {
    auto* b = new QToolButton(grid_);
    b->setObjectName(QString("ToolBut%1").arg(pb.tool));
    b->setText(QString::fromStdString(pb.text));
    b->setToolTip(QString::fromStdString(pb.hint));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumWidth(110);
    // The handler keeps its own copy of the id, since pb ends with the loop.
    const int tool = pb.tool;
    connect(b, &QToolButton::clicked, this, [this, tool] { app::RunGuarded([&] { palette_.LoadTools(tool); }); });
    const int col = pb.column == 1 ? 1 : 0;
    g->addWidget(b, rows[col]++, col);
    buttons_[tool] = b;
  }
  sync();
  adjustSize();
}

// Updates visibility only; entries for which no button has been made yet are skipped until
// rebuild() runs.
void ToolPaletteWindow::sync() {
  about_->setVisible(palette_.aboutVisible());
  for (const TNewTools::Button& pb : palette_.buttons())
    if (auto it = buttons_.find(pb.tool); it != buttons_.end()) it->second->setVisible(pb.visible);
  grid_->adjustSize();
  adjustSize();
}

QToolButton* ToolPaletteWindow::buttonFor(int tool) const {
  auto it = buttons_.find(tool);
  return it == buttons_.end() ? nullptr : it->second;
}

void ToolPaletteWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
  // Reports only a close of the window itself. Hiding through setPaletteVisible() does not come
  // here, so the main window is not called back for its own request.
  if (closed) closed();
}

// ---- ImageToolsUi ------------------------------------------------------------

ImageToolsUi::ImageToolsUi(app::MainWindow& main) : main_(main) {
  // These pointers are borrowed from the main window, which must outlive this object.
  ctx_.workspace = &main.workspace();
  ctx_.settings = &main.AppSettings();
  ctx_.ui = &main.Ui();
  ctx_.clock = &main.clock();
  ctx_.updateTimeRange = [&main] { main.dispatcher().UpdateTimeRange(); };
  ctx_.stores = &main.stores();
  {
    std::string why;
    defaultFont_ = shell::LoadDefaultFont(QCoreApplication::applicationDirPath().toStdString(), &why);
    ctx_.defaultFont = &defaultFont_;
  }
  // A VideoWindow has overlay controls to take down as well; other cores just detach. w must not
  // be null, since a null would fail the cast and reach detachOverlay().
  ctx_.removeOverlay = [](app::VideoWindowCore* w) {
    if (auto* v = dynamic_cast<app::VideoWindow*>(w))
      v->removeOverlayUi();
    else
      w->detachOverlay();
  };
  // Both tables are filled before the controller and the windows that use them are made.
  RegisterBuiltInTools(registry_);
  RegisterBuiltInViews(views_);
  controller_ = std::make_unique<ToolsController>(ctx_, registry_);
  palette_ = new ToolPaletteWindow(controller_->palette, &main);
  host_ = new ToolHostWindow(controller_->host, views_, ctx_, &main);
  palette_->closed = [&main] { main.setToolsChecked(false); };
  main.setToolsLink(this);
  // The palette starts at the left of the main window's free area, below
  // its tool bars (placed again when the main window first shows, once the
  // bars have their places).
  palette_->move(main.freeArea().topLeft() + QPoint(10, 10));
}

// The order matters: the main window is unlinked first so it stops calling in, the tool closes
// while the host window can still take its view down, and the windows go before the controller
// whose objects they refer to.
ImageToolsUi::~ImageToolsUi() {
  main_.setToolsLink(nullptr);
  controller_->host.CloseTool();
  delete host_;
  delete palette_;
  controller_.reset();
}

void ImageToolsUi::registerTool(int tool, ToolFactory factory, bool takesMouse, ViewFactory view) {
  registry_.Register(tool, std::move(factory), takesMouse);
  views_[tool] = std::move(view);
  // The controller's button list is renewed first, because the window's rebuild() reads it.
  controller_->palette.Rebuild();
  palette_->rebuild();
}

void ImageToolsUi::setShowAbout(std::function<void()> f) {
  ctx_.showAbout = std::move(f);
  // Reads aboutVisible() again now that the handler has changed.
  palette_->sync();
}

void ImageToolsUi::setDuplicateAndProcess(std::function<void(app::VideoWindowCore*)> f) {
  ctx_.duplicateAndProcess = std::move(f);
}

void ImageToolsUi::windowActivated(app::VideoWindowCore* w) {
  app::RunGuarded([&] { controller_->windowActivated(w); });
}
void ImageToolsUi::windowClosing(app::VideoWindowCore* w) { controller_->windowClosing(w); }
void ImageToolsUi::overlayAttached(app::VideoWindowCore* t) {
  app::RunGuarded([&] { controller_->overlayAttached(t); });
}
void ImageToolsUi::overlayRemoved(app::VideoWindowCore* t) { controller_->overlayRemoved(t); }
void ImageToolsUi::setPaletteVisible(bool v) { palette_->setVisible(v); }
bool ImageToolsUi::paletteVisible() const { return !palette_->isHidden(); }
app::ToolsGeometry ImageToolsUi::paletteGeometry() const {
  // The frame's corner is also what move() sets, so x and y from here can be given to
  // movePalette() without the palette shifting by its title bar.
  const QRect g = palette_->frameGeometry();
  return {g.x(), g.y(), g.width(), g.height()};
}
void ImageToolsUi::movePalette(int x, int y) { palette_->move(x, y); }

}  // namespace zen::imagetools
