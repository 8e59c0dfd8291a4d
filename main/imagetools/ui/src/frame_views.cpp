// The frames' widgets: only widgets, named as the frames' controls, each
// change handed to the frame.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "zen/app/ui/frame_slider.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/ui/tools_ui.h"
#include "zen/imagetools/window_frames.h"

namespace zen::imagetools {

namespace {

using app::RunGuarded;

// Wraps a signal handler so that its body runs inside RunGuarded. The handler is copied into the
// wrapper and so outlives the function that connected it; the signal's arguments are passed
// through by reference for the length of the call.
template <class F>
auto guarded(F f) {
  return [f](auto&&... args) { RunGuarded([&] { f(args...); }); };
}

// Makes no connection itself: the button and its guarded callback are handed to the group, which
// reports the on and off states. The group must be given, since it is used without a check.
QToolButton* speedButton(QWidget* parent, const char* name, const QString& text, SpeedGroup* group,
                         std::function<void(bool)> toggled) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(text);
  group->add(b, [toggled](bool on) { RunGuarded([&] { toggled(on); }); });
  return b;
}

// The range and start value are set before the connection, so the start value is never reported.
// The frame must begin with the same default: KeepSpin shows 98 without a setKeep(98) call having
// been made.
QSpinBox* spin(QWidget* parent, const char* name, int lo, int hi, int value, std::function<void(int)> changed,
               int step = 1) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setValue(value);
  // The parent is the context object, so the connection lasts as long as both the box and the
  // parent.
  QObject::connect(s, &QSpinBox::valueChanged, parent, guarded(changed));
  return s;
}

QDoubleSpinBox* realSpin(QWidget* parent, const char* name, double lo, double hi, double step, double value,
                         std::function<void(double)> changed) {
  auto* s = new QDoubleSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  // One decimal is the finest value these boxes hold. It is set before setValue(), which rounds to
  // the decimals in force.
  s->setDecimals(1);
  s->setValue(value);
  QObject::connect(s, &QDoubleSpinBox::valueChanged, parent, guarded(changed));
  return s;
}

// As with spin(), the start value is not reported, while later changes are, whether they come from
// a drag or from setValue(). The plus, minus and Reset buttons below depend on the latter: they
// move the slider and leave the rest to its handler.
QSlider* track(QWidget* parent, const char* name, int lo, int hi, int value, std::function<void(int)> changed,
               Qt::Orientation o = Qt::Horizontal, int tick = 0) {
  auto* s = new QSlider(o, parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setValue(value);
  // A tick of 0 means no marks. Otherwise the marks go below a horizontal track or to the right of
  // a vertical one.
  if (tick) {
    s->setTickInterval(tick);
    s->setTickPosition(o == Qt::Horizontal ? QSlider::TicksBelow : QSlider::TicksRight);
  }
  QObject::connect(s, &QSlider::valueChanged, parent, guarded(changed));
  return s;
}

// A radio group: a group box named `name` holding one radio per item.
QGroupBox* radios(QWidget* parent, const char* name, const QString& title, const QStringList& items, int value,
                  std::function<void(int)> changed, int columns = 1) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(name);
  auto* l = new QGridLayout(g);
  for (int i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(items[i], g);
    r->setObjectName(QString("%1_%2").arg(name).arg(i));
    // Set before the connection below, so the first choice is shown but not sent to the frame. A
    // value that matches no item leaves the group unchecked.
    r->setChecked(i == value);
    l->addWidget(r, i / columns, i % columns);
    // Listens to toggled, so a setChecked() from code is reported as well as a click. Moving from
    // item 0 to item 2 toggles both buttons; the off half is dropped and the frame gets one call,
    // with 2. Code that only wants to show a value must block the button's signals.
    QObject::connect(r, &QRadioButton::toggled, g, [changed, i](bool on) {
      if (on) RunGuarded([&] { changed(i); });
    });
  }
  return g;
}

// Reports currentIndexChanged, which also fires for changes made by code. A sync() that sets such
// a combo has to block its signals, as TLogoFRameView does.
QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, int value,
                 std::function<void(int)> changed) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setCurrentIndex(value);
  QObject::connect(c, &QComboBox::currentIndexChanged, parent, guarded(changed));
  return c;
}

// The click handler is already guarded here, so callers pass plain code. The checked flag of the
// signal is dropped.
QPushButton* button(QWidget* parent, const char* name, const QString& text, std::function<void()> clicked) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  QObject::connect(b, &QPushButton::clicked, parent, [clicked] { RunGuarded(clicked); });
  return b;
}

QLabel* valueLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  // Reserves room so that a short number growing by a digit does not shift the widgets beside it.
  l->setMinimumWidth(40);
  return l;
}

// setLayout() gives the box ownership of the layout and makes it the parent of the widgets inside,
// even though callers create them with the view as parent. A lookup by name must therefore be
// recursive, as findChild() is by default.
QGroupBox* section(QWidget* parent, const QString& title, QLayout* layout) {
  auto* g = new QGroupBox(title, parent);
  g->setLayout(layout);
  return g;
}

// The layout returned has no owner yet. The caller must put it in a box or another layout, which
// then owns it.
QHBoxLayout* row(std::initializer_list<QWidget*> ws) {
  auto* l = new QHBoxLayout;
  for (QWidget* w : ws) l->addWidget(w);
  return l;
}

// An unchecked cast: the frame must really be a Frame. The tool number under which viewOf() is
// registered is what ties the two together.
template <class Frame>
Frame& as(ToolFrame& f) {
  return static_cast<Frame&>(f);
}

// ---- Tool 2 ------------------------------------------------------------------

class TEdgeDetectFrameView : public QWidget {
 public:
  // The preview buttons of the six sections share one group and report through press() with their
  // own button id. The parameter widgets write straight into the frame's public fields, so their
  // start values here must equal the defaults of those fields.
  explicit TEdgeDetectFrameView(TEdgeDetectFrame& f) {
    auto* g = new SpeedGroup(this);
    auto* lay = new QVBoxLayout(this);
    using B = TEdgeDetectFrame::Button;
    // Makes the handler for one preview button. The id is copied, the frame is held by reference
    // and must outlive the view.
    auto press = [&f](B b) { return [&f, b](bool on) { f.press(b, on); }; };
    // Makes the handler for one parameter: it stores the value first and then calls
    // PreviewSobGClick(), so that call already sees the new setting. The argument is left generic
    // because the spin boxes send an int and the Cut Off box a double.
    auto rerun = [&f](auto set) { return [&f, set](auto v) { set(v); f.PreviewSobGClick(); }; };
    lay->addWidget(section(this, "Sobel Edge (Grey Scale)",
                           row({speedButton(this, "PreviewSobG", "Preview", g, press(B::PreviewSobG))})));
    lay->addWidget(section(this, "Sobel Edge (Colour)",
                           row({speedButton(this, "PrevSobC", "Preview", g, press(B::PrevSobC))})));
    lay->addWidget(section(this, "Prewitt Edge (Colour)",
                           row({speedButton(this, "PrevPrew", "Preview", g, press(B::PrevPrew))})));
    lay->addWidget(section(
        this, "Boundary Edge",
        row({radios(this, "BETypeRadio", "", {"Inside", "Outside"}, 0, rerun([&f](int v) { f.BETypeRadio = v; }), 2),
             speedButton(this, "PrvBound", "Preview", g, press(B::PrvBound))})));
    auto* canny = new QFormLayout;
    canny->addRow(radios(this, "CannyTypeRadio", "Type", {"Double Pass", "Single Pass"}, 0,
                         rerun([&f](int v) { f.CannyTypeRadio = v; }), 2));
    canny->addRow("FilterSize", spin(this, "CannySPin", 1, 50, 5, rerun([&f](int v) { f.CannySPin = v; })));
    canny->addRow("Cut Off", realSpin(this, "SpinFloatEdit1", 0, 100, 1, 0.5,
                                      rerun([&f](double v) { f.SpinFloatEdit1 = v; })));
    canny->addRow("Min Threshold", spin(this, "CanMinThSpin", 0, 255, 120, rerun([&f](int v) { f.CanMinThSpin = v; })));
    canny->addRow("Max Threshold", spin(this, "CanMaxThSpin", 0, 255, 250, rerun([&f](int v) { f.CanMaxThSpin = v; })));
    canny->addRow(speedButton(this, "PrevCanny", "Preview", g, press(B::PrevCanny)));
    lay->addWidget(section(this, "Canny Edge (Binary)", canny));
    auto* cfe = new QFormLayout;
    cfe->addRow("Max Threshold", spin(this, "SpinEdit2", 0, 255, 80, rerun([&f](int v) { f.SpinEdit2 = v; })));
    cfe->addRow("Min Threshold", spin(this, "SpinEdit1", 0, 255, 0, rerun([&f](int v) { f.SpinEdit1 = v; })));
    cfe->addRow("Width", spin(this, "SpinEdit3", 1, 500, 220, rerun([&f](int v) { f.SpinEdit3 = v; })));
    cfe->addRow(speedButton(this, "PrevCFE", "Preview", g, press(B::PrevCFE)));
    lay->addWidget(section(this, "Competiive Fuzzy Edge", cfe));
  }
};

