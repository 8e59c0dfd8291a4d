// Views of the frames that draw on the window and build steps for its list:
// more measurements, annotations, crop / resize. Widgets carry the frames'
// control names; every change goes to the frame, which the view follows.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "zen/app/ui/qt_ui.h"
#include "zen/imagetools/record_frames.h"
#include "zen/imagetools/ui/tools_ui.h"

namespace zen::imagetools {

namespace {

using app::RunGuarded;

// Builds the control panels for three recording tools and keeps each in step with its frame. A
// widget signal stores a value in the frame, calls one of its methods, or both; handlers that call
// methods run inside RunGuarded. When the frame calls controlsChanged, the view's sync() copies
// the frame's fields back into the widgets. That copy blocks signals or uses setters the handlers
// don't listen to, so it doesn't loop back into the frame. The helpers here build and update
// widgets for all three views, and RegisterRecordViews ties each view to its tool number.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Makes a button that stays down until clicked again. Nothing is connected here: the caller hooks
// up toggled or hands the button to a SpeedGroup. Without a hint, the caption doubles as the
// tooltip.
QToolButton* speed(QWidget* parent, const char* name, const char* text, const char* hint = nullptr) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setCheckable(true);
  b->setToolTip(hint ? hint : text);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// Makes a plain push button whose click runs the given function inside RunGuarded, so callers pass
// the bare action. The lambda holds its own copy of the function, and the connection ends when the
// button is destroyed.
QToolButton* button(QWidget* parent, const char* name, const char* text, std::function<void()> click,
                    const char* hint = nullptr) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint ? hint : text);
  QObject::connect(b, &QToolButton::clicked, b, [click] { RunGuarded([&] { click(); }); });
  return b;
}

// Held down, the step repeats every 100 ms.
QToolButton* repeating(QWidget* parent, const char* name, const char* text, std::function<void()> step) {
  // Auto-repeat emits clicked on every tick, so the handler connected by button() does the
  // stepping. A press shorter than 100 ms still gives one step, because releasing the button emits
  // clicked too.
  QToolButton* b = button(parent, name, text, std::move(step));
  b->setAutoRepeat(true);
  b->setAutoRepeatDelay(100);
  b->setAutoRepeatInterval(100);
  return b;
}

// A display box: the user can select and copy its text but not change it. The width is an upper
// limit, so a layout may still make it narrower.
QLineEdit* readOnly(QWidget* parent, const char* name, int width = 90) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setMaximumWidth(width);
  return e;
}

// A titled radio group whose items are named "<name>_<index>".
QGroupBox* radios(QWidget* parent, const char* name, const char* title, const std::vector<const char*>& items,
                  std::function<void(int)> clicked, int columns = 1) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(name);
  auto* l = new QGridLayout(g);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    auto* r = new QRadioButton(items[static_cast<std::size_t>(i)], g);
    // checkRadio finds the button again by this name, so both must build it the same way: item 2
    // of "AnnTypeRadio" is "AnnTypeRadio_2".
    r->setObjectName(QString("%1_%2").arg(name).arg(i));
    // Fills row by row. With 4 items in 2 columns, index 3 lands in row 1, column 1.
    l->addWidget(r, i / columns, i % columns);
    // clicked comes from the user and not from setChecked, so updating the group from the frame
    // doesn't call this handler.
    QObject::connect(r, &QRadioButton::clicked, g, [clicked, i] { RunGuarded([&] { clicked(i); }); });
  }
  return g;
}

// Selects an item without telling the frame. The other buttons release themselves because radio
// buttons with one parent are exclusive. An index with no matching button, such as -1, leaves the
// selection as it is.
void checkRadio(QGroupBox* g, int index) {
  if (auto* r = g->findChild<QRadioButton*>(QString("%1_%2").arg(g->objectName()).arg(index))) {
    const QSignalBlocker b(r);
    r->setChecked(true);
  }
}

