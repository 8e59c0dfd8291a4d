#include "zen/app/ui/owned_form.h"

#include <QChildEvent>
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

namespace {
// Moves a window once the window manager has framed it (see PlaceFrame).
class FramePlacer : public QObject {
 public:
  FramePlacer(QWidget& w, QPoint at) : QObject(&w), w_(w), at_(at) { w.windowHandle()->installEventFilter(this); }
  void cancel() { done_ = true; }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!done_ && e->type() == QEvent::Expose && o == w_.windowHandle() && w_.windowHandle()->isExposed()) {
      done_ = true;
      o->removeEventFilter(this);
      w_.move(at_);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& w_;
  QPoint at_;
  bool done_ = false;
};
}  // namespace

// A place kept from before (a desktop's) is kept, unless it would leave the
// title bar off the screen's free area: then it comes back, just far enough.
static QPoint TitleBarOnScreen(const QWidget& w, QPoint p) {
  QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  if (!s) return p;
  const QRect a = s->availableGeometry();
  const int grip = std::min(w.frameGeometry().width(), 120);
  p.setX(std::clamp(p.x(), a.left(), std::max(a.left(), a.right() + 1 - grip)));
  p.setY(std::clamp(p.y(), a.top(), std::max(a.top(), a.bottom() + 1 - 40)));
  return p;
}

void PlaceFrame(QWidget& w, QPoint frameTopLeft, QSize size) {
  if (size.isValid() && !size.isEmpty() && w.size() != size) w.resize(size);
  const QPoint p = TitleBarOnScreen(w, frameTopLeft);
  for (QObject* c : w.children())
    if (auto* pending = dynamic_cast<FramePlacer*>(c)) {
      pending->cancel();
      pending->deleteLater();
    }
  // Shown but not yet framed by the window manager: Qt does not know the
  // frame, and a move now would put the client where the frame should go (a
  // title bar too high, each time a desktop is loaded). Only X11 has
  // window managers that frame windows.
  QWindow* h = w.windowHandle();
  const bool unframed = w.testAttribute(Qt::WA_WState_Created) && w.isVisible() && h && !h->isExposed() &&
                        w.frameGeometry() == w.geometry() && QGuiApplication::platformName() == "xcb";
  if (unframed)
    new FramePlacer(w, p);
  else if (w.pos() != p)
    w.move(p);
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
      // A window given a place of its own by the program keeps its title bar
      // on the screen, and otherwise its place (a window coming back from the
      // task bar stays put).
      if (!e->spontaneous() && w->testAttribute(Qt::WA_Moved)) {
        if (TitleBarOnScreen(*w, w->pos()) != w->pos()) PlaceFrame(*w, w->pos());
      }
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
