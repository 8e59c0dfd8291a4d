// Views of the camera-file settings frames (tool 16): radio groups and
// lists named as the frames' controls; the LUT dialog's ticks come from a
// 250 ms timer that runs inside the dialog's loop.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "zen/app/ui/qt_ui.h"
#include "zen/imagetools/camera_frames.h"
#include "zen/imagetools/ui/tools_ui.h"

namespace zen::imagetools {

namespace {

using app::RunGuarded;

// The group starts with no button checked; select() sets the state later from the frame. The
// buttons report clicked rather than toggled, so a user's click reaches the frame, while the
// setChecked() calls in select() do not. A click on the button that is already checked is reported
// again too.
QGroupBox* radios(QWidget* parent, const char* name, const char* title, const std::vector<const char*>& items,
                  std::function<void(int)> clicked, int columns = 1) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(name);
  auto* l = new QGridLayout(g);
  l->setContentsMargins(6, 2, 6, 2);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    auto* r = new QRadioButton(items[static_cast<std::size_t>(i)], g);
    // select() finds a button by this name, and SetControl() in drive.cpp builds the same one:
    // "GainRadio" with the value 2 gives "GainRadio_2". Changing the pattern breaks both.
    r->setObjectName(QString("%1_%2").arg(name).arg(i));
    // Items fill the grid row by row. With 7 items in 2 columns, item 6 lands in row 3, column 0;
    // columns must not be 0.
    l->addWidget(r, i / columns, i % columns);
    // The callback and the index are copied because the arguments are gone when the click comes.
    // The group is the context object, so the connection ends with it.
    QObject::connect(r, &QRadioButton::clicked, g, [clicked, i] { RunGuarded([&] { clicked(i); }); });
  }
  return g;
}

// Checks the button whose name ends in the index and unchecks the others. An index with no button
// leaves the whole group unchecked.
void select(QGroupBox* g, int index) {
  for (QRadioButton* r : g->findChildren<QRadioButton*>()) {
    const QSignalBlocker b(r);
    // Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity is
    // lifted while the button is set. Going from 2 to 0, button 0 is checked first while 2 is
    // still on, and 2 goes off when the loop gets to it.
    r->setAutoExclusive(false);
    r->setChecked(r->objectName() == QString("%1_%2").arg(g->objectName()).arg(index));
    r->setAutoExclusive(true);
  }
}

// Makes the button but connects nothing; the caller does that. For a checkable button the clicked
// signal carries the state after the click, which the handlers pass on as on or off.
QToolButton* tool(QWidget* parent, const char* name, const char* text, const char* hint, bool checkable) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// Listens to activated, which Qt sends when the user picks an entry and not when code calls
// setCurrentIndex(). TQKFFrameView::sync() can therefore write the index without the frame hearing
// of it.
QComboBox* combo(QWidget* parent, const char* name, const char* hint, const std::vector<std::string>& items,
                 std::function<void(int)> changed) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setToolTip(hint);
  for (const std::string& s : items) c->addItem(QString::fromStdString(s));
  QObject::connect(c, &QComboBox::activated, c, [changed](int i) { RunGuarded([&] { changed(i); }); });
  return c;
}

// ---- Converter recordings --------------------------------------------------------