// For updates coming from the frame. Without the block, toggled would call the frame's click
// method again, as if the user had pressed the button.
void setChecked(QAbstractButton* b, bool on) {
  const QSignalBlocker block(b);
  b->setChecked(on);
}

void setText(QLineEdit* e, const std::string& s) {
  // Writing only on a difference keeps the cursor and selection in place while the user types,
  // since setText moves the cursor to the end. No signal block is needed: the views listen for
  // textEdited, which setText doesn't emit.
  if (e->text() != Q(s)) e->setText(Q(s));
}

// Red sits in the lowest byte, then green, then blue; bits above 24 are ignored. So 0xFF8040
// becomes rgb(64,128,255). The flag chooses between colouring the text and colouring the
// background.
QString colourStyle(uint32_t c, bool text) {
  return QString(text ? "color: rgb(%1,%2,%3)" : "background-color: rgb(%1,%2,%3)")
      .arg(c & 0xFF)
      .arg((c >> 8) & 0xFF)
      .arg((c >> 16) & 0xFF);
}

// A label that acts on a click.
class ClickLabel : public QLabel {
 public:
  ClickLabel(const char* text, QWidget* parent, std::function<void()> click) : QLabel(text, parent), click_(std::move(click)) {}

 protected:
  // Acts on the press, not the release, and with whichever mouse button was used, since the event
  // isn't examined.
  void mousePressEvent(QMouseEvent*) override {
    RunGuarded([&] { click_(); });
  }

 private:
  std::function<void()> click_;
};

// ---- Tool 23 -----------------------------------------------------------------

class TMeasure2FrameView : public QWidget {
 public:
  // Builds three groups, then hooks controlsChanged and runs sync() once. The handlers capture the
  // frame by reference, so the frame must outlive this view.
  explicit TMeasure2FrameView(TMeasure2Frame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);