// ---- Tool 3 ------------------------------------------------------------------

class TBriConFRameView : public QWidget {
 public:
  // The sliders are the single source of change. The buttons beside them only move a slider, and
  // its handler then updates the frame and the read-only text. At the end of the range, say 150
  // and plus, the slider does not move, so nothing is sent.
  explicit TBriConFRameView(TBriConFRame& f) {
    auto* lay = new QVBoxLayout(this);
    // The text starts at "0" by hand, to match the slider, because the slider's start value is not
    // reported.
    auto* bv = new QLineEdit("0", this);
    bv->setObjectName("BrightEdit");
    bv->setReadOnly(true);
    auto* cv = new QLineEdit("0", this);
    cv->setObjectName("ContrastEdit");
    cv->setReadOnly(true);
    QSlider* b = track(this, "BrightTRack", -150, 150, 0, [&f, bv](int v) { f.setBright(v); bv->setText(QString::number(v)); }, Qt::Horizontal, 10);
    QSlider* c = track(this, "ContrastTrack", -150, 150, 0, [&f, cv](int v) { f.setContrast(v); cv->setText(QString::number(v)); }, Qt::Horizontal, 10);
    // The range 1 to 19 has 10 in the middle, which is the start value and the one Reset returns
    // to. There is no number box for this track.
    QSlider* gm = track(this, "GammaTRack", 1, 19, 10, [&f](int v) { f.setGamma(v); });
    lay->addWidget(section(this, "Brightness",
                           row({b, bv, button(this, "BrightMinus", "-", [b] { b->setValue(b->value() - 1); }),
                                button(this, "BrightPlus", "+", [b] { b->setValue(b->value() + 1); })})));
    lay->addWidget(section(this, "Contrast",
                           row({c, cv, button(this, "ContrastMinus", "-", [c] { c->setValue(c->value() - 1); }),
                                button(this, "ContrastPlus", "+", [c] { c->setValue(c->value() + 1); })})));
    // Reset goes through the slider as well; when it already stands at 10 there is no change and
    // the frame is not called.
    lay->addWidget(section(this, "Gamma",
                           row({new QLabel("-", this), gm, new QLabel("+", this),
                                button(this, "GammaReset", "Reset", [gm] { gm->setValue(10); })})));
  }
};

// ---- Tool 4 ------------------------------------------------------------------

class TBinaryFrameView : public QWidget {
 public:
  // Two button groups are used: one for the five previews and one for the three shapes. The other
  // settings go to the frame through its setters.
  explicit TBinaryFrameView(TBinaryFrame& f) {
    auto* g = new SpeedGroup(this);
    auto* lay = new QVBoxLayout(this);
    using B = TBinaryFrame::Button;
    auto* val = new QLineEdit("100", this);
    val->setObjectName("ThresholdEdit");
    val->setReadOnly(true);
    auto* autoB = new QToolButton(this);
    autoB->setObjectName("AutoThreshold");
    autoB->setText("Auto Threshold");
    autoB->setCheckable(true);
    // This button belongs to neither group, so it can be down together with a preview. It listens
    // to toggled and so reports a change made by code too.
    connect(autoB, &QToolButton::toggled, this, guarded([&f](bool on) { f.setAutoThreshold(on); }));
    auto* bin = new QVBoxLayout;
    // The slider, the text box and the frame must agree on 100 at the start, since nothing is sent
    // until the slider moves.
    bin->addWidget(track(this, "ThresholdTB", 0, 255, 100, [&f, val](int v) {
      val->setText(QString::number(v));
      f.setThreshold(v);
    }, Qt::Horizontal, 5));
    bin->addLayout(row({val, autoB, speedButton(this, "ThreshBut", "Preview", g, [&f](bool on) { f.press(B::ThreshBut, on); })}));
    lay->addWidget(section(this, "Binary Image", bin));
    // A group of its own keeps the choice of shape apart from the preview buttons.
    auto* shape = new SpeedGroup(this);
    auto* sq = new QToolButton(this);
    sq->setObjectName("ShapeSquare");
    sq->setText("Square");
    auto* rw = new QToolButton(this);
    rw->setObjectName("ShapeRow");
    rw->setText("Row");
    auto* cl = new QToolButton(this);
    cl->setObjectName("ShapeColumn");
    cl->setText("Column");
    // One shape is always down.
    QToolButton* shapes[3] = {sq, rw, cl};
    // The position is the shape number sent to the frame: 0 Square, 1 Row, 2 Column. The button
    // pointer is copied into the handler because the array is local to the constructor.
    for (int i = 0; i < 3; ++i)
      shape->add(shapes[i], [&f, i, b = shapes[i]](bool on) {
        // A shape that reports off is pressed down again and the frame is not told of the release,
        // so it never has to deal with a state without a shape.
        if (!on) b->setChecked(true);
        else f.setShape(i);
      });
    sq->setChecked(true);
    auto* ed = new QFormLayout;
    // Starting at 3 with a step of 2, the arrows give the odd sizes 3, 5 and so on up to 19. The
    // step does not bind a typed number.
    auto* size = spin(this, "EDSizeSpin", 3, 19, 3, [&f](int v) { f.setSize(v); }, 2);
    ed->addRow("Size", size);
    ed->addRow("Shape", row({sq, rw, cl}));
    ed->addRow("Erode", speedButton(this, "ErodeBut", "Preview", g, [&f](bool on) { f.press(B::Erode, on); }));
    ed->addRow("Dilate", speedButton(this, "DilateBut", "Preview", g, [&f](bool on) { f.press(B::Dilate, on); }));
    lay->addWidget(section(this, "Erode / Dilate {Minimum / Maximum}", ed));
    auto* oc = new QFormLayout;
    oc->addRow("Iterations", spin(this, "EDOCITSpin", 1, 100, 2, [&f](int v) { f.setIterations(v); }));
    oc->addRow("Open - Errode -> Dilate", speedButton(this, "OpenBut", "Preview", g, [&f](bool on) { f.press(B::Open, on); }));
    oc->addRow("Close - Dilate -> Errode", speedButton(this, "CloseBut", "Preview", g, [&f](bool on) { f.press(B::Close, on); }));
    lay->addWidget(section(this, "Open / Close", oc));
  }
};

// ---- Tool 5 ------------------------------------------------------------------

