/*
 * Builds the tool bar that drives playback through a ControlBarModel, and the icons for its
 * transport buttons. A button click calls the model, then refresh() copies the model's texts into
 * the read-only boxes and repaints the slider, and timerChanged tells listeners that the playback
 * timer may need attention. The slider works on the model's own slider object, so its signals need
 * no more than a refresh. The first eight actions must stay in transport order, because icons and
 * status tips are assigned by position.
 */
#include "zen/app/ui/control_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QPixmap>
#include <QStyle>

#include "zen/app/ui/frame_slider.h"

namespace zen::app {

QIcon BackwardPlayIcon(const QStyle& style) {
  const QIcon play = style.standardIcon(QStyle::SP_MediaPlay);
  QIcon back;
  // Each size is mirrored left to right in all four modes, so two sizes give eight pixmaps; a mode
  // left out would have to be derived by Qt from another one.
  for (QSize size : play.availableSizes()) {
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
      back.addPixmap(QPixmap::fromImage(play.pixmap(size, mode).toImage().mirrored(true, false)), mode);
  }
  // Such a style may list no sizes, which leaves the loop above with nothing to add.
  if (back.isNull()) {
    // A style that draws its icons at any size.
    for (int side : {16, 24, 32})
      for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        back.addPixmap(QPixmap::fromImage(play.pixmap(side, mode).toImage().mirrored(true, false)), mode);
  }
  return back;
}

void SetTransportIcons(const QList<QAction*>& transport, const QStyle& style) {
  const QIcon icons[] = {style.standardIcon(QStyle::SP_MediaSkipBackward),
                         style.standardIcon(QStyle::SP_MediaSeekBackward), BackwardPlayIcon(style),
                         style.standardIcon(QStyle::SP_MediaStop), style.standardIcon(QStyle::SP_MediaPlay),
                         style.standardIcon(QStyle::SP_MediaSeekForward),
                         style.standardIcon(QStyle::SP_MediaSkipForward),
                         style.standardIcon(QStyle::SP_DialogResetButton)};
  // Icons go by index: a shorter list takes the first few, and actions past the eighth keep what
  // they have.
  for (int i = 0; i < transport.size() && i < 8; ++i) transport[i]->setIcon(icons[i]);
}

ControlBar::ControlBar(shell::ControlBarModel& model, QWidget* parent)
    : QToolBar("Control", parent), model_(model) {
  setObjectName("Control");
  auto act = [this](const char* text, const char* hint, std::function<void()> f) {
    // f is captured by copy because the action outlives this call. The model must change before
    // refresh() reads it, and listeners are told last.
    QAction* a = addAction(text, [this, f] {
      f();
      refresh();
      emit timerChanged();
    });
    a->setToolTip(hint);
  };
  act("Rewind", "Local Rewind", [this] { model_.rewind(); });
  act("Step B", "Local Step B", [this] { model_.stepBack(); });
  act("Play B", "Local Play B", [this] { model_.playBack(); });
  act("Stop", "Local Stop", [this] { model_.stop(); });
  act("Play", "Local Play", [this] { model_.playForward(); });
  act("Step", "Local Step", [this] { model_.stepForward(); });
  act("Fast Forward", "Fast Forward", [this] { model_.fastForward(); });
  act("TZero", "Goto TZero", [this] { model_.gotoTZero(); });
  // Has to run before the slider, the boxes and From/To are added, while actions() holds just the
  // eight transport buttons.
  SetTransportIcons(actions(), *style());
  for (int i = 0; i < 8; ++i) actions()[i]->setStatusTip(actions()[i]->toolTip());
  // From and To get no icon, so their buttons still show their text in this style.
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  slider_ = new FrameSlider(model_.slider(), this);
  slider_->setMinimumWidth(240);
  addWidget(slider_);
  connect(slider_, &FrameSlider::changeFrame, this, [this] { refresh(); });
  connect(slider_, &FrameSlider::changeSubBeg, this, [this] { refresh(); });
  connect(slider_, &FrameSlider::changeSubEnd, this, [this] { refresh(); });
  auto edit = [this](const char* text) {
    auto* e = new QLineEdit(text, this);
    e->setReadOnly(true);
    e->setMaximumWidth(90);
    e->setStyleSheet("background: black; color: lime;");
    return e;
  };
  time_ = edit("0.00s");
  addWidget(time_);
  addSeparator();
  act("From", "Local From", [this] { model_.markIn(); });
  in_ = edit("0.0000s");
  addWidget(in_);
  out_ = edit("0.0000s");
  addWidget(out_);
  act("To", "Local To", [this] { model_.markOut(); });
  addSeparator();
  speed_ = new QSpinBox(this);
  speed_->setRange(0, 100000);
  // Yellow on black, as the time boxes beside it are lime on black.
  speed_->setStyleSheet("background: black; color: yellow;");
  addWidget(speed_);
  addWidget(new QLabel(" fps ", this));
  skip_ = new QCheckBox("Skip", this);
  addWidget(skip_);
  // valueChanged also fires while a number is typed: entering 25 sets the speed to 2 and then to
  // 25, with timerChanged after each.
  connect(speed_, &QSpinBox::valueChanged, this, [this](int v) {
    model_.setPlaySpeed(v);
    emit timerChanged();
  });
  connect(skip_, &QCheckBox::toggled, this, [this](bool on) { model_.setSkipBox(on); });
}

// Finds a button by its exact caption, so changing a caption also changes the key callers must
// use. Returns the first match, or null when there is none.
QAction* ControlBar::button(const QString& text) const {
  for (QAction* a : actions())
    if (a->text() == text) return a;
  return nullptr;
}

// These three return what refresh() last wrote, so a change made directly in the model shows here
// only after the next refresh.
QString ControlBar::timeText() const { return time_->text(); }
QString ControlBar::inText() const { return in_->text(); }
QString ControlBar::outText() const { return out_->text(); }

void ControlBar::refresh() {
  time_->setText(QString::fromStdString(model_.timeEdit()));
  in_->setText(QString::fromStdString(model_.inEdit()));
  out_->setText(QString::fromStdString(model_.outEdit()));
  // Only schedules a repaint, so refresh() can be called from the slider's own signals without
  // setting them off again.
  slider_->update();
}

}  // namespace zen::app