    auto* count = new QGroupBox("Item Count", this);
    auto* cl = new QHBoxLayout(count);
    count_ = speed(count, "CountSpeed", "Count");
    // toggled passes the new state, so one frame method handles both switching on and switching
    // off.
    connect(count_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.CountSpeedClick(on); }); });
    cl->addWidget(count_);
    cl->addWidget(button(count, "CountResetBut", "Reset", [&f] { f.CountResetButClick(); }));
    cl->addWidget(button(count, "BitBtn34", "Clear", [&f] { f.BitBtn34Click(); }));
    countEdit_ = readOnly(count, "CountEdit", 70);
    cl->addWidget(countEdit_);
    lay->addWidget(count);

    auto* lines = new QGroupBox("Boundary Lines", this);
    auto* ll = new QGridLayout(lines);
    calline_ = speed(lines, "Calline", "Centre Line", "Draw the centre line");
    connect(calline_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.CallineClick(on); }); });
    calColour_ = new QLabel(lines);
    calColour_->setObjectName("calColour");
    calColour_->setFixedSize(40, 20);
    ll->addWidget(calline_, 0, 0);
    ll->addWidget(calColour_, 0, 1);
    ll->addWidget(button(lines, "ChangeCalColour", "Change Colour", [&f] { f.ChangeCalColourClick(); }), 0, 2, 1, 2);
    // The caption itself is the control: clicking it changes the line's colour, and sync() then
    // shows that colour in the caption's text.
    first_ = new ClickLabel("First Line", lines, [&f] { f.FirstlineLabClick(); });
    first_->setObjectName("FirstlineLab");
    first_->setToolTip("Click To Change The Colour");
    second_ = new ClickLabel("Second Line", lines, [&f] { f.SecondLineClick(); });
    second_->setObjectName("SecondLine");
    second_->setToolTip("Click To Change The Colour");
    ll->addWidget(new QLabel("Distance from Centre Line", lines), 1, 2, 1, 2);
    ll->addWidget(first_, 2, 0);
    ll->addWidget(repeating(lines, "FirstMinus", "-", [&f] { f.FirstMinusStep(); }), 2, 1);
    ll->addWidget(repeating(lines, "FirstPlus", "+", [&f] { f.FirstPlusStep(); }), 2, 2);
    dist1_ = readOnly(lines, "distline1");
    ll->addWidget(dist1_, 2, 3);
    ll->addWidget(second_, 3, 0);
    ll->addWidget(repeating(lines, "SecondMinus", "-", [&f] { f.SecondMinusStep(); }), 3, 1);
    ll->addWidget(repeating(lines, "SecondPlus", "+", [&f] { f.SecondPlusStep(); }), 3, 2);
    dist2_ = readOnly(lines, "distline2");
    ll->addWidget(dist2_, 3, 3);
    units_ = new QLabel(lines);
    units_->setObjectName("UnitsLabel");
    // Spans rows 2 and 3, so one units label serves both distances.
    ll->addWidget(units_, 2, 4, 2, 1);
    lay->addWidget(lines);

    auto* marks = new QGroupBox("Mark Position", this);
    auto* ml = new QGridLayout(marks);
    placing_ = speed(marks, "placingMarkBut", "Place Mark");
    connect(placing_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.placingMarkButClick(on); }); });
    newMark_ = new QLineEdit(marks);
    newMark_->setObjectName("NewMarkEdit");
    // Only stores the text; no frame method runs while the name is being typed.
    connect(newMark_, &QLineEdit::textEdited, this, [&f](const QString& t) { f.NewMarkEdit = t.toStdString(); });
    ml->addWidget(placing_, 0, 0);
    ml->addWidget(newMark_, 0, 1, 1, 2);
    auto* to = new QGroupBox("Measure To Mark", marks);
    auto* tl = new QGridLayout(to);
    combo_ = new QComboBox(to);
    combo_->setObjectName("MArkMeasureCombo");
    // activated fires only for a choice made by the user, and also when the same entry is picked
    // again. Refilling the combo in sync() therefore doesn't reach this handler.
    connect(combo_, &QComboBox::activated, this, [&f](int i) { RunGuarded([&] { f.MArkMeasureComboChange(i); }); });
    measure_ = speed(to, "measuremarkbut", "Measure");
    connect(measure_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.measuremarkbutClick(on); }); });
    distance_ = readOnly(to, "MarkDistanceEdit", 120);
    velocity_ = readOnly(to, "MarkVelocityEdit", 220);
    velocity_->setMinimumWidth(200);
    mmUnits_ = new QLabel(to);
    mmUnits_->setObjectName("mmdisunitslab");
    tl->addWidget(combo_, 0, 0);
    tl->addWidget(measure_, 0, 1);
    tl->addWidget(new QLabel("Distance", to), 1, 0);
    tl->addWidget(distance_, 1, 1);
    tl->addWidget(mmUnits_, 1, 2);
    tl->addWidget(new QLabel("Velocity", to), 2, 0);
    tl->addWidget(velocity_, 2, 1, 1, 2);
    ml->addWidget(to, 1, 0, 1, 3);
    lay->addWidget(marks);
    lay->addStretch();

    // The host drops this view before it frees the frame.
    f.controlsChanged = [this] { sync(); };
    // The widgets start out blank, so this first call shows the state the frame already has.
    sync();
  }

 private:
  // Copies the frame's whole state into the widgets and reads nothing back. It runs on every
  // controlsChanged, so anything added here must not trigger a frame method, or the two would call
  // each other in a loop.
  void sync() {
    setChecked(count_, f_.CountSpeed);
    setChecked(calline_, f_.CallineDown);
    setChecked(placing_, f_.placingMarkBut);
    setChecked(measure_, f_.measuremarkbut);
    setText(countEdit_, f_.CountEdit);
    setText(dist1_, f_.distline1);
    setText(dist2_, f_.distline2);
    setText(distance_, f_.MarkDistanceEdit);
    setText(velocity_, f_.MarkVelocityEdit);
    setText(newMark_, f_.NewMarkEdit);
    units_->setText(Q(f_.UnitsLabel));
    mmUnits_->setText(Q(f_.mmdisunitslab));
    calColour_->setStyleSheet(colourStyle(f_.calColour, false));
    first_->setStyleSheet(colourStyle(f_.firstColour, true));
    second_->setStyleSheet(colourStyle(f_.secondColour, true));
    const QSignalBlocker b(combo_);
    // The marks can change in number and name, so the list is rebuilt each time. Adding the first
    // item to an empty combo selects it, which is why the index is set last; a markIndex of -1
    // leaves nothing selected.
    combo_->clear();
    for (const std::string& m : f_.MArkMeasureCombo) combo_->addItem(Q(m));
    combo_->setCurrentIndex(f_.markIndex);
  }
  // A reference, not a copy: the frame holds the real values and the view only shows them.
  TMeasure2Frame& f_;
  // The widgets are children of this view or of its group boxes, so Qt deletes them with it.
  QToolButton *count_, *calline_, *placing_, *measure_;
  QLineEdit *countEdit_, *dist1_, *dist2_, *distance_, *velocity_, *newMark_;
  QLabel *units_, *mmUnits_, *calColour_, *first_, *second_;
  QComboBox* combo_;
};