class TVSFFFrameView : public QWidget {
 public:
  // The handlers hold the frame by reference, so the frame must outlive the view. Control goes
  // from a widget to the frame's handler, and the result comes back through controlsChanged and
  // sync(); the view takes no decisions on the settings itself.
  explicit TVSFFFrameView(TVSFFFrame& f) : f_(f) {
    auto* lay = new QGridLayout(this);
    gain_ = radios(this, "GainRadio", "Gain", {"0db", "6db", "12db"}, [&f](int i) { f.GainRadioClick(i); });
    gamma_ = radios(this, "GammaRadio", "Gamma", {"OFF", "LOW", "NORMAL"}, [&f](int i) { f.GammaRadioClick(i); });
    enhance_ = radios(this, "EnhanceRadio", "Enhance", {"OFF", "LOW", "NORMAL", "HIGH"},
                      [&f](int i) { f.EnhanceRadioClick(i); });
    knee_ = radios(this, "KneeRadio", "Knee", {"OFF", "ON"}, [&f](int i) { f.KneeRadioClick(i); });
    lpf_ = radios(this, "LowPAssRadio", "Low Pass Filter", {"OFF", "ON"}, [&f](int i) { f.LowPAssRadioClick(i); });
    method_ = radios(this, "ConMethodRadio", "Conversion", {"Method A", "Method B", "Method C"},
                     [&f](int i) { f.ConMethodRadioClick(i); });
    lut_ = radios(this, "LUTRadio", "Luminance Encoding", {"NORMAL", "LINEAR", "CUSTOM"},
                  [&f](int i) { f.LUTRadioClick(i); });
    rgb_ = radios(this, "RGBMCRadio", "RGB Matrix Correction", {"OFF", "ON"}, [&f](int i) { f.RGBMCRadioClick(i); });
    lay->addWidget(gain_, 0, 0);
    lay->addWidget(gamma_, 0, 1);
    lay->addWidget(enhance_, 0, 2);
    lay->addWidget(knee_, 1, 0);
    lay->addWidget(lpf_, 1, 1);
    lay->addWidget(rgb_, 1, 2);
    lay->addWidget(method_, 2, 0);
    auto* lutBox = new QWidget(this);
    auto* ll = new QVBoxLayout(lutBox);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(lut_);
    custLut_ = tool(lutBox, "CustLutBut", "Set Custom LUT", "Set Custom LUT", false);
    connect(custLut_, &QToolButton::clicked, this, [&f] { RunGuarded([&] { f.CustLutButClick(); }); });
    ll->addWidget(custLut_);
    lay->addWidget(lutBox, 2, 1);

    auto* wb = new QGroupBox("White Balance", this);
    auto* wl = new QVBoxLayout(wb);
    wbRadio_ = radios(wb, "WBRadio", "", {"NONE", "CUSTOM", "3100", "5000", "9000", "REG", "AUTO"},
                      [&f](int i) { f.WBRadioClick(i); }, 2);
    // This group sits inside the White Balance box and has no title, so its own frame is flattened
    // to avoid a box within a box.
    wbRadio_->setFlat(true);
    wl->addWidget(wbRadio_);
    auto* wbButtons = new QHBoxLayout;
    customWb_ = tool(wb, "SetCustomWBBut", "Custom Point", "Set Custom WB Point", true);
    connect(customWb_, &QToolButton::clicked, this, [&f](bool on) { RunGuarded([&] { f.SetCustomWBButClick(on); }); });
    autoWb_ = tool(wb, "AutoWBBut", "Auto WB", "Calculate Auto WB from Current Frame", false);
    connect(autoWb_, &QToolButton::clicked, this, [&f] { RunGuarded([&] { f.AutoWBButClick(); }); });
    wbButtons->addWidget(customWb_);
    wbButtons->addWidget(autoWb_);
    wl->addLayout(wbButtons);
    // Spans rows 2 and 3 of the third column, beside the conversion and LUT groups in row 2 and
    // the colour box in row 3.
    lay->addWidget(wb, 2, 2, 2, 1);

    auto* colour = new QGroupBox("Colour", this);
    auto* cl = new QGridLayout(colour);
    chroma_ = new QSpinBox(colour);
    chroma_->setObjectName("colorSpin");
    chroma_->setRange(0, 200);
    chroma_->setSuffix(" %");
    // The frame keeps this value as text, so the number is sent as a string and sync() parses it
    // back. The suffix is not part of it: a box showing "85 %" sends "85". The range is set before
    // the connection, so setting it reports nothing.
    connect(chroma_, &QSpinBox::valueChanged, this, [&f](int v) { RunGuarded([&] { f.colorSpinChange(std::to_string(v)); }); });
    hue_ = new QSlider(Qt::Horizontal, colour);
    hue_->setObjectName("VSFHueTrack");
    hue_->setRange(-180, 180);
    hue_->setTickInterval(20);
    hue_->setTickPosition(QSlider::TicksBelow);
    connect(hue_, &QSlider::valueChanged, this, [&f](int v) { RunGuarded([&] { f.VSFHueTrackChange(v); }); });
    hueText_ = new QLabel(colour);
    hueText_->setObjectName("VSFHueST");
    auto* customize = tool(colour, "BitBtn24", "Customize", "Customize", false);
    connect(customize, &QToolButton::clicked, this, [&f] { RunGuarded([&] { f.BitBtn24Click(); }); });
    cl->addWidget(chroma_, 0, 0);
    cl->addWidget(customize, 0, 1);
    cl->addWidget(new QLabel("Hue", colour), 1, 0);
    cl->addWidget(hueText_, 1, 1);
    cl->addWidget(hue_, 2, 0, 1, 2);
    lay->addWidget(colour, 3, 0, 1, 2);

    // The timer is created stopped. The frame has no timer of its own here and drives this one
    // through timerSwitch; a start while it is running begins the interval anew.
    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, [&f] { RunGuarded([&] { f.Timer1Timer(); }); });
    f.timerSwitch = [this](bool on) {
      if (on)
        timer_->start();
      else
        timer_->stop();
    };
    // The frame calls this after changing its fields. The callback points into this view, so it
    // may run only while the view exists.
    f.controlsChanged = [this] { sync(); };
    sync();
  }

 private:
  // Copies the frame's fields to the widgets, in that direction only. Writes that would raise a
  // connected change signal are blocked; otherwise showing a value would count as the user
  // changing it and call the frame again from inside its own update.
  void sync() {
    select(gain_, f_.GainRadio);
    select(gamma_, f_.GammaRadio);
    select(enhance_, f_.EnhanceRadio);
    select(knee_, f_.KneeRadio);
    select(lpf_, f_.LowPAssRadio);
    select(method_, f_.ConMethodRadio);
    select(lut_, f_.LUTRadio);
    select(rgb_, f_.RGBMCRadio);
    select(wbRadio_, f_.WBRadio);
    custLut_->setVisible(f_.CustLutButVisible);
    customWb_->setEnabled(f_.SetCustomWBButEnabled);
    autoWb_->setEnabled(f_.AutoWBButEnabled);
    {
      // A click has already flipped the button by the time the frame handles it. Writing the
      // frame's flag here puts the button back if the frame decided otherwise.
      const QSignalBlocker b(customWb_);
      customWb_->setChecked(f_.SetCustomWBBut);
    }
    // Text that is not a whole number leaves the box as it is: an empty string gives ok = false
    // and nothing is written. An equal value is skipped as well, so the text is not rewritten
    // under the user's cursor while typing.
    bool ok = false;
    const int chroma = QString::fromStdString(f_.colorSpin).toInt(&ok);
    if (ok && chroma != chroma_->value()) {
      const QSignalBlocker b(chroma_);
      chroma_->setValue(chroma);
    }
    // Written only on a difference, so a drag whose value the frame has taken over is not
    // disturbed.
    if (hue_->value() != f_.VSFHueTrack) {
      const QSignalBlocker b(hue_);
      hue_->setValue(f_.VSFHueTrack);
    }
    hueText_->setText(QString::fromStdString(f_.VSFHueST));
  }
  // Not owned by the view. The widget pointers below are owned by their Qt parents, which are this
  // view or boxes inside it.
  TVSFFFrame& f_;
  QGroupBox *gain_, *gamma_, *enhance_, *knee_, *lpf_, *method_, *lut_, *rgb_, *wbRadio_;
  QToolButton *custLut_, *customWb_, *autoWb_;
  QSpinBox* chroma_;
  QSlider* hue_;
  QLabel* hueText_;
  QTimer* timer_;
};

