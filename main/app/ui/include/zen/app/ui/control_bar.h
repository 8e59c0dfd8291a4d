// The "Control" bar: the transport of the master clock as a tool bar.
#pragma once

#include <QIcon>
#include <QToolBar>

#include "zen/shell/control_bar.h"

class QLineEdit;
class QSpinBox;
class QCheckBox;
class QStyle;

namespace zen::app {

class FrameSlider;

// The glyph of the backward-play buttons: the style's play triangle turned
// to point left, so it never reads as "Play".
QIcon BackwardPlayIcon(const QStyle& style);
// Gives the first eight of `transport` (rewind, step back, play back, stop,
// play, step, fast forward, T-zero, in that order) their glyphs; the actions
// keep their names for tips and look-ups.
void SetTransportIcons(const QList<QAction*>& transport, const QStyle& style);

class ControlBar : public QToolBar {
  Q_OBJECT
 public:
  ControlBar(shell::ControlBarModel& model, QWidget* parent = nullptr);
  shell::ControlBarModel& model() { return model_; }
  FrameSlider* slider() const { return slider_; }
  QSpinBox* speedBox() const { return speed_; }
  QCheckBox* skipBox() const { return skip_; }
  QString timeText() const;
  QString inText() const;
  QString outText() const;
  QAction* button(const QString& text) const;
  // Mirrors the model's texts and slider after a change.
  void refresh();

 signals:
  // A button or the speed box changed the clock's timer.
  void timerChanged();

 private:
  shell::ControlBarModel& model_;
  FrameSlider* slider_ = nullptr;
  QLineEdit* time_ = nullptr;
  QLineEdit* in_ = nullptr;
  QLineEdit* out_ = nullptr;
  QSpinBox* speed_ = nullptr;
  QCheckBox* skip_ = nullptr;
};

}  // namespace zen::app
