// Owned windows: top-level windows whose parent is the main window, so they
// stay above it and minimise with it. The owner keeps them in creation order.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <vector>

namespace zen::app {

class OwnerForm : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;
  ~OwnerForm() override { owned_.clear(); }
  void addOwned(QWidget* w) { owned_.append(w); }
  void removeOwned(QWidget* w) { owned_.removeOne(w); }
  const QList<QPointer<QWidget>>& owned() const { return owned_; }
  // The part of the window that no bar covers, in screen coordinates: below
  // the menu bar and every docked tool bar, above the status bar, between
  // the side bars and docks. New windows are placed from it, so that they
  // never open over the window's commands.
  QRect freeArea() const;
  // Runs `f` once the window is on the screen (exposed), at once when it is
  // already. An owned window shown before its owner is mapped is stacked by
  // the window manager without its owner (below it, until the owner is
  // clicked): windows shown with the owner wait for this.
  void whenExposed(std::function<void()> f);

 protected:
  // Every top-level child is watched, so that the window manager learns of
  // the ownership each time the window is shown.
  void childEvent(QChildEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QList<QPointer<QWidget>> owned_;
  std::vector<std::function<void()>> whenExposed_;
};

// The owner as an OwnerForm; raises "Owner of TOwnedFrom must be TOwnerForm"
// for anything else, before a window is made.
OwnerForm* RequireOwnerForm(QWidget* owner);

// Tells the X window manager that `window` belongs to `owner`'s window
// (WM_TRANSIENT_FOR), so that it is stacked above the owner and minimised
// with it. Qt writes that property only for dialogs and tool windows and
// removes it from every other window each time it is shown, so this is
// called after each show. Does nothing off X11.
void KeepAboveOwner(QWidget* window, QWidget* owner);
// The X window `window` is declared transient for, or 0 (also off X11).
unsigned long TransientOwnerOf(QWidget* window);

// Where a window of `size` placed at `wanted` (its frame's top-left) goes so
// that it lies inside `available` (the screen's area without panels), its
// title bar first: a window larger than the area keeps its top-left corner
// in the area's.
QPoint PlaceInside(const QRect& available, const QPoint& wanted, const QSize& size);

// Puts a window's frame (title bar included) at `frameTopLeft` with the
// client size `size` (none when empty); a place that would leave the title
// bar off the screen's free area comes back onto it. A position names the
// frame only before the window is first shown or once the window manager has
// framed it; a window shown but not yet framed is moved when it is.
void PlaceFrame(QWidget& w, QPoint frameTopLeft, QSize size = {});

// The k-th position of a cascade that starts at `origin` and steps `step`
// pixels right and down per window, starting again after ten windows.
QPoint CascadePosition(const QPoint& origin, int k, int step = 30);

}  // namespace zen::app
