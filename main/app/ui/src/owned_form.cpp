#include "zen/app/ui/owned_form.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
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

void KeepAboveOwner(QWidget* window, QWidget* owner) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window || !owner || !window->isWindow()) return;
  const auto ownerId = static_cast<xcb_window_t>(owner->window()->winId());
  const auto id = static_cast<xcb_window_t>(window->winId());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &ownerId);
  xcb_flush(c);
}

unsigned long TransientOwnerOf(QWidget* window) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window || !window->isWindow() || !window->internalWinId()) return 0;
  const auto id = static_cast<xcb_window_t>(window->internalWinId());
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

void OwnerForm::childEvent(QChildEvent* e) {
  if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
  QMainWindow::childEvent(e);
}

bool OwnerForm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::Show && o->isWidgetType()) {
    auto* w = static_cast<QWidget*>(o);
    if (w->isWindow() && w->parentWidget() == this) {
      // A window given a place of its own by the program keeps its title bar
      // on the screen (a window coming back from the task bar stays put).
      if (!e->spontaneous() && w->testAttribute(Qt::WA_Moved)) {
        QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (s) {
          const QPoint p = PlaceInside(s->availableGeometry(), w->pos(), w->frameGeometry().size());
          if (p != w->pos()) w->move(p);
        }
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