class TRotateFLipFrameView : public QWidget {
 public:
  // The flip, the quarter turns and the free angle are three separate settings of the frame; this
  // view does not combine them or reset one when another changes. The single Preview button passes
  // its state on without an id.
  explicit TRotateFLipFrameView(TRotateFLipFrame& f) {
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(radios(this, "FlipRadio", "Flip", {"None", "Vertical", "Horizontal", "Both"}, 0,
                          [&f](int v) { f.setFlip(v); }, 2));
    lay->addWidget(radios(this, "RotateRadio", "Rotate", {"None", "90 CW", "90 CCW", "180"}, 0,
                          [&f](int v) { f.setRotate(v); }, 2));
    auto* a = realSpin(this, "RotateAngle", -180, 180, 0.5, 0, [&f](double v) { f.setAngle(v); });
    lay->addWidget(section(this, "Rotate Degrees", row({a})));
    auto* g = new SpeedGroup(this);
    lay->addWidget(speedButton(this, "PreviewBut", "Preview", g, [&f](bool on) { f.press(on); }));
  }
};

// ---- Tool 7 ------------------------------------------------------------------

class TColCorFrameView : public QWidget {
 public:
  // The sliders hand over a full triple on each change, while the preview buttons of the other
  // sections go through press() with their id.
  TColCorFrameView(TColCorFrame& f) {
    auto* g = new SpeedGroup(this);
    using B = TColCorFrame::Button;
    auto* lay = new QGridLayout(this);
    auto press = [&f](B b) { return [&f, b](bool on) { f.press(b, on); }; };
    // Colour balance.
    auto* rl = valueLabel(this, "RedLabel", "Red: 0");
    auto* gl = valueLabel(this, "GreenLabel", "Green: 0");
    auto* bl = valueLabel(this, "BlueLabel", "Blue: 0");
    auto* cb = new QGridLayout;
    QSlider* tr[3];
    const char* names[3] = {"redTB", "greenTB", "blueTB"};
    const char* heads[3] = {"Cyan", "Magenta", "Yellow"};
    for (int i = 0; i < 3; ++i) {
      // One handler serves the three tracks. It takes the current triple from the frame, replaces
      // the value of the track that moved and sends the triple back: with 10, 0, -5 in the frame,
      // moving green to 20 sends 10, 20, -5. This works as long as setBalance() leaves the values
      // in redTB, greenTB and blueTB.
      tr[i] = track(this, names[i], -100, 100, 0, [this, &f, i, rl, gl, bl](int v) {
        int c[3] = {f.redTB, f.greenTB, f.blueTB};
        c[i] = v;
        rl->setText(QString("Red: %1").arg(c[0]));
        gl->setText(QString("Green: %1").arg(c[1]));
        bl->setText(QString("Blue: %1").arg(c[2]));
        f.setBalance(c[0], c[1], c[2]);
        (void)this;
      }, Qt::Vertical);
      tr[i]->setMinimumHeight(90);
      cb->addWidget(new QLabel(heads[i], this), 0, i);
      cb->addWidget(tr[i], 1, i);
    }
    cb->addWidget(rl, 2, 0);
    cb->addWidget(gl, 2, 1);
    cb->addWidget(bl, 2, 2);
    // Each track that is not at 0 sends its own change, so one Reset can call setBalance() up to
    // three times: 10, 20, -5 goes to 0, 20, -5, then 0, 0, -5, then 0, 0, 0. The array of
    // pointers is copied into the handler, so it must be filled before this line.
    cb->addWidget(button(this, "BalanceReset", "Reset", [tr] { for (QSlider* s : tr) s->setValue(0); }), 3, 0);
    cb->addWidget(speedButton(this, "BalanceBut", "Preview", g, press(B::ColourBal)), 3, 2);
    lay->addWidget(section(this, "Colours Correction", cb), 0, 0, 2, 1);
    lay->addWidget(section(this, "Solarization", row({speedButton(this, "SolarBut", "Preview", g, press(B::Solar))})), 0, 1);
    lay->addWidget(section(this, "Invert", row({speedButton(this, "InvertBut", "Preview", g, press(B::Invert))})), 1, 1);
    // Sepia.
    auto* swatch = new QLabel(this);
    swatch->setObjectName("SepiaSwatch");
    swatch->setFixedSize(24, 24);
    // The colour has red in its low byte, then green, then blue: 0x0080FF is shown as
    // rgb(255,128,0). Reading it in the usual RRGGBB order would swap red and blue. The label
    // pointer is copied, since the lambda is used again after the constructor has ended.
    auto paintSwatch = [swatch, &f] {
      const uint32_t c = f.SepiaColour;
      swatch->setStyleSheet(QString("background: rgb(%1,%2,%3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
    };
    // Shows the colour the frame already has, before the user has chosen one.
    paintSwatch();
    lay->addWidget(section(this, "Sepia-Toning",
                           row({swatch, button(this, "SepiaColourBut", "Colour", [&f, paintSwatch] {
                                  // The swatch is repainted after the choice returns, whether or
                                  // not the colour is a new one.
                                  f.ChooseSepiaColour();
                                  paintSwatch();
                                }),
                                speedButton(this, "SepiaBut", "Preview", g, press(B::Sepia))})),
                   2, 0);
    lay->addWidget(section(this, "Gray Scale",
                           row({radios(this, "GreyRadio", "", {"Average", "Intensity"}, 0,
                                       [&f](int v) { f.setGreyMode(v); }, 2),
                                speedButton(this, "GreyBut", "Preview", g, press(B::Grey))})),
                   2, 1);
    // The radio order is the reverse of the frame's channel number: R is item 0 and sends 2, G
    // sends 1 and B sends 0. The first button is checked without a report, so the frame must start
    // with channel 2 to match it.
    lay->addWidget(section(this, "Extract Colour Channel",
                           row({radios(this, "ChannelRadio", "", {"R", "G", "B"}, 0,
                                       [&f](int v) { f.setChannel(2 - v); }, 3),
                                speedButton(this, "ChannelBut", "Preview", g, press(B::Channel))})),
                   3, 0);
    lay->addWidget(section(this, "YIQ Adjustments",
                           row({radios(this, "YiqRadio", "", {"Y", "I", "Q"}, 0, [&f](int v) { f.setYiq(v); }, 3),
                                speedButton(this, "YiqBut", "Preview", g, press(B::Yiq))})),
                   3, 1);
    // HSV.
    auto* hsv = new QFormLayout;
    QLineEdit* boxes[3];
    const char* boxNames[3] = {"HEdit", "SEdit", "VEdit"};
    // Read-only boxes that mirror the three HSV sliders; they start at 0 like the sliders.
    for (int i = 0; i < 3; ++i) {
      boxes[i] = new QLineEdit("0", this);
      boxes[i]->setObjectName(boxNames[i]);
      boxes[i]->setReadOnly(true);
      boxes[i]->setMaximumWidth(50);
    }
    QSlider* hs[3];
    // Same method as the colour balance: read the frame's triple, replace the entry that moved,
    // show the three numbers and send them on together. The box pointers are copied into the
    // lambda, and each slider handler keeps its own copy of that lambda.
    auto hsvChanged = [&f, boxes](int i, int v) {
      int c[3] = {f.HAlter, f.SAlter, f.VAlter};
      c[i] = v;
      for (int k = 0; k < 3; ++k) boxes[k]->setText(QString::number(c[k]));
      f.setHsv(c[0], c[1], c[2]);
    };
    // Hue runs over a full circle of 180 degrees each way; the other two run from -100 to 100.
    hs[0] = track(this, "HAlter", -180, 180, 0, [hsvChanged](int v) { hsvChanged(0, v); });
    hs[1] = track(this, "SAlter", -100, 100, 0, [hsvChanged](int v) { hsvChanged(1, v); });
    hs[2] = track(this, "VAlter", -100, 100, 0, [hsvChanged](int v) { hsvChanged(2, v); });
    hsv->addRow("Hue", row({hs[0], boxes[0]}));
    hsv->addRow("Saturation", row({hs[1], boxes[1]}));
    hsv->addRow("Intensity", row({hs[2], boxes[2]}));
    // Moves the sliders back one after another, so the frame gets one setHsv() call for each
    // slider that was not at 0.
    hsv->addRow(row({button(this, "HsvReset", "Reset", [hs] { for (QSlider* s : hs) s->setValue(0); }),
                     speedButton(this, "HsvBut", "Preview", g, press(B::Hsv))}));
    lay->addWidget(section(this, "HSV Adjustments", hsv), 4, 0, 1, 2);
  }
};

// ---- Tool 8 ------------------------------------------------------------------

class TFilter1FrameView : public QWidget {
 public:
  // The tracks hold positions, not the values shown beside them. The handlers pass the position to
  // the frame first and then ask it for the text, so the mapping from position to label lives in
  // the frame alone.
  explicit TFilter1FrameView(TFilter1Frame& f) {
    auto* g = new SpeedGroup(this);
    using B = TFilter1Frame::Button;
    auto* lay = new QVBoxLayout(this);
    auto press = [&f](B b) { return [&f, b](bool on) { f.press(b, on); }; };
    // The first texts are literals because the tracks do not report their start positions. They
    // have to match what the frame would return for them: track position 1 with "3" here, and for
    // the sharpener position 3 with "1".
    auto* lpl = valueLabel(this, "LowPassLabel", "3");
    auto* gl = valueLabel(this, "GaussLabel", "3");
    auto* hpl = valueLabel(this, "HighPassLabel", "0");
    auto* sl = valueLabel(this, "SharpLabel", "1");
    auto* smooth = new QVBoxLayout;
    smooth->addWidget(section(this, "Low Pass Filter",
                              row({new QLabel("Select filter size", this),
                                   track(this, "LowPassTrack", 1, 10, 1, [&f, lpl](int v) { f.setLowPass(v); lpl->setText(QString::fromStdString(f.lowPassText())); }),
                                   lpl, speedButton(this, "LowPassBut", "Preview", g, press(B::LowPass))})));
    QSlider* gt = track(this, "GaussTrack", 1, 49, 1, [&f, gl](int v) { f.setGauss(v); gl->setText(QString::fromStdString(f.gaussText())); }, Qt::Horizontal, 3);
    // Arrow keys move in threes from 1, giving 1, 4, 7 up to 49. Dragging can still stop in
    // between.
    gt->setSingleStep(3);
    smooth->addWidget(section(this, "Gaussian Filter",
                              row({new QLabel("Amount", this), gt, gl,
                                   speedButton(this, "GaussBut", "Preview", g, press(B::Gaussian))})));
    lay->addWidget(section(this, "Smoothing", smooth));
    auto* sharp = new QVBoxLayout;
    sharp->addWidget(section(this, "High Pass Filter",
                             row({new QLabel("Amount", this),
                                  track(this, "HighPassTrack", 0, 2, 0, [&f, hpl](int v) { f.setHighPass(v); hpl->setText(QString::fromStdString(f.highPassText())); }),
                                  hpl, speedButton(this, "HighPassBut", "Preview", g, press(B::HighPass))})));
    sharp->addWidget(section(this, "Weighted Sharpener",
                             row({new QLabel("Value", this),
                                  track(this, "SharpTrack", 0, 7, 3, [&f, sl](int v) { f.setSharp(v); sl->setText(QString::fromStdString(f.sharpText())); }),
                                  sl, speedButton(this, "SharpBut", "Preview", g, press(B::Sharpener))})));
    lay->addWidget(section(this, "Sharpening", sharp));
    // This button stays in the group and in the layout but is not shown with the view, because
    // hide() was called on it explicitly. FindControl() in drive.cpp can still find it by name,
    // and a click() from code still works.
    auto* hidden = speedButton(this, "EdgeEnhance2But", "Preview", g, press(B::EdgeEnhance2));
    hidden->hide();
    lay->addWidget(section(this, "Edge Enhance",
                           row({new QLabel("Level", this),
                                combo(this, "VemECombo", {"Low", "Medium", "High", "Very High"}, 0, [&f](int v) { f.setLevel(v); }),
                                speedButton(this, "EdgeEnhanceBut", "Preview", g, press(B::EdgeEnhance)), hidden})));
  }
};

// ---- Tool 9 ------------------------------------------------------------------

class TFilter2FrameView : public QWidget {
 public:
  // The frame keeps the texts, the enabled states and the selection. The handlers for the pass
  // type, the boxes on leaving, the SET buttons and the track call the frame and then sync(),
  // which shows what the frame made of the input.
  explicit TFilter2FrameView(TFilter2Frame& f) : f_(f) {
    auto* g = new SpeedGroup(this);
    using B = TFilter2Frame::Button;
    auto* lay = new QVBoxLayout(this);
    auto* freq = new QGridLayout;
    freq->addWidget(radios(this, "TypeRadio", "Type", {"Gaussian", "Butterworth"}, 0, [&f](int v) { f.setType(v); }, 2), 0, 0, 1, 2);
    freq->addWidget(new QLabel("Filter pass type", this), 1, 0);
    // The handler uses sync(), which needs widgets created further down. That holds because
    // combo() sets its start index before connecting, so no call comes during construction.
    freq->addWidget(combo(this, "PassTypeCombo", {"Low Pass", "High Pass", "Band Pass", "Band Stop"}, 0,
                          [this](int v) { f_.PassTypeChange(v); sync(); }), 1, 1);
    low_ = new QLineEdit("0", this);
    low_->setObjectName("LowEdit");
    low_->setMaxLength(7);
    high_ = new QLineEdit("50", this);
    high_->setObjectName("HighEdit");
    high_->setMaxLength(7);
    // textEdited is sent for typing and not for setText(), so the text written by sync() does not
    // come back. The frame gets the raw text at each keystroke; sync() waits until the edit is
    // finished, so the box is not rewritten while the user types.
    connect(low_, &QLineEdit::textEdited, this, [this](const QString& t) { f_.setLowText(t.toStdString()); });
    connect(high_, &QLineEdit::textEdited, this, [this](const QString& t) { f_.setHighText(t.toStdString()); });
    // Sent on Enter or when the box loses focus. The frame settles the text first, and sync() then
    // replaces what was typed with the result.
    connect(low_, &QLineEdit::editingFinished, this, [this] { RunGuarded([&] { f_.LowExit(); sync(); }); });
    connect(high_, &QLineEdit::editingFinished, this, [this] { RunGuarded([&] { f_.HighExit(); sync(); }); });
    freq->addWidget(new QLabel("Cut off Freq. Low %", this), 2, 0);
    freq->addWidget(new QLabel("Cut off Freq. High %", this), 2, 1);
    freq->addWidget(low_, 3, 0);
    freq->addWidget(high_, 3, 1);
    // No guard is needed in this lambda, since button() adds it.
    lowSet_ = button(this, "LowSetBut", "SET", [this] { f_.LowSetClick(); sync(); });
    highSet_ = button(this, "HighSetBut", "SET", [this] { f_.HighSetClick(); sync(); });
    freq->addWidget(lowSet_, 4, 0);
    freq->addWidget(highSet_, 4, 1);
    label_ = valueLabel(this, "FreqLabel", "50%");
    freq->addWidget(label_, 5, 0, 1, 2, Qt::AlignHCenter);
    // The slider gets the frame itself because it draws the frame's selection. Its start position
    // is set in its constructor, before the connection below, so TrackChange() is not called for
    // it.
    band_ = new BandSlider(f, this);
    band_->setObjectName("FreqTrack");
    connect(band_, &QSlider::valueChanged, this, [this](int v) { RunGuarded([&] { f_.TrackChange(v); sync(); }); });
    freq->addWidget(band_, 6, 0, 1, 2);
    auto* orderLabel = valueLabel(this, "OrderLabel", "1");
    freq->addWidget(new QLabel("Butterworth Sharpness Cut-off", this), 7, 0);
    freq->addWidget(track(this, "OrderTrack", 1, 20, 1, [&f, orderLabel](int v) { orderLabel->setText(QString::number(v)); f.setOrder(v); }), 7, 1);
    freq->addWidget(orderLabel, 8, 1);
    freq->addWidget(speedButton(this, "FreqBut", "Preview", g, [&f](bool on) { f.press(B::Frequency, on); }), 8, 0);
    lay->addWidget(section(this, "Frequency Filter", freq));
    auto* ml = valueLabel(this, "MedianLabel", "3");
    lay->addWidget(section(this, "Salt and Pepper Removal Filter",
                           row({new QLabel("Select filter size", this),
                                track(this, "MedianTrack", 1, 10, 1, [&f, ml](int v) { f.setMedian(v); ml->setText(QString::fromStdString(f.medianText())); }),
                                ml, speedButton(this, "MedianBut", "Preview", g, [&f](bool on) { f.press(B::Median, on); })})));
    auto* al = valueLabel(this, "AverageLabel", "5");
    lay->addWidget(section(this, "Average Mask",
                           row({track(this, "AverageTrack", 1, 50, 5, [&f, al](int v) { f.setAverage(v); al->setText(QString::fromStdString(f.averageText())); }),
                                al, speedButton(this, "AverageBut", "Preview", g, [&f](bool on) { f.press(B::Average, on); })})));
    // The texts and enabled states given above are provisional; this replaces them with the
    // frame's.
    sync();
  }

 private:
  // The frequency track with its selection drawn as a band.
  class BandSlider : public QSlider {
   public:
    // The range comes before the value because setValue() clamps to the range in force. The
    // default range of a slider ends at 99.
    BandSlider(TFilter2Frame& f, QWidget* parent) : QSlider(Qt::Horizontal, parent), f_(f) {
      setRange(TFilter2Frame::kTrackMin, TFilter2Frame::kTrackMax);
      setValue(f.TrackPos);
      setTickInterval(1000);
      setTickPosition(QSlider::TicksBelow);
      setMinimumWidth(260);
    }

   protected:
    // The band is painted first and the normal slider on top of it, so the handle and ticks stay
    // visible.
    void paintEvent(QPaintEvent* e) override {
      {
        // The block ends this painter before the base class paints. Qt allows one active painter
        // per widget, so QSlider could not draw if this one were still open.
        QPainter p(this);
        const double span = TFilter2Frame::kTrackMax - TFilter2Frame::kTrackMin;
        // Maps a track position to a pixel, keeping 8 pixels free at both ends. At a width of 260
        // there are 244 pixels for the whole range, so a selection starting at the middle of the
        // track is drawn from 8 + 122 = 130.
        const double a = 8 + (width() - 16) * (f_.SelStart - TFilter2Frame::kTrackMin) / span;
        const double b = 8 + (width() - 16) * (f_.SelEnd - TFilter2Frame::kTrackMin) / span;
        // At least 2 pixels wide, so that a selection with equal ends can still be seen. It covers
        // the upper half of the widget.
        p.fillRect(QRectF(a, 0, std::max(2.0, b - a), height() / 2.0), QColor(40, 120, 220));
      }
      QSlider::paintEvent(e);
    }

   private:
    TFilter2Frame& f_;
  };

  // Copies the frame's state to the widgets. The position of the track is not written here, only
  // its band is redrawn.
  void sync() {
    const QSignalBlocker b1(low_), b2(high_);
    low_->setText(QString::fromStdString(f_.LowBox));
    high_->setText(QString::fromStdString(f_.HighBox));
    low_->setEnabled(f_.LowBoxEnabled);
    high_->setEnabled(f_.HighBoxEnabled);
    lowSet_->setEnabled(f_.LowSetEnabled);
    highSet_->setEnabled(f_.HighSetEnabled);
    label_->setText(QString::fromStdString(f_.TrackLabel));
    // The band reads SelStart and SelEnd while painting, so asking for a repaint is enough to show
    // a new selection.
    band_->update();
  }
  TFilter2Frame& f_;
  QLineEdit* low_;
  QLineEdit* high_;
  QPushButton* lowSet_;
  QPushButton* highSet_;
  QLabel* label_;
  BandSlider* band_;
};

// ---- Tool 10 -----------------------------------------------------------------

class TMotionBlurFrameView : public QWidget {
 public:
  // The three settings go to the frame through its setters as they change, and the Preview button
  // passes on its state. The start values 0, 5 and 5 are not reported and must match the frame's.
  explicit TMotionBlurFrameView(TMotionBlurFrame& f) {
    auto* g = new SpeedGroup(this);
    auto* form = new QFormLayout;
    form->addRow("Direction of blur", combo(this, "DirectionCombo", {"Horizontal", "Vertical"}, 0, [&f](int v) { f.setDirection(v); }));
    form->addRow("Amount of blur in pixels", spin(this, "BlurSpin", 1, 50, 5, [&f](int v) { f.setBlur(v); }));
    form->addRow("Amount of noise", spin(this, "NoiseSpin", 1, 50, 5, [&f](int v) { f.setNoise(v); }));
    form->addRow(speedButton(this, "WienerBut", "Preview", g, [&f](bool on) { f.press(on); }));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(section(this, "Wiener Filter", form));
  }
};

// ---- Tool 19 -----------------------------------------------------------------

class THistoFrameView : public QWidget {
 public:
  // The frame supplies the counts, the colour and the range; this view draws them and is told to
  // draw again through histogramChanged.
  explicit THistoFrameView(THistoFrame& f) : f_(f) {
    auto* g = new SpeedGroup(this);
    using B = THistoFrame::Button;
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(section(this, "Histogram Expansion",
                           row({new QLabel("Keep", this), spin(this, "KeepSpin", 1, 100, 98, [&f](int v) { f.setKeep(v); }),
                                new QLabel("%", this), speedButton(this, "ExpansionBut", "Preview", g, [&f](bool on) { f.press(B::Expansion, on); })})));
    lay->addWidget(section(this, "Histogram Ramp",
                           row({radios(this, "SlopeRadio", "Slope Sign", {"Negative", "Equalization", "Positive"}, 0,
                                       [&f](int v) { f.setSlope(v); }, 3),
                                speedButton(this, "RampBut", "Preview", g, [&f](bool on) { f.press(B::Ramp, on); })})));
    auto* graph = new QVBoxLayout;
    graph->addWidget(radios(this, "ColourRadio", "Which Colour Range", {"RGB", "Red", "Green", "Blue"}, 0,
                            [&f](int v) { f.setColourRange(v); }, 4));
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("HistoChart");
    plot_->setMinimumSize(260, 120);
    // The legend and both axes are hidden, as the plot is used as a bare picture of the 256
    // counts.
    plot_->legend->setVisible(false);
    plot_->xAxis->setVisible(false);
    plot_->yAxis->setVisible(false);
    // The automatic margins must be switched off, or the plot would compute its own and ignore the
    // zero margins set next. Without margins the graph uses the full width of the widget.
    plot_->axisRect()->setAutoMargins(QCP::msNone);
    plot_->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    // Creates graph 0, the one that draw() refills; draw() must not run before this.
    plot_->addGraph();
    graph->addWidget(plot_);
    // Built on the frame's own range object rather than on a copy of its values, so there is no
    // change handler here to carry a new range to the frame.
    slider_ = new app::FrameSlider(f.range, this);
    slider_->setObjectName("RangeSlider");
    slider_->setCurrentShown(false);
    graph->addWidget(slider_);
    graph->addWidget(speedButton(this, "GraphBut", "Preview", g, [&f](bool on) { f.press(B::Graph, on); }));
    lay->addWidget(section(this, "Histogram Graph", graph));
    // The callback points into this view and may run only while the view exists. The direct draw()
    // that follows shows the counts the frame already has.
    f.histogramChanged = [this] { draw(); };
    draw();
  }

 private:
  // Needs 256 entries in the frame's counts, one for each level, and rebuilds the whole graph from
  // them each time.
  void draw() {
    QVector<double> x(256), y(256);
    // Starting the maximum at 1 keeps the vertical range from collapsing when the counts are zero:
    // it is then 0 to 1.05. With a highest count of 2000 it is 0 to 2100, which leaves a little
    // room above the peak.
    double top = 1;
    for (int i = 0; i < 256; ++i) {
      x[i] = i;
      y[i] = static_cast<double>(f_.counts[static_cast<std::size_t>(i)]);
      top = std::max(top, y[i]);
    }
    // Red is in the low byte, as with the sepia colour in TColCorFrameView.
    const uint32_t c = f_.areaColour;
    const QColor colour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    QCPGraph* gr = plot_->graph(0);
    // The last argument tells the plot that the keys are already sorted, which lets it skip the
    // sort. It is true because x runs from 0 to 255 in order.
    gr->setData(x, y, true);
    gr->setPen(QPen(colour));
    // With a brush set the area under the line is filled, which makes the line look like a solid
    // histogram.
    gr->setBrush(QBrush(colour));
    plot_->xAxis->setRange(0, 255);
    plot_->yAxis->setRange(0, top * 1.05);
    plot_->replot();
    // The range slider is a separate widget and is not redrawn by replot().
    slider_->update();
  }
  THistoFrame& f_;
  QCustomPlot* plot_;
  app::FrameSlider* slider_;
};

// ---- Tool 17 -----------------------------------------------------------------

class TLogoFRameView : public QWidget {
 public:
  // The frame holds the settings of the chosen image slot. Changing a control calls the frame, and
  // controlsChanged brings the frame's state back to the controls through sync().
  explicit TLogoFRameView(TLogoFRame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    slots_ = combo(this, "SlotList", {"Image 1", "Image 2", "Image 3", "Image 4"}, 0, [&f](int v) { f.SlotChange(v); });
    lay->addWidget(slots_);
    image_ = new QLabel(this);
    image_->setObjectName("LogoImage");
    image_->setFixedSize(120, 90);
    image_->setAlignment(Qt::AlignCenter);
    image_->setStyleSheet("border: 1px solid gray");
    lay->addWidget(image_, 0, Qt::AlignHCenter);
    file_ = new QLineEdit(this);
    file_->setObjectName("FileEdit");
    file_->setReadOnly(true);
    auto* browse = button(this, "BrowseBut", "...", [&f] { f.BrowseClick(); });
    browse->setToolTip("Browse");
    lay->addLayout(row({file_, browse}));
    method_ = combo(this, "MethodList", {"Hatch", "Solid", "Average", "And", "Or"}, 0, [&f](int v) { f.MethodChange(v); });
    method_->setToolTip("Select the method of overlay");
    lay->addWidget(section(this, "Overlay Method", row({method_})));
    corner_ = radios(this, "CornerRadio", "", {"Top Left", "Top Right", "Bottom Left", "Bottom Right"}, 0,
                     [&f](int v) { f.CornerChange(v); }, 2);
    lay->addWidget(corner_);
    // Made by hand because combo() reports an index, while here the user may type a size that is
    // not in the list and the frame needs the text.
    size_ = new QComboBox(this);
    size_->setObjectName("SizeCombo");
    size_->setEditable(true);
    size_->addItems({"100", "75", "50", "25", "10"});
    size_->setToolTip("Select the size of the ear image %");
    // Fires for each keystroke and for a picked entry, and also when sync() sets the text. The
    // flag filters out the last case.
    connect(size_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
      if (!syncing_) RunGuarded([&] { f_.SizeChange(t.toStdString()); });
    });
    auto* g = new SpeedGroup(this);
    auto* clear = new QPushButton("Clear", this);
    clear->setObjectName("ClearBut");
    lay->addWidget(section(this, "Size", row({size_, clear, speedButton(this, "LogoPreviewBut", "Preview", g, [&f](bool on) { f.press(on); })})));
    // Set before the first sync(), which then replaces the start values above with the frame's.
    f.controlsChanged = [this] { sync(); };
    sync();
  }

 private:
  // Two ways of keeping quiet are needed. The handlers of the slot and method combos do not look
  // at syncing_, so their signals are blocked; the size box checks the flag instead, so its
  // signals can go on.
  void sync() {
    syncing_ = true;
    const QSignalBlocker b1(slots_), b2(method_);
    slots_->setCurrentIndex(f_.SlotList);
    method_->setCurrentIndex(f_.MethodList);
    // Blocking the new button is enough: the old one is unchecked by the group and reports off,
    // which the handler from radios() ignores. A corner number with no button finds nothing and
    // leaves the choice as it was.
    if (auto* r = corner_->findChild<QRadioButton*>(QString("CornerRadio_%1").arg(f_.CornerRadio))) {
      const QSignalBlocker b(r);
      r->setChecked(true);
    }
    size_->setCurrentText(QString::fromStdString(f_.SizeBox));
    file_->setText(QString::fromStdString(f_.FileBox));
    // Loading an empty or unreadable path gives a null pixmap, and an empty one is then set to
    // clear the previous picture. Otherwise the image is fitted into 120 x 90 with its proportions
    // kept: 400 x 200 becomes 120 x 60.
    QPixmap pm(QString::fromStdString(f_.FileBox));
    image_->setPixmap(pm.isNull() ? QPixmap() : pm.scaled(image_->size(), Qt::KeepAspectRatio));
    syncing_ = false;
  }
  TLogoFRame& f_;
  QComboBox* slots_;
  QLabel* image_;
  QLineEdit* file_;
  QComboBox* method_;
  QGroupBox* corner_;
  QComboBox* size_;
  // True while sync() writes to the widgets, so that the size box's handler does not take those
  // writes for input.
  bool syncing_ = false;
};

// ---- Tool 18 -----------------------------------------------------------------

class TCustKFrameView : public QWidget {
 public:
  // The kernel, the selected cell and the preset list live in the frame. The grid is a view of
  // them that sync() refills when the frame calls gridChanged.
  explicit TCustKFrameView(TCustKFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    size_ = radios(this, "SizeRadio", "Kernel Size", {"3 x 3", "5 x 5", "7 x 7"}, 0, [&f](int v) { f.SizeChange(v); }, 3);
    lay->addWidget(size_);
    grid_ = new QTableWidget(this);
    grid_->setObjectName("KernelGrid");
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setDefaultSectionSize(30);
    grid_->verticalHeader()->setDefaultSectionSize(30);
    grid_->setStyleSheet("QTableWidget { background: black; color: red; gridline-color: #404040; }");
    // Seven cells of 30 pixels and 4 more, the size needed by the largest kernel. A 3 x 3 kernel
    // fills 90 pixels of it, and the view keeps its size when the kernel changes.
    grid_->setFixedSize(7 * 30 + 4, 7 * 30 + 4);
    // Qt sends itemChanged for setText() and setTextAlignment() as well as for an edit by the
    // user. Without the flag, filling the grid in sync() would write each cell back to the frame.
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
      if (syncing_) return;
      // Rows of the grid are kernel rows, columns kernel columns.
      RunGuarded([&] { f_.setCell(it->column(), it->row(), it->text().toStdString()); });
    });
    lay->addWidget(grid_, 0, Qt::AlignHCenter);
    auto* g = new SpeedGroup(this);
    lay->addWidget(speedButton(this, "KernelPreviewBut", "Preview", g, [&f](bool on) { f.press(on); }));
    presets_ = new QComboBox(this);
    presets_->setObjectName("PresetCombo");
    // Clearing and refilling the list changes the current index several times, so the handler must
    // be silent during sync() or it would load presets the user did not choose.
    connect(presets_, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (!syncing_) RunGuarded([&] { f_.PresetChange(i); });
    });
    name_ = new QLineEdit(this);
    name_->setObjectName("NameEdit");
    // One way only: the name goes to the frame as it is typed, and sync() does not write it back,
    // so a name set in the frame by other code does not appear here.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { f_.NameEdit = t.toStdString(); });
    auto* form = new QFormLayout;
    form->addRow(presets_);
    form->addRow("Name", name_);
    form->addRow(row({button(this, "SavePresetBut", "Save as Preset", [&f] { f.SaveAsPreset(); }),
                      button(this, "DeletePresetBut", "Delete Preset", [&f] { f.DeletePreset(); })}));
    lay->addWidget(section(this, "Presets", form));
    f.gridChanged = [this] { sync(); };
    sync();
  }

 private:
  // The order matters in one respect: the flag goes up before the first widget is touched and
  // comes down after the last. An early return added in between would leave the grid and the
  // presets deaf to the user.
  void sync() {
    syncing_ = true;
    const int n = f_.N();
    // The grid is touched only when the cells fit the size, 25 of them for N = 5. Otherwise the
    // old content stays, and cell() is not asked for positions that the frame may not hold.
    if (static_cast<int>(f_.cells.size()) == n * n) {
      grid_->setRowCount(n);
      grid_->setColumnCount(n);
      for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
          // An item exists only where one was set before. Shrinking the table deletes the items
          // outside it, so going from 7 to 3 and back needs new ones; the table owns them.
          auto* it = grid_->item(r, c);
          if (!it) grid_->setItem(r, c, it = new QTableWidgetItem);
          it->setText(QString::fromStdString(f_.cell(c, r)));
          it->setTextAlignment(Qt::AlignCenter);
        }
      // The table takes row before column, the reverse of cell() and setCell() on the frame.
      grid_->setCurrentCell(f_.selRow, f_.selCol);
    }
    if (auto* r = size_->findChild<QRadioButton*>(QString("SizeRadio_%1").arg(f_.SizeRadio))) {
      // Without the blocker the toggle would call SizeChange() from inside the update.
      const QSignalBlocker b(r);
      r->setChecked(true);
    }
    presets_->clear();
    for (const std::string& p : f_.PresetList) presets_->addItem(QString::fromStdString(p));
    // Set after the list is filled, because adding the first entry to an empty combo already makes
    // it current. An index of -1 leaves no preset chosen.
    presets_->setCurrentIndex(f_.PresetIndex);
    syncing_ = false;
  }
  TCustKFrame& f_;
  QGroupBox* size_;
  QTableWidget* grid_;
  QComboBox* presets_;
  QLineEdit* name_;
  bool syncing_ = false;
};