// ---- Tool 12 -----------------------------------------------------------------

class TAnnotateFrameView : public QWidget {
 public:
  // Builds the text and drawing groups. Many handlers follow one pattern: store the new value in
  // the frame, then call AnPosXSpinChange, which serves as the common "something changed" call and
  // not just for the X position. The value has to be stored first, or the frame would work with
  // the old one.
  explicit TAnnotateFrameView(TAnnotateFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    // One group takes both build buttons, although they sit in different boxes.
    auto* group = new SpeedGroup(this);

    auto* text = new QGroupBox("Text Annotation", this);
    auto* tl = new QGridLayout(text);
    textSpeed_ = speed(text, "TextAnnSpeed", "Text Annotation", "Build a text annotation");
    // Both build buttons call this method; the first argument is true for text and false for a
    // line, the second is the button's new state.
    group->add(textSpeed_, [&f](bool on) { RunGuarded([&] { f.TextAnnSpeedClick(true, on); }); });
    tl->addWidget(textSpeed_, 0, 0, 1, 2);
    type_ = radios(text, "AnnTypeRadio", "Information", {"Text", "Timing (s)", "Timing (ms)", "Framing"},
                   [&f](int i) { f.AnnTypeRadioClick(i); }, 2);
    tl->addWidget(type_, 1, 0, 1, 4);
    textLabel_ = new QLabel("Type in the text annotation", text);
    annText_ = new QLineEdit(text);
    annText_->setObjectName("AnnText");
    connect(annText_, &QLineEdit::textEdited, this, [&f](const QString& t) {
      RunGuarded([&] {
        f.AnnText = t.toStdString();
        f.AnPosXSpinChange();
      });
    });
    tl->addWidget(textLabel_, 2, 0, 1, 4);
    tl->addWidget(annText_, 3, 0, 1, 4);
    // Builds a captioned spin box bound to one string field of the frame. The member pointer lets
    // the same code serve X, Y and the angle. The caption goes in the given column and the box in
    // the next, so column 2 puts the box in column 3.
    auto spin = [&](const char* name, const char* caption, int lo, int hi, std::string TAnnotateFrame::*field, int row,
                    int col) {
      auto* s = new QSpinBox(text);
      s->setObjectName(name);
      s->setRange(lo, hi);
      // Set before connecting, so building the view doesn't write "0" into the frame's field.
      s->setValue(0);
      // The frame keeps these values as text, hence textChanged and not valueChanged. The member
      // pointer is captured by value because it is a parameter that is gone once the helper
      // returns.
      connect(s, &QSpinBox::textChanged, this, [&f, field](const QString& t) {
        RunGuarded([&] {
          f.*field = t.toStdString();
          f.AnPosXSpinChange();
        });
      });
      tl->addWidget(new QLabel(caption, text), row, col);
      tl->addWidget(s, row, col + 1);
      return s;
    };
    x_ = spin("AnPosXSpin", "Position X", 0, 10000, &TAnnotateFrame::AnPosXSpin, 4, 0);
    y_ = spin("AnPosYSpin", "Position Y", 0, 10000, &TAnnotateFrame::AnPosYSpin, 4, 2);
    angle_ = spin("TextAngleSpin", "Angle", -180, 180, &TAnnotateFrame::TextAngleSpin, 5, 0);
    setPos_ = speed(text, "setAnnPos", "Set Position", "Set Position");
    connect(setPos_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.setAnnPosClick(on); }); });
    tl->addWidget(setPos_, 5, 2, 1, 2);
    // No RunGuarded is needed in this handler, because radios() already wraps it.
    bg_ = radios(text, "txtBCRB", "Background", {"Transparent", "Black", "White"}, [&f](int i) {
      f.txtBCRB = i;
      f.AnPosXSpinChange();
    }, 3);
    tl->addWidget(bg_, 6, 0, 1, 4);
    batch_ = new QCheckBox("Is Batch Text", text);
    batch_->setObjectName("BatchCheckBox");
    connect(batch_, &QCheckBox::toggled, this, [&f](bool on) {
      RunGuarded([&] {
        // The specific method runs first, so the general change call that follows sees the new
        // batch state.
        f.BatchCheckBoxClick(on);
        f.AnPosXSpinChange();
      });
    });
    inc_ = new QCheckBox("Incrementing", text);
    inc_->setObjectName("BatchCheckInc");
    connect(inc_, &QCheckBox::toggled, this, [&f](bool on) {
      RunGuarded([&] {
        f.BatchCheckIncClick(on);
        f.AnPosXSpinChange();
      });
    });
    tl->addWidget(batch_, 7, 0, 1, 2);
    tl->addWidget(inc_, 7, 2, 1, 2);
    tl->addWidget(button(text, "FontChange", "Font...", [&f] { f.FontChangeClick(); }, "Change Font"), 8, 0);
    dpLab_ = new QLabel("Decimal Places", text);
    dpLab_->setObjectName("DPLab");
    dp_ = new QSpinBox(text);
    dp_->setObjectName("DPSpin");
    dp_->setRange(0, 9);
    // Takes the frame's value before the connection exists, so showing it doesn't count as a
    // change made by the user.
    dp_->setValue(f.DPSpin);
    connect(dp_, &QSpinBox::valueChanged, this, [&f](int v) { RunGuarded([&] { f.DPSpinChange(v); }); });
    tl->addWidget(dpLab_, 8, 2);
    tl->addWidget(dp_, 8, 3);
    lay->addWidget(text);

    auto* draw = new QGroupBox("Drawing Annotation", this);
    auto* dl = new QGridLayout(draw);
    lineSpeed_ = speed(draw, "LineSpeed", "Line Annotation", "Build a line annotation");
    group->add(lineSpeed_, [&f](bool on) { RunGuarded([&] { f.TextAnnSpeedClick(false, on); }); });
    drawLine_ = speed(draw, "DrawLine", "Draw Line", "Drag a line on the picture");
    connect(drawLine_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.DrawLineClick(on); }); });
    thick_ = new QSpinBox(draw);
    thick_->setObjectName("LineThickSpin");
    thick_->setRange(1, 100);
    thick_->setValue(f.LineThickSpin);
    // Thickness goes through the same change call as the text settings.
    connect(thick_, &QSpinBox::valueChanged, this, [&f](int v) {
      RunGuarded([&] {
        f.LineThickSpin = v;
        f.AnPosXSpinChange();
      });
    });
    colour_ = new QLabel(draw);
    colour_->setObjectName("currentColour");
    colour_->setFixedSize(40, 20);
    dl->addWidget(lineSpeed_, 0, 0);
    dl->addWidget(drawLine_, 0, 1);
    dl->addWidget(new QLabel("Thickness", draw), 1, 0);
    dl->addWidget(thick_, 1, 1);
    dl->addWidget(colour_, 2, 0);
    dl->addWidget(button(draw, "ColourChange", "Change Colour", [&f] { f.ColourChangeClick(); }), 2, 1);
    lay->addWidget(draw);
    lay->addStretch();

    f.controlsChanged = [this] { sync(); };
    sync();
  }

 private:
  // Besides the values, the frame decides which controls can be used: the batch boxes are enabled
  // or disabled, and the text box and decimal places are shown or hidden together with their
  // labels.
  void sync() {
    checkRadio(type_, f_.AnnTypeRadio);
    checkRadio(bg_, f_.txtBCRB);
    setChecked(textSpeed_, f_.TextAnnSpeed);
    setChecked(lineSpeed_, f_.LineSpeed);
    setChecked(setPos_, f_.setAnnPos);
    setChecked(drawLine_, f_.DrawLine);
    setChecked(batch_, f_.BatchCheckBox);
    setChecked(inc_, f_.BatchCheckInc);
    batch_->setEnabled(f_.batchEnabled());
    inc_->setEnabled(f_.batchIncEnabled());
    annText_->setVisible(f_.annTextVisible());
    textLabel_->setVisible(f_.annTextVisible());
    dp_->setVisible(f_.decimalsVisible());
    dpLab_->setVisible(f_.decimalsVisible());
    setText(annText_, f_.AnnText);
    // The frame holds the positions as text, so they are compared as text and converted only when
    // different. With "250" in the frame and 40 in the box, the box is set to 250.
    for (auto [s, t] : {std::pair{x_, &f_.AnPosXSpin}, {y_, &f_.AnPosYSpin}}) {
      // An empty field is skipped because toInt would turn it into 0 and move the position shown.
      if (s->text().toStdString() != *t && !t->empty()) {
        // Stops textChanged from sending the value straight back to the frame.
        const QSignalBlocker b(s);
        s->setValue(QString::fromStdString(*t).toInt());
      }
    }
    colour_->setStyleSheet(colourStyle(f_.currentColour, false));
  }
  TAnnotateFrame& f_;
  QToolButton *textSpeed_, *lineSpeed_, *setPos_, *drawLine_;
  QGroupBox *type_, *bg_;
  QLabel *textLabel_, *dpLab_, *colour_;
  QLineEdit* annText_;
  QSpinBox *x_, *y_, *angle_, *dp_, *thick_;
  QCheckBox *batch_, *inc_;
};

