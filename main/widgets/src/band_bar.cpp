/*
 * Shows a widget for each action of the bar and wraps them into rows. Qt announces added, changed
 * and removed actions through actionEvent, which enters each widget at the same index in shown_
 * and in the layout; the two lists have to stay in step, because a position found in the first is
 * used in the second. The layout does its work in place(), which either measures the height for a
 * width or also moves the items, so both uses arrive at the same rows.
 */
#include "zen/widgets/band_bar.h"

#include <QActionEvent>
#include <QFrame>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>

namespace zen::widgets {

// ---------------------------------------------------------------- FlowLayout

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// takeAt returns null once the list is empty, which ends the loop. Deleting an item does not
// delete its widget.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

void FlowLayout::insertWidget(int index, QWidget* w) {
  // Gives w the layout's parent widget as its parent before the item is made.
  addChildWidget(w);
  items_.insert(std::clamp(index, 0, static_cast<int>(items_.size())), new QWidgetItem(w));
  invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

// The widest and the tallest single item decide, not the sum, since the rest can wrap.
QSize FlowLayout::minimumSize() const {
  QSize s;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Asks for all items in one row. Gaps count only between items: three of width 20 with spacing 2
// need 64.
QSize FlowLayout::sizeHint() const {
  int w = 0, h = 0, n = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += s.width() + (n++ ? spacing_ : 0);
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  place(r, true);
}

int FlowLayout::place(const QRect& outer, bool apply) const {
  const QRect r = outer.marginsRemoved(contentsMargins());
  const int width = std::max(1, r.width());
  // Rows first: an item goes to the next row when it does not fit beside
  // the ones before it (a row holds at least one item).
  struct Row {
    QList<QLayoutItem*> items;
    int used = 0, height = 0;
  };
  QList<Row> rows(1);
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // An item wider than the bar is cut to its width and so fills a row alone.
    const int w = std::min(s.width(), width);
    Row* row = &rows.back();
    // With width 100 and 60 used, spacing 2 and an item of 38 just fit; 39 would start a new row.
    if (!row->items.isEmpty() && row->used + spacing_ + w > width) {
      rows.append(Row());
      row = &rows.back();
    }
    row->used += (row->items.isEmpty() ? 0 : spacing_) + w;
    row->height = std::max(row->height, s.height());
    row->items.append(item);
  }
  int y = r.y();
  bool first = true;
  for (const Row& row : rows) {
    // The first row exists even without visible items; skipping it leaves only the margins as
    // height.
    if (row.items.isEmpty()) continue;
    if (!first) y += spacing_;
    first = false;
    if (apply) {
      // What the row leaves over goes to the items that expand sideways.
      int expanding = 0;
      for (QLayoutItem* item : row.items)
        if (item->expandingDirections() & Qt::Horizontal) ++expanding;
      const int extra = std::max(0, width - row.used);
      int x = r.x(), given = 0;
      for (QLayoutItem* item : row.items) {
        const QSize s = item->sizeHint();
        int w = std::min(s.width(), width);
        if (expanding && (item->expandingDirections() & Qt::Horizontal)) {
          // Dividing what is left by the items still to come loses no pixel: 10 over three gives
          // 3, 3 and 4.
          const int share = (extra - given) / expanding--;
          given += share;
          w += share;
        }
        // The maximum is applied last, so it wins over both the share and the minimum.
        w = std::min(std::max(w, item->minimumSize().width()), std::max(item->maximumSize().width(), 1));
        const int h = std::min(row.height, std::max(s.height(), item->minimumSize().height()));
        // Centres lower items: a height of 20 in a row of 30 starts 5 down.
        item->setGeometry(QRect(x, y + (row.height - h) / 2, w, h));
        x += w + spacing_;
      }
    }
    y += row.height;
  }
  const QMargins m = contentsMargins();
  // Counts from the rows and not from r's height, which heightForWidth passes as 0.
  return y - r.y() + m.top() + m.bottom();
}

// ---------------------------------------------------------------- BandBar

BandBar::BandBar(QWidget* parent) : QWidget(parent), flow_(new FlowLayout(this)) {
  // The height follows the width (rows wrap); a fixed policy would cap it
  // at one row.
  QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
  p.setHeightForWidth(true);
  setSizePolicy(p);
  flow_->setContentsMargins(2, 1, 2, 1);
}

QAction* BandBar::addWidget(QWidget* w) {
  auto* a = new QWidgetAction(this);
  // Has to come before addAction, which leads straight to requestWidget in actionEvent.
  a->setDefaultWidget(w);
  addAction(a);
  return a;
}

void BandBar::setToolButtonStyle(Qt::ToolButtonStyle style) {
  style_ = style;
  for (const auto& [a, w] : shown_) syncButton(a, w);
}

QToolButton* BandBar::buttonFor(QAction* a) const { return qobject_cast<QToolButton*>(widgetForAction(a)); }

QWidget* BandBar::widgetForAction(QAction* a) const {
  for (const auto& [act, w] : shown_)
    if (act == a) return w;
  return nullptr;
}

void BandBar::syncButton(QAction* a, QWidget* w) {
  if (auto* b = qobject_cast<QToolButton*>(w))
    b->setToolButtonStyle(a->icon().isNull() ? Qt::ToolButtonTextOnly : style_);
  // Equal values mean that widget and action disagree. isHidden is asked because isVisible is also
  // false while the bar itself is not yet shown.
  if (w->isHidden() == a->isVisible()) {
    w->setVisible(a->isVisible());
    flow_->invalidate();
    updateGeometry();
  }
}

void BandBar::actionEvent(QActionEvent* e) {
  QAction* a = e->action();
  switch (e->type()) {
    case QEvent::ActionAdded: {
      QWidget* w = nullptr;
      if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
        w = wa->requestWidget(this);
      } else if (a->isSeparator()) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        w = line;
      } else {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setDefaultAction(a);
        w = b;
      }
      // A widget action may have no widget to give; it then stays out of both lists, and later
      // changes find nothing to update.
      if (!w) return;
      // Goes to the end unless before() names an action already in the bar.
      int index = static_cast<int>(shown_.size());
      for (int i = 0; i < shown_.size(); ++i)
        if (shown_[i].first == e->before()) index = i;
      shown_.insert(index, {a, w});
      flow_->insertWidget(index, w);
      // Shown with the bar unless the action is hidden.
      if (!a->isVisible()) w->hide();
      syncButton(a, w);
      updateGeometry();
      break;
    }
    case QEvent::ActionChanged: {
      if (QWidget* w = widgetForAction(a)) syncButton(a, w);
      break;
    }
    case QEvent::ActionRemoved: {
      for (int i = 0; i < shown_.size(); ++i) {
        if (shown_[i].first != a) continue;
        QWidget* w = shown_[i].second;
        shown_.removeAt(i);
        for (int k = 0; k < flow_->count(); ++k)
          if (flow_->itemAt(k)->widget() == w) delete flow_->takeAt(k);
        // A widget action gets its widget back, as it may own it; buttons and separator lines were
        // made here and are deleted here.
        if (auto* wa = qobject_cast<QWidgetAction*>(a))
          wa->releaseWidget(w);
        else
          delete w;
        updateGeometry();
        break;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace zen::widgets