// ---- Tool 99 -----------------------------------------------------------------

class TAVIOverlayFrameView : public QWidget {
 public:
  // Unlike most views here, this one does not call sync() while being built: the widgets show the
  // start values written below until the frame first calls controlsChanged.
  explicit TAVIOverlayFrameView(TAVIOverlayFrame& f) : f_(f) {
    auto* lay = new QGridLayout(this);
    lay->addWidget(new QLabel("Frame Offset:", this), 0, 0);
    offset_ = spin(this, "OffsetSpin", -99999, 99999, 0, [&f](int v) { f.setOffset(v); });
    lay->addWidget(offset_, 0, 1);
    // Starts at item 3, Average, without telling the frame, so the frame's own default has to be
    // the same. The position in the list is the method number that setMethod() receives.
    lay->addWidget(radios(this, "MethodRadio", "Overlay Method",
                          {"Interlace", "Cross Hatch", "RG Channel Seperation", "Average", "And", "OR", "Colour Mix",
                           "RG Intensity Seperation"},
                          3, [&f](int v) { f.setMethod(v); }),
                   1, 0, 3, 1);
    // The position is the style number for setStyle(); item 1, the transparent background, is the
    // one shown at the start.
    lay->addWidget(radios(this, "StyleRadio", "Overlay Style",
                          {"Wrap Background", "Transparent  Background", "Black Background", "White Background"}, 1,
                          [&f](int v) { f.setStyle(v); }, 2),
                   1, 1);
    angle_ = realSpin(this, "AngleBox", -90, 90, 0.1, 0, [&f](double v) { f.setAngle(v); });
    // Reset works on the box, whose change signal then carries 0 to the frame. At 0 already it
    // does nothing.
    lay->addWidget(section(this, "Rotate", row({angle_, new QLabel("Degrees", this),
                                                button(this, "AngleReset", "Reset", [this] { angle_->setValue(0.0); })})),
                   2, 1);
    // Sends its text rather than its number, so it is not made with spin(). The percent sign is a
    // separate label: a suffix on the box would become part of the text sent to the frame and
    // would break the comparison in sync().
    zoomSpin_ = new QSpinBox(this);
    zoomSpin_->setObjectName("ZoomSpin");
    zoomSpin_->setRange(10, 800);
    zoomSpin_->setValue(100);
    connect(zoomSpin_, &QSpinBox::textChanged, this, [this](const QString& t) {
      if (!syncing_) RunGuarded([&] { f_.setZoomText(t.toStdString()); });
    });
    // The track and the box do not know each other. Moving one calls the frame, and sync() moves
    // the other when the frame calls controlsChanged; the flag stops that second move from being
    // sent as new input.
    zoomTrack_ = track(this, "ZoomTrack", 10, 800, 100, [this](int v) { if (!syncing_) f_.setZoomTrack(v); });
    lay->addWidget(section(this, "Zoom", row({zoomSpin_, new QLabel("%", this), zoomTrack_,
                                              button(this, "ZoomReset", "Reset", [&f] { f.ResetZoom(); })})),
                   3, 1);
    step_ = new QLineEdit(QString::fromStdString(f.PanStep), this);
    step_->setObjectName("PanStepEdit");
    step_->setMaximumWidth(50);
    // The step is stored as typed, without parsing or a range check here, so the frame can hold an
    // empty or non-numeric text.
    connect(step_, &QLineEdit::textChanged, this, [this](const QString& t) { f_.PanStep = t.toStdString(); });
    xl_ = valueLabel(this, "XPanLabel", "X Pan : 0");
    yl_ = valueLabel(this, "YPanLabel", "Y Pan : 0");
    auto* pan = new QGridLayout;
    pan->addWidget(new QLabel("Pan By", this), 0, 0);
    pan->addWidget(step_, 0, 1);
    pan->addWidget(new QLabel("Pix", this), 0, 2);
    pan->addWidget(button(this, "PanUpBut", "Pan Up", [&f] { f.PanUp(); }), 1, 1);
    pan->addWidget(button(this, "PanLeftBut", "Pan Left", [&f] { f.PanLeft(); }), 2, 0);
    auto* centre = button(this, "PanResetBut", "+", [&f] { f.ResetPan(); });
    centre->setToolTip("Rest Pan");
    pan->addWidget(centre, 2, 1);
    pan->addWidget(button(this, "PanRightBut", "Pan Right", [&f] { f.PanRight(); }), 2, 2);
    pan->addWidget(button(this, "PanDownBut", "Pan Down", [&f] { f.PanDown(); }), 3, 1);
    pan->addWidget(xl_, 4, 0);
    pan->addWidget(yl_, 4, 2);
    lay->addWidget(section(this, "Pan", pan), 4, 0, 1, 2);
    lay->addWidget(button(this, "RemoveOverlayBut", "Remove Overlay", [&f] { f.RemoveOverlayClick(); }), 5, 0, 1, 2);
    // The pan labels and both zoom widgets are refreshed through this. The offset, angle, method
    // and style are not: the user changes them and the view sends them one way.
    f.controlsChanged = [this] { sync(); };
  }