// ---- Bayer --------------------------------------------------------------------------

class TBayerFrameView : public QWidget {
 public:
  // The item order is this frame's own: index 0 is CUSTOM and 5 is NONE, while in the WBRadio
  // group above 0 is NONE and 1 is CUSTOM. An index from one group must not be used for the other.
  explicit TBayerFrameView(TBayerFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    mode_ = radios(this, "BayerWBModeRadio", "White Balance", {"CUSTOM", "3100", "5000", "9000", "AUTO", "NONE"},
                   [&f](int i) { f.BayerWBModeRadioClick(i); }, 2);
    lay->addWidget(mode_);
    point_ = tool(this, "BAYAWBSpeed", "Custom WB Point", "Set Custom WB Point", true);
    connect(point_, &QToolButton::clicked, this, [&f](bool on) { RunGuarded([&] { f.BAYAWBSpeedClick(on); }); });
    lay->addWidget(point_);
    lay->addStretch();
    f.controlsChanged = [this] { sync(); };
    sync();
  }

 private:
  void sync() {
    select(mode_, f_.BayerWBModeRadio);
    point_->setEnabled(f_.BAYAWBSpeedEnabled);
    // The blocker lasts to the end of the function, so it must come after the widgets that need no
    // blocking and before setChecked().
    const QSignalBlocker b(point_);
    point_->setChecked(f_.BAYAWBSpeed);
  }
  TBayerFrame& f_;
  QGroupBox* mode_;
  QToolButton* point_;
};

// ---- QKF ----------------------------------------------------------------------------

