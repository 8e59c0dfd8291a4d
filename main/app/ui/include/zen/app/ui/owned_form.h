// Owned windows: top-level windows whose parent is the main window, so they
// stay above it and minimise with it. The owner keeps them in creation order.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

namespace zen::app {

class OwnerForm : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;
  ~OwnerForm() override { owned_.clear(); }
  void addOwned(QWidget* w) { owned_.append(w); }
  void removeOwned(QWidget* w) { owned_.removeOne(w); }
  const QList<QPointer<QWidget>>& owned() const { return owned_; }

 protected:
  // Every top-level child is watched, so that the window manager learns of
  // the ownership each time the window is shown.
  void childEvent(QChildEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QList<QPointer<QWidget>> owned_;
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

}  // namespace zen::app