 private:
  // Shows the frame's zoom and pan. The pan texts are made by the frame.
  void sync() {
    syncing_ = true;
    zoomTrack_->setValue(f_.ZoomTrack);
    // The box is rewritten only if its text differs from the frame's, so a number just typed is
    // left alone together with the cursor. With the track moved to 250 and "100" in the box, the
    // texts differ and the box is set to 250.
    if (zoomSpin_->text().toStdString() != f_.ZoomSpin) {
      const QSignalBlocker b(zoomSpin_);
      zoomSpin_->setValue(f_.ZoomTrack);
    }
    xl_->setText(QString::fromStdString(f_.xPanText()));
    yl_->setText(QString::fromStdString(f_.yPanText()));
    syncing_ = false;
  }
  TAVIOverlayFrame& f_;
  QSpinBox* offset_;
  QDoubleSpinBox* angle_;
  QSpinBox* zoomSpin_;
  QSlider* zoomTrack_;
  QLineEdit* step_;
  QLabel* xl_;
  QLabel* yl_;
  bool syncing_ = false;
};

// ---- Tool 6 ------------------------------------------------------------------

class TAdjustmentsFrameView : public QWidget {
 public:
  // The tree shows one root with the frame's actions below it. The buttons act through the frame
  // on f_.selected, so the selection must be stored there as soon as it changes.
  TAdjustmentsFrameView(TAdjustmentsFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("ActionTree");
    tree_->setHeaderHidden(true);
    tree_->setStyleSheet("QTreeWidget { background: black; color: lime; }");
    tree_->setMinimumHeight(160);
    // Translates the current item into the frame's number: -1 for none, 0 for the root, and the
    // child's position plus one for the rest, so the third child gives 3. sync() does the reverse
    // with selected - 1.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
      if (syncing_) return;
      if (!it) f_.selected = -1;
      else if (!it->parent()) f_.selected = 0;
      else f_.selected = it->parent()->indexOfChild(it) + 1;
    });
    lay->addWidget(tree_);
    lay->addLayout(row({button(this, "DeleteBut", "Delete", [&f] { f.DeleteClick(); }),
                        button(this, "DeleteAllBut", "Delete All", [&f] { f.DeleteAllClick(); }),
                        button(this, "EnableBut", "Enable", [&f] { f.EnableClick(); }),
                        button(this, "DisableBut", "Disable", [&f] { f.DisableClick(); })}));
    combo_ = new QComboBox(this);
    combo_->setObjectName("TemplateCombo");
    combo_->setStyleSheet("QComboBox { background: black; color: lime; }");
    // Stores the index only; the template is applied by its button. The flag keeps the refill in
    // sync() from overwriting the frame's index.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (!syncing_) f_.TemplateIndex = i;
    });
    name_ = new QLineEdit(this);
    name_->setObjectName("TemplateNameEdit");
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (!syncing_) f_.TemplateNameEdit = t.toStdString();
    });
    auto* form = new QFormLayout;
    form->addRow(row({combo_, button(this, "ApplyTemplateBut", "Apply", [&f] { f.ApplyTemplateClick(); })}));
    form->addRow("Name", name_);
    form->addRow(row({button(this, "SaveTemplateBut", "Save as Template", [&f] { f.SaveTemplateClick(); }),
                      button(this, "DeleteTemplateBut", "Delete Template", [&f] { f.DeleteTemplateClick(); })}));
    lay->addWidget(section(this, "Templates", form));
    dup_ = button(this, "DuplicateBut", "Duplicate + Save", [&f] { f.DuplicateClick(); });
    dup_->setMinimumHeight(40);
    // Decided once, when the view is built; sync() does not look at it again.
    dup_->setVisible(f.duplicateVisible());
    lay->addWidget(dup_);
    f.treeChanged = [this] { sync(); };
    sync();
  }

 private:
  // Rebuilds the tree and the template list from the frame. The old tree items are deleted, so
  // nothing may keep a pointer to one across a call.
  void sync() {
    syncing_ = true;
    // Clearing the tree changes the current item. With the flag down, that would set f_.selected
    // to -1 before the selection is restored below.
    tree_->clear();
    auto* root = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(f_.root.text)));
    for (const auto& c : f_.children) new QTreeWidgetItem(root, QStringList(QString::fromStdString(c.text)));
    root->setExpanded(true);
    // A number past the last child selects nothing: with 2 children, 3 is skipped rather than
    // passed to child(), which would return null.
    if (f_.selected == 0) tree_->setCurrentItem(root);
    else if (f_.selected > 0 && f_.selected <= root->childCount()) tree_->setCurrentItem(root->child(f_.selected - 1));
    combo_->clear();
    for (const std::string& t : f_.TemplateCombo) combo_->addItem(QString::fromStdString(t));
    combo_->setCurrentIndex(f_.TemplateIndex);
    // Written only on a difference, since setText() would move the cursor to the end while the
    // user types in the middle of the name.
    if (name_->text().toStdString() != f_.TemplateNameEdit) name_->setText(QString::fromStdString(f_.TemplateNameEdit));
    syncing_ = false;
  }
  TAdjustmentsFrame& f_;
  QTreeWidget* tree_;
  QComboBox* combo_;
  QLineEdit* name_;
  QPushButton* dup_;
  bool syncing_ = false;
};

