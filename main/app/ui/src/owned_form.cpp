#include "zen/app/ui/owned_form.h"

#include <QApplication>
#include <QChildEvent>
#include <QDialog>
#include <QDockWidget>
#include <QMenu>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace zen::app {

namespace {
xcb_connection_t* X11Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}
}  // namespace

// A window's X window as it is now: QWidget::winId() can keep the id of a
// native window that a change of window flags replaced (a tool bar made
// to float), the window handle's is current.
static xcb_window_t XWindowOf(QWidget* w) {
  if (QWindow* h = w->windowHandle(); h && h->handle()) return static_cast<xcb_window_t>(h->winId());
  return static_cast<xcb_window_t>(w->winId());
}

void KeepAboveOwner(QWidget* window, QWidget* owner) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window || !owner || !window->isWindow()) return;
  const xcb_window_t ownerId = XWindowOf(owner->window());
  const xcb_window_t id = XWindowOf(window);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &ownerId);
  xcb_flush(c);
}

unsigned long TransientOwnerOf(QWidget* window) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window || !window->isWindow() || !window->internalWinId()) return 0;
  const xcb_window_t id = XWindowOf(window);
  xcb_get_property_cookie_t ck = xcb_get_property(c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(xcb_get_property_reply(c, ck, nullptr),
                                                                    &std::free);
  if (!r || r->type != XCB_ATOM_WINDOW || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

QPoint PlaceInside(const QRect& available, const QPoint& wanted, const QSize& size) {
  if (!available.isValid()) return wanted;
  const int x = std::clamp(wanted.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width()));
  const int y = std::clamp(wanted.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  return {x, y};
}

std::optional<QPoint> PlaceBeside(const QRect& available, const QRect& anchor, const QSize& size, int gap) {
  if (!available.isValid() || size.isEmpty()) return std::nullopt;
  const int y = std::clamp(anchor.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  const int right = anchor.right() + 1 + gap;
  if (right >= available.left() && right + size.width() <= available.right() + 1) return QPoint(right, y);
  const int left = anchor.left() - gap - size.width();
  if (left >= available.left() && left + size.width() <= available.right() + 1) return QPoint(left, y);
  return std::nullopt;
}

QRect AvailableArea(const QWidget& w) {
  QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

namespace {
bool Framed(const QWidget& w) { return w.frameGeometry() != w.geometry(); }

QMargins FrameMargins(const QWidget& w) {
  const QRect f = w.frameGeometry(), g = w.geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Shown but not yet framed by the window manager: Qt does not know the
// frame, and a move now would put the client where the frame should go.
// Only X11 has window managers that frame windows.
bool AwaitingFrame(const QWidget& w) {
  QWindow* h = w.windowHandle();
  return w.testAttribute(Qt::WA_WState_Created) && w.isVisible() && h && !h->isExposed() && !Framed(w) &&
         QGuiApplication::platformName() == "xcb";
}

// Makes a window whose frame would be larger than `area` smaller, as far as
// its minimum size allows; returns the frame size it has then.
QSize FitSize(QWidget& w, const QRect& area, QSize frame) {
  if (!area.isValid() || (frame.width() <= area.width() && frame.height() <= area.height())) return frame;
  const QSize border = frame - w.size();
  const QSize client = (frame.boundedTo(area.size()) - border).expandedTo(w.minimumSize()).expandedTo(QSize(1, 1));
  if (client != w.size()) w.resize(client);
  return w.size() + border;
}

// Keeps a window inside the screen once the window manager has framed it,
// with the frame it really has: moved to `at` or as near as the screen
// allows (see PlaceFrame, KeepInsideScreen).
class FramePlacer : public QObject {
 public:
  FramePlacer(QWidget& w, QPoint at) : QObject(&w), w_(w), at_(at) { w.windowHandle()->installEventFilter(this); }
  void cancel() { done_ = true; }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!done_ && e->type() == QEvent::Expose && o == w_.windowHandle() && w_.windowHandle()->isExposed()) {
      done_ = true;
      o->removeEventFilter(this);
      const QRect area = AvailableArea(w_);
      const QPoint p = PlaceInside(area, at_, FitSize(w_, area, w_.frameGeometry().size()));
      if (w_.pos() != p) w_.move(p);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& w_;
  QPoint at_;
  bool done_ = false;
};

// Moves the window's frame to `at`, now or, for a window shown but not yet
// framed, once it is framed; either way inside the screen.
void MoveFrame(QWidget& w, QPoint at) {
  for (QObject* c : w.children())
    if (auto* pending = dynamic_cast<FramePlacer*>(c)) {
      pending->cancel();
      pending->deleteLater();
    }
  if (AwaitingFrame(w))
    new FramePlacer(w, at);
  else if (w.pos() != at)
    w.move(at);
}
}  // namespace

QSize FrameSize(const QWidget& w) {
  if (Framed(w)) return w.frameGeometry().size();
  // A window of the program that has a frame shows what the window manager
  // adds; a maximised one may have lost its borders.
  QMargins guess;
  for (QWidget* t : QApplication::topLevelWidgets()) {
    if (t == &w || !t->isVisible() || !Framed(*t)) continue;
    guess = FrameMargins(*t);
    if (!t->isMaximized()) break;
  }
  return w.size().grownBy(guess);
}

void KeepInsideScreen(QWidget& w) {
  if (!w.isWindow()) return;
  const QRect area = AvailableArea(w);
  if (!area.isValid()) return;
  // Before a window is framed its position is its frame's (Qt moves frames).
  const QPoint at = w.pos();
  MoveFrame(w, PlaceInside(area, at, FitSize(w, area, FrameSize(w))));
}

void PlaceFrame(QWidget& w, QPoint frameTopLeft, QSize size) {
  if (size.isValid() && !size.isEmpty() && w.size() != size) w.resize(size);
  const QRect area = AvailableArea(w);
  MoveFrame(w, PlaceInside(area, frameTopLeft, FitSize(w, area, FrameSize(w))));
}

QPoint CascadePosition(const QPoint& origin, int k, int step) {
  const int i = k < 0 ? 0 : k % 10;
  return origin + QPoint(step * i, step * i);
}

QRect OwnerForm::freeArea() const {
  // The central widget is laid out in exactly that part; without one the
  // bars are measured.
  if (QWidget* c = centralWidget(); c && !c->isHidden()) return {c->mapToGlobal(QPoint(0, 0)), c->size()};
  int top = 0, bottom = height(), left = 0, right = width();
  if (QWidget* m = menuWidget(); m && !m->isHidden()) top = m->geometry().bottom() + 1;
  for (QToolBar* t : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
    if (t->isHidden() || t->isWindow()) continue;
    const QRect g = t->geometry();
    switch (toolBarArea(t)) {
      case Qt::TopToolBarArea: top = std::max(top, g.bottom() + 1); break;
      case Qt::BottomToolBarArea: bottom = std::min(bottom, g.top()); break;
      case Qt::LeftToolBarArea: left = std::max(left, g.right() + 1); break;
      case Qt::RightToolBarArea: right = std::min(right, g.left()); break;
      default: break;
    }
  }
  if (auto* s = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly); s && !s->isHidden())
    bottom = std::min(bottom, s->geometry().top());
  return {mapToGlobal(QPoint(left, top)), QSize(std::max(0, right - left), std::max(0, bottom - top))};
}

void OwnerForm::freeAreaShrankLeft(int left, int width) {
  if (width <= 0) return;
  // The program's own windows on the screen: not its dialogs, menus, docks
  // or floating bars.
  struct Item {
    QWidget* w;
    QRect frame;
    int shift;
  };
  std::vector<Item> items;
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow() || !w->isVisible() || w->isMinimized()) continue;
    if (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w) || qobject_cast<QDockWidget*>(w) ||
        qobject_cast<QToolBar*>(w))
      continue;
    const QRect f = w->frameGeometry();
    const int shift = f.left() >= left && f.left() < left + width ? left + width + 10 - f.left() : 0;
    items.push_back({w, f, shift});
  }
  // A window pushes the windows at or right of its left edge that it would
  // newly overlap; the pushes run until none changes (each shift only grows,
  // to one of the first shifts, so this ends).
  for (bool changed = true; changed;) {
    changed = false;
    for (const Item& a : items)
      for (Item& b : items) {
        if (&a == &b || a.shift <= b.shift || b.frame.left() < a.frame.left() || a.frame.intersects(b.frame)) continue;
        if (a.frame.translated(a.shift, 0).intersects(b.frame.translated(b.shift, 0))) {
          b.shift = a.shift;
          changed = true;
        }
      }
  }
  for (const Item& i : items) {
    if (i.shift == 0) continue;
    const QRect area = AvailableArea(*i.w);
    MoveFrame(*i.w, PlaceInside(area, i.frame.topLeft() + QPoint(i.shift, 0), i.frame.size()));
  }
}

void OwnerForm::childEvent(QChildEvent* e) {
  if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
  QMainWindow::childEvent(e);
}

void OwnerForm::whenExposed(std::function<void()> f) {
  QWindow* w = windowHandle();
  if (w && w->isExposed()) {
    f();
    return;
  }
  whenExposed_.push_back(std::move(f));
  if (!w) {
    create();
    w = windowHandle();
  }
  if (w) w->installEventFilter(this);
}

bool OwnerForm::eventFilter(QObject* o, QEvent* e) {
  if (o == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed() && !whenExposed_.empty()) {
    // The window is mapped, so the window manager has taken it by now.
    windowHandle()->removeEventFilter(this);
    std::vector<std::function<void()>> run;
    run.swap(whenExposed_);
    for (auto& f : run) f();
    return QMainWindow::eventFilter(o, e);
  }
  if (e->type() == QEvent::Show && o->isWidgetType()) {
    auto* w = static_cast<QWidget*>(o);
    if (w->isWindow() && w->parentWidget() == this) {
      // A window given a place of its own by the program is kept inside the
      // screen, and otherwise keeps its place (a window coming back from the
      // task bar stays put).
      if (!e->spontaneous() && w->testAttribute(Qt::WA_Moved)) KeepInsideScreen(*w);
      // The show that follows this event clears the property; it is set once
      // that show is done.
      QPointer<QWidget> guard(w);
      QTimer::singleShot(0, this, [this, guard] {
        if (guard && guard->isVisible()) KeepAboveOwner(guard, this);
      });
    }
  }
  return QMainWindow::eventFilter(o, e);
}

}  // namespace zen::app
