// The converter dialogs' own controls as Qt widgets: the multi-thumb
// slider, the histogram window and the range-limited number fields. Each
// paints and forwards events to its GUI-free model in dialogs/.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>

#include "dialogs/GammaGraph.h"
#include "dialogs/HistogramModel.h"
#include "dialogs/RangeEdit.h"
#include "dialogs/SliderModel.h"

class QKeyEvent;
class QPainter;

namespace qxfc_ui {

// A dialog that is closing (Cancel, Escape, the title bar) takes no more
// commits from its fields: the focus they lose as it hides would preview
// again after Cancel restored the opening values.
inline constexpr const char* kClosingProperty = "qxfcClosing";
bool ClosingWindow(const QWidget* w);

// Thumb pictures (16 x 16): 206 light, 207 grey, 208 dark.
QPixmap ThumbIcon(int id);

class CCustomSlider : public QWidget {
  Q_OBJECT
 public:
  CCustomSlider(qxfc_dialogs::SliderModel& model, QWidget* parent = nullptr);
  qxfc_dialogs::SliderModel& Model() { return model_; }
  void SetThumbIcon(int thumb, int iconId);

 signals:
  // The dragged thumb's new value, wrapped to 16 bits as the owner reads it.
  void thumbMoved(int index, int value);
  void thumbReleased();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  qxfc_dialogs::SliderModel& model_;
  std::vector<int> icons_;
};

class CHistgramWnd : public QWidget {
 public:
  CHistgramWnd(qxfc_dialogs::HistogramModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qxfc_dialogs::HistogramModel& model_;
};

// A number field with its range: Enter clamps and commits, Escape is
// swallowed, leaving the field clamps; only the keys the range allows pass.
template <class T>
class CRangeEdit : public QLineEdit {
 public:
  CRangeEdit(T min, T max, QWidget* parent = nullptr) : QLineEdit(parent), rule_{min, max} { setMaxLength(4); }
  std::function<void()> onCommit;  // after Enter or leaving, text clamped

  T ClampAndRewrite() {
    std::string t = text().toStdString();
    const T v = rule_.ClampAndRewrite(t);
    if (QString::fromStdString(t) != text()) setText(QString::fromStdString(t));
    return v;
  }
  bool CanInsertMinus() const {
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? start + static_cast<int>(selectedText().size()) : start;
    return qxfc_dialogs::CanInsertMinus(text().toStdString(), start, end, cursorPosition());
  }
  bool CanInsertPoint() const {
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? start + static_cast<int>(selectedText().size()) : start;
    return qxfc_dialogs::CanInsertPoint(text().toStdString(), start, end);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    if (ClosingWindow(this)) return;
    ClampAndRewrite();
    if (onCommit) onCommit();
  }

 private:
  qxfc_dialogs::RangeRule<T> rule_;
};

using CIntEdit = CRangeEdit<int>;
using CFloatEdit = CRangeEdit<float>;
class CHueEdit : public CIntEdit {
 public:
  explicit CHueEdit(QWidget* parent = nullptr) : CIntEdit(-180, 180, parent) {}
};
class CChromaEdit : public CFloatEdit {
 public:
  explicit CChromaEdit(QWidget* parent = nullptr) : CFloatEdit(0.0f, 2.0f, parent) {}
};
class CFpnOffEdit : public CIntEdit {
 public:
  explicit CFpnOffEdit(QWidget* parent = nullptr) : CIntEdit(-205, 205, parent) {}
};

// A small up-down control: two arrow buttons that repeat while held and
// report +1 (up) or -1 (down).
class CSpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit CSpinButton(QWidget* parent = nullptr);
  // Presses an arrow as a click would.
  void Step(int delta) { emit stepped(delta); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 signals:
  void stepped(int delta);
};

// The plain curve plot of a signed 16-bit table (the Gamma dialog's graph).
class CGraphWnd : public QWidget {
 public:
  explicit CGraphWnd(QWidget* parent = nullptr) : QWidget(parent) {}
  void SetRange(int min, int maxX, int maxY, const int16_t* table) {
    min_ = min, maxX_ = maxX, maxY_ = maxY, table_ = table;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int min_ = 0, maxX_ = 0, maxY_ = 0;
  const int16_t* table_ = nullptr;
};

// A text field whose Enter and leaving commit to the dialog's logic, that
// swallows Escape and, with digitsOnly, takes nothing but digits. Typing
// stops at typingLimit characters; a value the dialog writes may be longer
// ("10.00").
class CCommitEdit : public QLineEdit {
 public:
  CCommitEdit(bool digitsOnly, int typingLimit, QWidget* parent = nullptr)
      : QLineEdit(parent), digitsOnly_(digitsOnly), typingLimit_(typingLimit) {}
  std::function<void()> onCommit;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    if (!ClosingWindow(this) && onCommit) onCommit();
  }

 private:
  bool digitsOnly_;
  int typingLimit_;
};

extern template class CRangeEdit<int>;
extern template class CRangeEdit<float>;

// Paints the tone-curve graph's display list (white area, axes, labels in
// the painter's font, the blue curve, the grey-level bar, red handles).
void PaintGraph(QPainter& p, const qxfc_dialogs::GraphDisplayList& d);

// Dialog units into pixels through the font's metrics.
QRect DluRect(const QFont& font, int x, int y, int w, int h);

}  // namespace qxfc_ui
