// Owned windows: top-level windows whose parent is the main window, so they
// stay above it and minimise with it. The owner keeps them in creation order.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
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
  // The free area gave up the strip of `width` pixels that starts at the
  // screen column `left` (a dock opened at the window's left edge). The
  // program's windows standing in the strip move out of it, their left edges
  // to the strip's right + 10; a window that a moved window would then newly
  // overlap moves right by as much as the window that pushes it, and so on;
  // each stays inside the screen. When the free area grows, nothing moves.
  void freeAreaShrankLeft(int left, int width);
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
// that it lies inside `available` (the screen's area without panels), moved
// left or up as far as needed, its title bar first: a window larger than the
// area keeps its top-left corner in the area's.
QPoint PlaceInside(const QRect& available, const QPoint& wanted, const QSize& size);

// Where a window whose frame has `size` goes beside the frame `anchor` of
// another window, inside `available`: to its right with `gap` pixels between
// them, top edges level (or as near as the area allows), when it fits there
// whole; otherwise to its left; nothing when neither side has room.
std::optional<QPoint> PlaceBeside(const QRect& available, const QRect& anchor, const QSize& size, int gap = 10);

// The available area (without panels) of the screen `w` is on, or of the
// primary screen; empty without a screen.
QRect AvailableArea(const QWidget& w);

// The size of the window's frame, title bar and borders included. Before the
// window manager has framed it, the client size plus the frame of a window
// of the program that is framed (the best guess of what it will have).
QSize FrameSize(const QWidget& w);

// Every window the program places or resizes goes through this: the whole
// frame ends inside the screen's available area, moved left or up as far as
// needed; a frame larger than the area is made smaller as far as the
// window's minimum size allows and keeps its top-left corner in the area's.
// A window shown but not yet framed is checked again, with its real frame,
// once the window manager has framed it.
void KeepInsideScreen(QWidget& w);

// Puts a window's frame (title bar included) at `frameTopLeft` with the
// client size `size` (none when empty), kept inside the screen as
// KeepInsideScreen does. A position names the frame only before the window
// is first shown or once the window manager has framed it; a window shown
// but not yet framed is moved when it is.
void PlaceFrame(QWidget& w, QPoint frameTopLeft, QSize size = {});

// The k-th position of a cascade that starts at `origin` and steps `step`
// pixels right and down per window, starting again after ten windows.
QPoint CascadePosition(const QPoint& origin, int k, int step = 30);

}  // namespace zen::app