// Makes the factory for one pair of view and frame types. The name is kept as a pointer, so it
// must be a string literal or otherwise live as long as the registry.
template <class View, class Frame>
ViewFactory viewOf(const char* name) {
  return [name](ToolFrame& f, ToolContext&, QWidget* parent) -> QWidget* {
    // The view is built first and attached afterwards, because the view constructors take the
    // frame alone. Its parent then owns it; the frame stays with the caller.
    auto* v = new View(as<Frame>(f));
    v->setParent(parent);
    v->setObjectName(name);
    return v;
  };
}

}  // namespace

// The keys are the tool numbers. Each must be paired with the frame type that tool really uses,
// because viewOf() casts without a check and a wrong pair would compile.
void RegisterBuiltInViews(ViewRegistry& v) {
  v[2] = viewOf<TEdgeDetectFrameView, TEdgeDetectFrame>("TEdgeDetectFrameView");
  v[3] = viewOf<TBriConFRameView, TBriConFRame>("TBriConFRameView");
  v[4] = viewOf<TBinaryFrameView, TBinaryFrame>("TBinaryFrameView");
  v[5] = viewOf<TRotateFLipFrameView, TRotateFLipFrame>("TRotateFLipFrameView");
  v[6] = viewOf<TAdjustmentsFrameView, TAdjustmentsFrame>("TAdjustmentsFrameView");
  v[7] = viewOf<TColCorFrameView, TColCorFrame>("TColCorFrameView");
  v[8] = viewOf<TFilter1FrameView, TFilter1Frame>("TFilter1FrameView");
  v[9] = viewOf<TFilter2FrameView, TFilter2Frame>("TFilter2FrameView");
  v[10] = viewOf<TMotionBlurFrameView, TMotionBlurFrame>("TMotionBlurFrameView");
  v[17] = viewOf<TLogoFRameView, TLogoFRame>("TLogoFRameView");
  v[18] = viewOf<TCustKFrameView, TCustKFrame>("TCustKFrameView");
  v[19] = viewOf<THistoFrameView, THistoFrame>("THistoFrameView");
  v[99] = viewOf<TAVIOverlayFrameView, TAVIOverlayFrame>("TAVIOverlayFrameView");
  // The remaining tools are added to the same registry by their own functions. A number used twice
  // would silently replace the earlier entry, so a new tool needs a key that none of them sets;
  // RegisterCameraViews() takes 16.
  RegisterMeasureViews(v);
  RegisterRecordViews(v);
  RegisterCameraViews(v);
}

}  // namespace zen::imagetools
