// A tool bar whose buttons wrap to further rows when the window is too
// narrow for one, as the bands of a cool bar do, so that no command hides in
// an overflow menu. Actions become tool buttons, widget actions their
// widgets; hidden actions take no room.
#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

class QAction;
class QToolButton;

namespace zen::widgets {

// Lays its items out left to right, starting a new row where the next one
// does not fit; widgets that expand horizontally share what is left of
// their row.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 2);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  void insertWidget(int index, QWidget* w);
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& r) override;

 private:
  // Lays the items out in `r` (moving them when `apply`); the height used.
  int place(const QRect& r, bool apply) const;
  QList<QLayoutItem*> items_;
  int spacing_;
};

class BandBar : public QWidget {
 public:
  explicit BandBar(QWidget* parent = nullptr);
  // As QToolBar::addWidget: the widget sits in the bar; the action returned
  // shows and hides it.
  QAction* addWidget(QWidget* w);
  void setToolButtonStyle(Qt::ToolButtonStyle style);
  // The button that shows `a`, or null (widget actions and separators).
  QToolButton* buttonFor(QAction* a) const;
  // The widget that shows `a` in the bar.
  QWidget* widgetForAction(QAction* a) const;

 protected:
  void actionEvent(QActionEvent* e) override;

 private:
  void syncButton(QAction* a, QWidget* w);
  FlowLayout* flow_;
  Qt::ToolButtonStyle style_ = Qt::ToolButtonTextOnly;
  QList<QPair<QAction*, QWidget*>> shown_;
};

}  // namespace zen::widgets