// ---- Tool 14 -----------------------------------------------------------------

class TCropFrameView : public QWidget {
 public:
  // Builds the resize, cut-out and zoom groups. Their three build buttons share one SpeedGroup and
  // one frame method, told apart by the kind passed to it.
  explicit TCropFrameView(TCropFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    auto* group = new SpeedGroup(this);
    using K = TCropFrame::Kind;

    auto* resize = new QGroupBox("Resize Image", this);
    auto* rl = new QGridLayout(resize);
    resizeSpeed_ = speed(resize, "REsizeSpeed", "Resize", "Build a resize step");
    group->add(resizeSpeed_, [&f](bool on) { RunGuarded([&] { f.REsizeSpeedClick(K::Resize, on); }); });
    original_ = readOnly(resize, "ResizeOriginal", 110);
    width_ = new QLineEdit(resize);
    width_->setObjectName("newwidth");
    height_ = new QLineEdit(resize);
    height_->setObjectName("newheight");
    for (auto [e, isWidth] : {std::pair{width_, true}, {height_, false}}) {
      e->setMaximumWidth(70);
      QLineEdit* edit = e;
      // Copied out of the pair because a lambda can't capture a structured binding before C++20.
      // True stands for width, false for height.
      const bool w = isWidth;
      // Typing only stores the text. A half-typed number, such as "64" on the way to "640", isn't
      // acted on.
      connect(edit, &QLineEdit::textEdited, this, [&f, w](const QString& t) {
        (w ? f.newwidth : f.newheight) = t.toStdString();
      });
      // Sent on Enter or when the box loses focus; only then does the frame process the size, and
      // it is told which box was left.
      connect(edit, &QLineEdit::editingFinished, this, [&f, w] { RunGuarded([&] { f.newwidthExit(w); }); });
    }
    // Lets the frame put the cursor back into one of the two boxes, true for width, without
    // knowing about widgets. It captures this view, so it may only be called while the view
    // exists.
    f.focusEdit = [this](bool w) { (w ? width_ : height_)->setFocus(); };
    aspect_ = new QCheckBox("Keep aspect ratio", resize);
    aspect_->setObjectName("AspectRatio");
    aspect_->setChecked(f.AspectRatio);
    connect(aspect_, &QCheckBox::toggled, this, [&f](bool on) { f.AspectRatio = on; });
    interp_ = radios(resize, "INTERRG", "Smart Resize", {"OFF", "ON"}, [&f](int i) { f.INTERRGClick(i); }, 2);
    reset_ = button(resize, "resizereset", "Reset", [&f] { f.resizeresetClick(); });
    reset_->setVisible(false);
    rl->addWidget(resizeSpeed_, 0, 0);
    rl->addWidget(original_, 0, 1, 1, 2);
    rl->addWidget(new QLabel("Width", resize), 1, 0);
    rl->addWidget(width_, 1, 1);
    rl->addWidget(new QLabel("Height", resize), 2, 0);
    rl->addWidget(height_, 2, 1);
    rl->addWidget(aspect_, 3, 0, 1, 2);
    rl->addWidget(interp_, 1, 2, 3, 1);
    lay->addWidget(resize);

    auto* cut = new QGroupBox("Cut-Out", this);
    auto* cl = new QGridLayout(cut);
    cutSpeed_ = speed(cut, "CutOutSpeed", "Cut-Out", "Build a cut-out step");
    group->add(cutSpeed_, [&f](bool on) { RunGuarded([&] { f.REsizeSpeedClick(K::CutOut, on); }); });
    cutCombo_ = new QComboBox(cut);
    cutCombo_->setObjectName("CutCombo");
    // Filled before connecting: the first item added becomes current, and that would otherwise
    // overwrite the frame's CutCombo.
    for (const auto& s : TCropFrame::CutSizes()) cutCombo_->addItem(s.text);
    // This signal also fires when code changes the index, so sync() has to block it.
    connect(cutCombo_, &QComboBox::currentIndexChanged, this, [&f](int i) { f.CutCombo = i; });
    set_ = speed(cut, "CutSetSpeed", "SET", "Place the rectangle");
    connect(set_, &QToolButton::toggled, this, [&f](bool on) { RunGuarded([&] { f.CutSetSpeedClick(on); }); });
    auto* pan = new QGroupBox("Panning", cut);
    auto* pl = new QGridLayout(pan);
    panCheck_ = new QCheckBox("Pan", pan);
    panCheck_->setObjectName("PanCheck");
    connect(panCheck_, &QCheckBox::toggled, this, [&f](bool on) { f.PanCheck = on; });
    startEdit_ = readOnly(pan, "StartPanEdit", 70);
    endEdit_ = readOnly(pan, "EndPanEdit", 70);
    pl->addWidget(panCheck_, 0, 0);
    // The frame works out the pan positions itself; they come back as text through sync() into the
    // read-only boxes beside the buttons.
    pl->addWidget(button(pan, "StartPanBut", "Start", [&f] { f.StartPanButClick(); }, "Start of the pan"), 1, 0);
    pl->addWidget(startEdit_, 1, 1);
    pl->addWidget(button(pan, "EndPanBut", "End", [&f] { f.EndPanButClick(); }, "End of the pan"), 2, 0);
    pl->addWidget(endEdit_, 2, 1);
    cl->addWidget(cutSpeed_, 0, 0);
    cl->addWidget(cutCombo_, 0, 1);
    cl->addWidget(set_, 0, 2);
    cl->addWidget(pan, 1, 0, 1, 3);
    lay->addWidget(cut);

    auto* zoom = new QGroupBox("Digital Zoom", this);
    auto* zl = new QHBoxLayout(zoom);
    zoomSpeed_ = speed(zoom, "DZoomSpeed", "Zoom", "Build a digital zoom step");
    group->add(zoomSpeed_, [&f](bool on) { RunGuarded([&] { f.REsizeSpeedClick(K::DZoom, on); }); });
    dz_ = new QComboBox(zoom);
    dz_->setObjectName("DZCombo");
    for (const std::string& z : TCropFrame::ZoomEntries()) dz_->addItem(Q(z));
    // The frame keeps the zoom as the entry's text, not as an index.
    connect(dz_, &QComboBox::currentTextChanged, this, [&f](const QString& t) { f.DZCombo = t.toStdString(); });
    zl->addWidget(zoomSpeed_);
    zl->addWidget(dz_);
    zl->addWidget(button(zoom, "CutZoomSpin", "Select", [&f] { f.CutZoomSpinClick(); }, "Digital Zoom"));
    lay->addWidget(zoom);
    lay->addStretch();

    f.controlsChanged = [this] { sync(); };
    sync();
  }