class TQKFFrameView : public QWidget {
 public:
  // The combo entries come from the frame's own lists, so the index handed to a change handler is
  // a position in the list the frame supplied.
  explicit TQKFFrameView(TQKFFrame& f) : f_(f) {
    auto* lay = new QGridLayout(this);
    using Q = TQKFFrame;
    wb_ = combo(this, "QKWBCombo", "White Balance", Q::WhiteBalanceEntries(), [&f](int i) { f.QKWBComboChange(i); });
    chroma_ = combo(this, "QKChromaCombo", "Color", Q::ChromaEntries(), [&f](int i) { f.QKChromaComboChange(i); });
    gamma_ = combo(this, "QKGammaCombo", "Gamma", Q::GammaEntries(), [&f](int i) { f.QKGammaComboChange(i); });
    enhance_ = combo(this, "QKEnhanceCombo", "Enhance", Q::EnhanceEntries(), [&f](int i) { f.QKEnhanceComboChange(i); });
    lay->addWidget(new QLabel("White Balance", this), 0, 0);
    lay->addWidget(wb_, 0, 1);
    pick_ = tool(this, "QKWBSpeed", "Pick White", "Pick a white point on the picture", true);
    connect(pick_, &QToolButton::clicked, this, [&f](bool on) { RunGuarded([&] { f.QKWBSpeedClick(on); }); });
    lay->addWidget(pick_, 0, 2);
    lay->addWidget(new QLabel("Color", this), 1, 0);
    lay->addWidget(chroma_, 1, 1);
    lay->addWidget(new QLabel("Gamma", this), 2, 0);
    lay->addWidget(gamma_, 2, 1);
    lay->addWidget(new QLabel("Enhance", this), 3, 0);
    lay->addWidget(enhance_, 3, 1);
    auto* rot = new QGroupBox("Rotation", this);
    auto* rl = new QHBoxLayout(rot);
    struct R {
      const char* name;
      const char* text;
      const char* hint;
      void (TQKFFrame::*click)();
    };
    // The order is the meaning of f_.rotation, since sync() presses the button whose position
    // equals it: 0 is none, 1 is 90 CCW, 2 is 180 and 3 is 90 CW. Reordering the rows would show
    // the wrong button down.
    const R rots[] = {
        {"QKRot0Speed", "0", "No Rotation", &TQKFFrame::QKRot0SpeedClick},
        {"QKRot90ASpeed", "90 CCW", "Rotate 90 Degress Counter Clockwise", &TQKFFrame::QKRot90ASpeedClick},
        {"QKRot180Speed", "180", "Rotate 180 Degrees", &TQKFFrame::QKRot180SpeedClick},
        {"QKRot90CSpeed", "90 CW", "Rotate 90 degrees Clockwise", &TQKFFrame::QKRot90CSpeedClick},
    };
    for (const R& r : rots) {
      QToolButton* b = tool(rot, r.name, r.text, r.hint, true);
      // The member pointer is copied into the handler because r refers to a local array that ends
      // with the constructor.
      auto click = r.click;
      connect(b, &QToolButton::clicked, this, [&f, click] { RunGuarded([&] { (f.*click)(); }); });
      rl->addWidget(b);
      // The buttons are checkable but not exclusive among themselves; sync() is what leaves a
      // single one down after a click.
      rot_.push_back(b);
    }
    lay->addWidget(rot, 4, 0, 1, 3);
    lay->setRowStretch(5, 1);
    f.controlsChanged = [this] { sync(); };
    sync();
  }

 private:
  void sync() {
    // The first entry spells out std::pair so that the element type of the list can be deduced;
    // the others follow it.
    for (auto [c, v] : {std::pair{wb_, f_.QKWBCombo}, {chroma_, f_.QKChromaCombo}, {gamma_, f_.QKGammaCombo},
                        {enhance_, f_.QKEnhanceCombo}}) {
      const QSignalBlocker b(c);
      c->setCurrentIndex(v);
    }
    // A rotation outside 0 to 3 matches no button and leaves the four of them up.
    for (int i = 0; i < static_cast<int>(rot_.size()); ++i) {
      const QSignalBlocker b(rot_[static_cast<std::size_t>(i)]);
      rot_[static_cast<std::size_t>(i)]->setChecked(i == f_.rotation);
    }
    const QSignalBlocker b(pick_);
    pick_->setChecked(f_.QKWBSpeed);
  }
  TQKFFrame& f_;
  QComboBox *wb_, *chroma_, *gamma_, *enhance_;
  QToolButton* pick_;
  std::vector<QToolButton*> rot_;
};

}  // namespace

// Tool 16 has one registry entry for three kinds of frame, so the view is picked by the frame's
// dynamic type. A frame of another type gives a null result, which the caller must expect.
void RegisterCameraViews(ViewRegistry& v) {
  v[16] = [](ToolFrame& f, ToolContext&, QWidget* parent) -> QWidget* {
    QWidget* view = nullptr;
    if (auto* vsf = dynamic_cast<TVSFFFrame*>(&f)) {
      view = new TVSFFFrameView(*vsf);
      view->setObjectName("TVSFFFrameView");
    } else if (auto* bay = dynamic_cast<TBayerFrame*>(&f)) {
      view = new TBayerFrameView(*bay);
      view->setObjectName("TBayerFrameView");
    } else if (auto* qkf = dynamic_cast<TQKFFrame*>(&f)) {
      view = new TQKFFrameView(*qkf);
      view->setObjectName("TQKFFrameView");
    }
    // The views are built without a parent and attached here. From then on the parent deletes the
    // view.
    if (view) view->setParent(parent);
    return view;
  };
}

}  // namespace zen::imagetools