 private:
  void sync() {
    using K = TCropFrame::Kind;
    // All three buttons are derived from the single value in the frame, so at most one can show as
    // down.
    setChecked(resizeSpeed_, f_.down == K::Resize);
    setChecked(cutSpeed_, f_.down == K::CutOut);
    setChecked(zoomSpeed_, f_.down == K::DZoom);
    setChecked(set_, f_.CutSetSpeed);
    setChecked(panCheck_, f_.PanCheck);
    setChecked(aspect_, f_.AspectRatio);
    checkRadio(interp_, f_.INTERRG);
    setText(original_, f_.ResizeOriginal);
    setText(width_, f_.newwidth);
    setText(height_, f_.newheight);
    setText(startEdit_, f_.StartPanEdit);
    setText(endEdit_, f_.EndPanEdit);
    // Unlike the mark list, these entries are fixed, so only the index is updated, and only when
    // it differs.
    if (cutCombo_->currentIndex() != f_.CutCombo) {
      const QSignalBlocker b(cutCombo_);
      cutCombo_->setCurrentIndex(f_.CutCombo);
    }
  }
  TCropFrame& f_;
  QToolButton *resizeSpeed_, *cutSpeed_, *zoomSpeed_, *set_, *reset_;
  QLineEdit *original_, *width_, *height_, *startEdit_, *endEdit_;
  QCheckBox *aspect_, *panCheck_;
  QGroupBox* interp_;
  QComboBox *cutCombo_, *dz_;
};

// Makes the factory that the registry stores for a tool. The view is built without a parent and
// attached afterwards, so view constructors need to take only the frame. The name is captured as a
// bare pointer and must outlive the factory, as a string literal does.
template <class View, class Frame>
ViewFactory viewOf(const char* name) {
  return [name](ToolFrame& f, ToolContext&, QWidget* parent) -> QWidget* {
    // The cast is to a reference, so a frame of another type throws std::bad_cast before any view
    // is created.
    auto* view = new View(dynamic_cast<Frame&>(f));
    view->setParent(parent);
    view->setObjectName(name);
    return view;
  };
}

}  // namespace

// The number selects the tool, and the frame created for it must be of the type named second in
// the template arguments, because the factory's cast depends on it. A new view needs its own line
// here.
void RegisterRecordViews(ViewRegistry& v) {
  v[23] = viewOf<TMeasure2FrameView, TMeasure2Frame>("TMeasure2FrameView");
  v[12] = viewOf<TAnnotateFrameView, TAnnotateFrame>("TAnnotateFrameView");
  v[14] = viewOf<TCropFrameView, TCropFrame>("TCropFrameView");
}

}  // namespace zen::imagetools
