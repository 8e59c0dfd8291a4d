// Views of the measuring frames: widgets named as the frames' controls,
// each change handed to the frame.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "zen/app/ui/qt_ui.h"
#include "zen/imagetools/measure_frames.h"
#include "zen/imagetools/ui/tools_ui.h"

namespace zen::imagetools {

namespace {

using app::RunGuarded;

// Reads the bytes as UTF-8, which is what fromStdString expects, and copies them. The views
// compare and set text through it, so the frames' strings need to hold UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A button showing a colour (0x00BBGGRR) that asks for another on click.
class ColourBox : public QToolButton {
 public:
  // The colour is taken by reference and kept, so the variable passed in must outlive the button.
  // A null ui still gives a button that shows its colour, but clicking it does nothing.
  ColourBox(QWidget* parent, const char* name, uint32_t& colour, shell::UiServices* ui, std::function<void()> changed)
      : QToolButton(parent), colour_(colour) {
    setObjectName(name);
    setFixedSize(40, 20);
    show(colour);
    connect(this, &QToolButton::clicked, this, [this, ui, changed] {
      RunGuarded([&] {
        if (!ui) return;
        // An empty answer leaves both the colour and the swatch as they were. With a choice made,
        // the frame's field is written first and the callback runs last, so a recompute already
        // sees the new colour.
        if (auto c = ui->ChooseColour(colour_)) {
          colour_ = *c;
          show(colour_);
          if (changed) changed();
        }
      });
    });
  }

 private:
  // This overload hides QWidget::show() inside the class, so a call here without an argument would
  // not compile.
  void show(uint32_t c) {
    // Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB reading.
    // For example 0x00FF8000 gives 0, 128 and 255, that is rgb(0,128,255).
    setStyleSheet(QString("background-color: rgb(%1,%2,%3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
  }
  // Refers to the frame's own field, not a copy, which is how a pick reaches the frame without a
  // setter.
  uint32_t& colour_;
};

// For results the user may select and copy but not type over. The width of 90 is a default that
// some callers replace after the call.
QLineEdit* readOnly(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setMaximumWidth(90);
  return e;
}

QLabel* label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

// ---- Tool 13 -----------------------------------------------------------------

class TLAAFrameView : public QWidget {
 public:
  // Builds the widgets from top to bottom and hooks each to a frame handler. Changes travel back
  // through controlsChanged, which ends in sync(). The lambdas hold f by reference, so the frame
  // has to outlive the view.
  TLAAFrameView(TLAAFrame& f, ToolContext& ctx) : f_(f) {
    auto* lay = new QVBoxLayout(this);

    auto* view = new QGroupBox("View", this);
    auto* vl = new QHBoxLayout(view);
    vl->addWidget(new QLabel("Sticks", view));
    vl->addWidget(new ColourBox(view, "LinesColorBox", f.LinesColorBox, ctx.ui, [&f] { f.Recompute(); }));
    vl->addWidget(new QLabel("Points", view));
    vl->addWidget(new ColourBox(view, "PointsColorBox", f.PointsColorBox, ctx.ui, [&f] { f.Recompute(); }));
    auto* sticks = new QCheckBox("Show Sticks", view);
    sticks->setObjectName("SticksCheckBox");
    sticks->setChecked(f.SticksCheckBox);
    // The state is set before the connection is made, so the initial setChecked does not call
    // setSticks.
    connect(sticks, &QCheckBox::toggled, this, [&f](bool on) { RunGuarded([&] { f.setSticks(on); }); });
    vl->addWidget(sticks);
    lay->addWidget(view);

    auto* measure = new QGroupBox("Measure", this);
    auto* grid = new QGridLayout(measure);
    auto* group = new SpeedGroup(this);
    using M = TLAAFrame::Measure;
    // One row of the grid: the measuring button, the kind it stands for, its reset button and
    // handler, and the boxes for value and unit. A new measurement needs a row here and matching
    // entries in both arrays of sync().
    struct Line {
      const char* button;
      const char* text;
      M kind;
      const char* reset;
      void (TLAAFrame::*resetClick)();
      const char* edit;
      const char* unit;
    };
    const Line lines[] = {
        {"LengthButton", "Measure Length", M::Length, "LengthResetButton", &TLAAFrame::LengthResetButtonClick, "DistanceEdit", "LAADistanceLabel"},
        {"AreaButton", "Measure Area", M::Area, "AreaResetButton", &TLAAFrame::AreaResetButtonClick, "AreaEdit", "LAAAreaLabel"},
        {"Angle1Button", "Measure Angle (3 Points)", M::Angle3, "Angle1ResetButton", &TLAAFrame::Angle1ResetButtonClick, "Angle1Edit", "Angle1Label"},
        {"Angle2Button", "Measure Angle (4 Points)", M::Angle4, "Angle2ResetButton", &TLAAFrame::Angle2ResetButtonClick, "Angle2Edit", "Angle2Label"},
    };
    int r = 0;
    for (const Line& l : lines) {
      auto* b = new QToolButton(measure);
      b->setObjectName(l.button);
      b->setText(l.text);
      b->setToolTip(l.text);
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      b->setMinimumWidth(170);
      // Copied out of the row because the lambda runs long after the local table is gone;
      // capturing l by reference would dangle. The reset handler below is copied for the same
      // reason.
      const M kind = l.kind;
      group->add(b, [&f, kind](bool on) { RunGuarded([&] { f.LengthButtonClick(kind, on); }); });
      // The widgets are filed under their kind so that sync() can find them again without knowing
      // the row order.
      buttons_[kind] = b;
      auto* reset = new QToolButton(measure);
      reset->setObjectName(l.reset);
      reset->setText("X");
      reset->setToolTip("Reset");
      auto click = l.resetClick;
      // A member function pointer lets one lambda serve all four rows; it calls the row's own
      // reset method on the frame.
      connect(reset, &QToolButton::clicked, this, [&f, click] { RunGuarded([&] { (f.*click)(); }); });
      edits_[kind] = readOnly(measure, l.edit);
      units_[kind] = label(measure, l.unit);
      grid->addWidget(b, r, 0);
      grid->addWidget(reset, r, 1);
      grid->addWidget(edits_[kind], r, 2);
      grid->addWidget(units_[kind], r, 3);
      ++r;
    }
    // Both radio buttons have the same parent, so Qt keeps them exclusive. They are wired to
    // clicked, which setChecked does not emit, so marking degrees here does not call the frame.
    deg_ = new QRadioButton("degrees", measure);
    deg_->setObjectName("DegRadioButton");
    deg_->setChecked(true);
    auto* rad = new QRadioButton("radians", measure);
    rad->setObjectName("RadRadioButton");
    connect(deg_, &QRadioButton::clicked, this, [&f] { RunGuarded([&] { f.DegRadioButtonClick(); }); });
    connect(rad, &QRadioButton::clicked, this, [&f] { RunGuarded([&] { f.RadRadioButtonClick(); }); });
    auto* units = new QHBoxLayout;
    units->addWidget(deg_);
    units->addWidget(rad);
    units->addStretch();
    // After the loop r is 4, the first free row, and the layout spans all four columns.
    grid->addLayout(units, r, 0, 1, 4);
    lay->addWidget(measure);

    auto* save = new QGroupBox("Save Measurement to File", this);
    auto* sl = new QHBoxLayout(save);
    auto* saveBut = new QPushButton("Save", save);
    saveBut->setObjectName("SAveDataBut");
    saveBut->setToolTip("Save to File");
    connect(saveBut, &QPushButton::clicked, this, [&f] { RunGuarded([&] { f.SAveDataButClick(); }); });
    note_ = new QLineEdit(save);
    note_->setObjectName("CSVNoteEdit");
    note_->setToolTip("Enter Measurement Comment");
    // textEdited fires for the user's typing but not for setText, so the refresh in sync() does
    // not come back here as an edit.
    connect(note_, &QLineEdit::textEdited, this, [&f](const QString& t) { f.CSVNoteEdit = t.toStdString(); });
    AcceptTagDrops(note_);
    auto* pick = new QToolButton(save);
    pick->setObjectName("BitBtn1");
    pick->setText("...");
    pick->setToolTip("Pick Comment");
    // The ui pointer is copied into the lambda, so a later click does not depend on the ctx
    // reference still being valid.
    connect(pick, &QToolButton::clicked, this, [this, ui = ctx.ui] {
      RunGuarded([&] {
        TagPickerWindow* w = TagPickerWindow::Open(
            "laatags.vpf", 0,
            "Drap And Drop item from list to measurement comment Edit box. Use Edit Box to Add to the list", ui, this);
        w->picker().caption = "Measurement Notes";
        w->setWindowTitle("Measurement Notes");
      });
    });
    sl->addWidget(saveBut);
    sl->addWidget(note_, 1);
    sl->addWidget(pick);
    lay->addWidget(save);
    lay->addStretch();

    // The host drops this view before it frees the frame.
    f.controlsChanged = [this] { sync(); };
    // First fill from the frame. It has to follow the construction of all the widgets: looking up
    // a kind that is not yet in the maps would insert a null pointer, and sync() would then use
    // it.
    sync();
  }

 private:
  // Copies the frame's state into the widgets, in that direction alone. It runs once at the end of
  // construction and again whenever the frame calls controlsChanged.
  void sync() {
    using M = TLAAFrame::Measure;
    const std::pair<M, const std::string*> values[] = {
        {M::Length, &f_.DistanceEdit}, {M::Area, &f_.AreaEdit}, {M::Angle3, &f_.Angle1Edit}, {M::Angle4, &f_.Angle2Edit}};
    // Runs parallel to values and is read by the counter i, so both lists must keep the same
    // order. The second pass, for instance, pairs Area with LAAAreaLabel.
    const std::string* labels[] = {&f_.LAADistanceLabel, &f_.LAAAreaLabel, &f_.Angle1Label, &f_.Angle2Label};
    int i = 0;
    for (auto [kind, text] : values) {
      edits_[kind]->setText(Q(*text));
      units_[kind]->setText(Q(*labels[i++]));
      // Without the blocker, setChecked would emit toggled and showing the state could be taken
      // for a press by the user.
      const QSignalBlocker block(buttons_[kind]);
      // down holds a single value, so at most one of the buttons ends up pressed.
      buttons_[kind]->setChecked(f_.down == kind);
    }
    // setText moves the cursor to the end, so the box is rewritten only when the text differs.
    // Otherwise a refresh while the user edits in the middle of a note would make the cursor jump.
    if (note_->text() != Q(f_.CSVNoteEdit)) note_->setText(Q(f_.CSVNoteEdit));
  }
  TLAAFrame& f_;
  // The maps are keyed by int and indexed with Measure values, which relies on that enum
  // converting implicitly; a scoped enum would need casts.
  std::map<int, QToolButton*> buttons_;
  std::map<int, QLineEdit*> edits_;
  std::map<int, QLabel*> units_;
  QRadioButton* deg_ = nullptr;
  QLineEdit* note_ = nullptr;
};


// ---- Tool 11 -----------------------------------------------------------------

class TCalibrateFrameView : public QWidget {
 public:
  // Besides controlsChanged, this view gives the frame focusDistance, a second callback that
  // captures this. Both are usable only while the view exists.
  explicit TCalibrateFrameView(TCalibrateFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);

    auto* cal = new QGroupBox("Calibration", this);
    auto* cg = new QGridLayout(cal);
    sel_ = new QToolButton(cal);
    sel_->setObjectName("selPoints");
    sel_->setText("Select points");
    sel_->setCheckable(true);
    // clicked carries the state after the press, so the frame hears true when point selection is
    // switched on and false when it is switched off.
    connect(sel_, &QToolButton::clicked, this, [&f](bool on) { RunGuarded([&] { f.selPointsClick(on); }); });
    pos1_ = readOnly(cal, "pos1Box");
    pos2_ = readOnly(cal, "pos2Box");
    // QLineEdit has no signal for the mouse entering or leaving, so the events are caught in
    // eventFilter(). Both pointers are assigned before the first filter is installed because the
    // filter compares against both.
    pos1_->installEventFilter(this);
    pos2_->installEventFilter(this);
    pos1_->setMaximumWidth(170);
    pos2_->setMaximumWidth(170);
    status_ = label(cal, "pointStatus");
    status_->setStyleSheet("color: red; font-weight: bold");
    unit_ = new QComboBox(cal);
    unit_->setObjectName("calunitSelect");
    // Items are added in unit order, so the combo index is the unit index that CalibUnitOf takes
    // and that calunitSelect holds.
    for (int i = 0; i < kCalibUnitCount; ++i) unit_->addItem(CalibUnitOf(i).listText);
    // Connected after the list is filled: adding the first item moves the current index from -1 to
    // 0, which would otherwise reach the frame as a change of unit.
    connect(unit_, &QComboBox::currentIndexChanged, this, [&f](int i) { RunGuarded([&] { f.calunitSelectChange(i); }); });
    realDistLabel_ = label(cal, "realDistLabel");
    dist_ = new QLineEdit(cal);
    dist_->setObjectName("realDist");
    dist_->setMaximumWidth(90);
    // The text is stored as typed, with no number check here, so a half-typed value such as "1."
    // also lands in realDist.
    connect(dist_, &QLineEdit::textEdited, this, [&f](const QString& t) { f.realDist = t.toStdString(); });
    // Lets the frame send the user to the distance box. The old text is selected, so typing
    // replaces it at once.
    f.focusDistance = [this] {
      dist_->setFocus();
      dist_->selectAll();
    };
    auto* calc = new QPushButton("Calculate", cal);
    calc->setObjectName("workoutcal");
    connect(calc, &QPushButton::clicked, this, [&f] { RunGuarded([&] { f.workoutcalClick(); }); });
    perUnit_ = label(cal, "distperunitlabel");
    scale_ = readOnly(cal, "unitsperpixelstatic");
    cg->addWidget(sel_, 0, 0);
    cg->addWidget(pos1_, 0, 1);
    cg->addWidget(pos2_, 1, 1);
    cg->addWidget(status_, 2, 0, 1, 2);
    cg->addWidget(unit_, 3, 0);
    cg->addWidget(realDistLabel_, 4, 0, 1, 2);
    cg->addWidget(dist_, 5, 0);
    cg->addWidget(calc, 5, 1);
    cg->addWidget(perUnit_, 6, 0);
    cg->addWidget(scale_, 6, 1);
    lay->addWidget(cal);

    auto* gridBox = new QGroupBox("Grid Controls", this);
    auto* gg = new QGridLayout(gridBox);
    auto* pos = new QToolButton(gridBox);
    pos->setObjectName("GridPosSpeed");
    pos->setText("Origin");
    pos->setToolTip("Set Start Position");
    pos->setCheckable(true);
    connect(pos, &QToolButton::clicked, this, [&f](bool on) { RunGuarded([&] { f.GridPosSpeedClick(on); }); });
    gridPos_ = pos;
    gridSizeLabel_ = label(gridBox, "gridSizeLabel");
    size_ = new QDoubleSpinBox(gridBox);
    size_->setObjectName("spinsize");
    size_->setDecimals(1);
    // setValue clamps to this range and rounds to one decimal: a frame value of 150 shows as
    // 100.0, and 12.34 shows as 12.3.
    size_->setRange(0, 100);
    size_->setSingleStep(1);
    // valueChanged fires for setValue as well as for the user. The syncing_ test drops the changes
    // made by sync(), so a clamped or rounded value is not written back to the frame.
    connect(size_, &QDoubleSpinBox::valueChanged, this, [this, &f](double v) {
      if (!syncing_) RunGuarded([&] { f.spinsizeChange(v); });
    });
    // Used for the two rotation buttons. With auto-repeat on, Qt emits clicked for every repeat,
    // so one connection covers both a single click and holding the button down.
    auto repeatButton = [&](const char* name, const QString& text, void (TCalibrateFrame::*step)()) {
      auto* b = new QToolButton(gridBox);
      b->setObjectName(name);
      b->setText(text);
      // Held down, the step repeats every 100 ms.
      b->setAutoRepeat(true);
      b->setAutoRepeatDelay(100);
      b->setAutoRepeatInterval(100);
      // step is copied because the helper's parameter is gone by the time the button is clicked,
      // while f still refers to the frame itself.
      connect(b, &QToolButton::clicked, this, [&f, step] { RunGuarded([&] { (f.*step)(); }); });
      return b;
    };
    rotate_ = readOnly(gridBox, "RotateDisplay");
    rotate_->setMaximumWidth(50);
    gg->addWidget(pos, 0, 0);
    gg->addWidget(gridSizeLabel_, 0, 1);
    gg->addWidget(size_, 0, 2);
    gg->addWidget(new QLabel("Rotation", gridBox), 1, 0);
    gg->addWidget(repeatButton("rotAntiClockBtn", "\u21BA", &TCalibrateFrame::rotAntiClockStep), 1, 1);
    gg->addWidget(rotate_, 1, 2);
    gg->addWidget(repeatButton("rotClockBtn", "\u21BB", &TCalibrateFrame::rotClockStep), 1, 3);
    auto* group = new SpeedGroup(this);
    using G = TCalibrateFrame::GridKind;
    // Makes the two grid buttons and puts both in one SpeedGroup. The on flag is passed along with
    // the kind, so the frame can tell switching a grid on from switching it off.
    auto gridButton = [&](const char* name, const QString& text, G kind) {
      auto* b = new QToolButton(gridBox);
      b->setObjectName(name);
      b->setText(text);
      b->setToolTip(text);
      group->add(b, [&f, kind](bool on) { RunGuarded([&] { f.gridButton(kind, on); }); });
      return b;
    };
    square_ = gridButton("GRidSpeed", "Square Grid", G::Square);
    polar_ = gridButton("PolarSpeed", "Polar Grid", G::Polar);
    gg->addWidget(square_, 2, 0, 1, 2);
    gg->addWidget(polar_, 2, 2, 1, 2);
    lay->addWidget(gridBox);

    auto* ruler = new QGroupBox("Ruler", this);
    auto* rl = new QHBoxLayout(ruler);
    ruler_ = new QToolButton(ruler);
    ruler_->setObjectName("measureRuler");
    ruler_->setText("Ruler");
    ruler_->setCheckable(true);
    connect(ruler_, &QToolButton::clicked, this, [&f](bool on) { RunGuarded([&] { f.measureRulerClick(on); }); });
    rulerLabel_ = label(ruler, "rulerLabel");
    measure_ = readOnly(ruler, "measureDist");
    rl->addWidget(ruler_);
    rl->addWidget(rulerLabel_);
    rl->addWidget(measure_);
    lay->addWidget(ruler);
    lay->addStretch();

    // The host drops this view before it frees the frame.
    f.controlsChanged = [this] { sync(); };
    // Must stay after the last widget is made: most of the pointer members have no initial value,
    // and sync() uses them without a check.
    sync();
  }

 private:
  // Refreshes every control from the frame. Two guards keep this from looking like user input:
  // syncing_ for the spin box, signal blockers for the combo box and the toggle buttons.
  void sync() {
    syncing_ = true;
    // The blockers last until the function returns. The line edits need none, since their handlers
    // listen to textEdited, which setText does not emit.
    const QSignalBlocker b1(unit_), b2(sel_), b3(gridPos_), b4(ruler_), b5(square_), b6(polar_);
    sel_->setChecked(f_.selPoints);
    pos1_->setText(Q(f_.pos1Box));
    pos2_->setText(Q(f_.pos2Box));
    status_->setText(Q(f_.pointStatus));
    status_->setVisible(f_.pointStatusVisible);
    unit_->setCurrentIndex(f_.calunitSelect);
    // Rewritten only on a difference, so the cursor and selection survive a refresh that comes
    // while the user is typing a distance.
    if (dist_->text() != Q(f_.realDist)) dist_->setText(Q(f_.realDist));
    realDistLabel_->setText(Q(f_.realDistLabel));
    perUnit_->setText(Q(f_.distperunitlabel));
    scale_->setText(Q(f_.unitsperpixelstatic));
    gridPos_->setChecked(f_.GridPosSpeed);
    gridSizeLabel_->setText(Q(f_.gridSizeLabel));
    size_->setValue(f_.spinsize);
    rotate_->setText(QString::number(f_.RotateDisplay));
    square_->setChecked(f_.grid == TCalibrateFrame::Square);
    polar_->setChecked(f_.grid == TCalibrateFrame::Polar);
    ruler_->setChecked(f_.measureRuler);
    rulerLabel_->setText(Q(f_.rulerLabel));
    measure_->setText(Q(f_.measureDist));
    syncing_ = false;
  }
  // Tells the frame which position box the mouse is over. Leaving the second box, for example,
  // calls pointBoxHover(2, false). The event is then passed on rather than consumed, so the box
  // still does its own hover handling.
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((o == pos1_ || o == pos2_) && (e->type() == QEvent::Enter || e->type() == QEvent::Leave)) {
      const int point = o == pos1_ ? 1 : 2;
      const bool inside = e->type() == QEvent::Enter;
      RunGuarded([&] { f_.pointBoxHover(point, inside); });
    }
    return QWidget::eventFilter(o, e);
  }
  TCalibrateFrame& f_;
  // True while sync() runs; the spin box handler reads it.
  bool syncing_ = false;
  QToolButton *sel_, *gridPos_, *square_, *polar_, *ruler_;
  QLineEdit *pos1_, *pos2_, *dist_, *scale_, *rotate_, *measure_;
  QLabel *status_, *realDistLabel_, *perUnit_, *gridSizeLabel_, *rulerLabel_;
  QComboBox* unit_;
  QDoubleSpinBox* size_;
};


// ---- Tool 1 ------------------------------------------------------------------

class TCamInfoFrameView : public QWidget {
 public:
  // Unlike the other views, most of the rows here come from a table in the frame, TextFields().
  // One index ties together the field, its label, its entry in texts and its edit box.
  TCamInfoFrameView(TCamInfoFrame& f, shell::UiServices* ui) : f_(f), ui_(ui) {
    // Indexed by field position, so the order must follow TextFields(). There are 17 labels, and a
    // longer field table would read past the end of the array.
    static const char* const labels[] = {"Imager Make", "Imager Model", "Description", "Origin", "Lens Focal Length",
                                         "Shutter", "Apperture", "Time Vector File", "Reference System", "Location X",
                                         "Location Y", "Location Z", "Theta X", "Theta Y", "Theta Z", "Comments",
                                         "MII Filename"};
    auto* lay = new QVBoxLayout(this);
    auto* timing = new QGroupBox("Timing", this);
    auto* tl = new QHBoxLayout(timing);
    fps_ = new QComboBox(timing);
    fps_->setObjectName("fpscombo");
    fps_->setEditable(true);
    fps_->setToolTip("Camera Frame Rate");
    fps_->addItems({"250", "500", "1000", "2000", "3000", "4000", "10000"});
    // A typed rate counts when the box is left or Enter pressed; a list pick at once.
    connect(fps_, &QComboBox::activated, this, [this, &f](int) {
      // The index in the signal is ignored and the text is read instead, because the box is
      // editable and its rate need not be one of the listed ones.
      RunGuarded([&] { f.fpscomboChange(fps_->currentText().toStdString()); });
    });
    tzero_ = readOnly(timing, "TzeroEdit");
    auto* tzBut = new QPushButton("T0", timing);
    tzBut->setObjectName("tzeroinbut");
    tzBut->setToolTip("Set TZero");
    connect(tzBut, &QPushButton::clicked, this, [&f] { RunGuarded([&] { f.tzeroinbutClick(); }); });
    tl->addWidget(new QLabel("Frame Rate", timing));
    tl->addWidget(fps_);
    tl->addWidget(new QLabel("T-zero", timing));
    tl->addWidget(tzero_);
    tl->addWidget(tzBut);
    lay->addWidget(timing);

    auto* info = new QGroupBox("Camera Information", this);
    auto* grid = new QGridLayout(info);
    const auto& fields = TCamInfoFrame::TextFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto* e = new QLineEdit(info);
      e->setObjectName(fields[i].control);
      // Each keystroke goes straight into texts. The index is captured by value, and it is checked
      // because texts is a separate container whose size need not match the field table.
      connect(e, &QLineEdit::textEdited, this, [&f, i](const QString& t) {
        if (i < f.texts.size()) f.texts[i] = t.toStdString();
      });
      // Fires on Enter or when the box loses focus. All the fields share this one handler, which
      // is not told which of them was left.
      connect(e, &QLineEdit::editingFinished, this, [&f] { RunGuarded([&] { f.ImagerMakeEditExit(); }); });
      edits_.push_back(e);
      AcceptTagDrops(e);
      grid->addWidget(new QLabel(labels[i], info), static_cast<int>(i), 0);
      grid->addWidget(e, static_cast<int>(i), 1);
      // The "..." buttons open the picker on the field's category (the
      // location and angles share one).
      const int category = i < 7 ? static_cast<int>(i) + 1 : i == 8 ? 8 : i == 9 ? 9 : 0;
      // Fields 0 to 6 get categories 1 to 7, and fields 8 and 9 keep their own number; 0 means no
      // button. So Shutter, at index 5, gets MiiDescBut6, Time Vector File at 7 gets none, and the
      // button beside Location X serves the rows through Theta Z.
      if (category > 0) {
        auto* more = new QToolButton(info);
        more->setObjectName(QString("MiiDescBut%1").arg(category));
        more->setText("...");
        more->setToolTip("Pick a stored text");
        connect(more, &QToolButton::clicked, this, [this, category] {
          RunGuarded([&] {
            TagPickerWindow::Open("miitags.vpf", category,
                                  "Drap And Drop item from list to desired  Camera Info Field. Use Edit Box to Add to "
                                  "the list",
                                  ui_, this);
          });
        });
        grid->addWidget(more, static_cast<int>(i), 2);
      }
    }
    lay->addWidget(info);
    lay->addStretch();
    // The host drops this view before it frees the frame.
    f.controlsChanged = [this] { sync(); };
    // Runs after the loop, since it walks edits_ and sets the frame rate and T-zero boxes.
    sync();
  }

 private:
  // The loop stops at the shorter of the two lists, so a texts that is empty or short leaves the
  // remaining boxes untouched.
  void sync() {
    for (std::size_t i = 0; i < edits_.size() && i < f_.texts.size(); ++i)
      if (edits_[i]->text() != Q(f_.texts[i])) edits_[i]->setText(Q(f_.texts[i]));
    const QSignalBlocker block(fps_);
    // setEditText shows the frame's rate even if it is not in the list, and it adds no item.
    fps_->setEditText(Q(f_.fpscombo));
    tzero_->setText(Q(f_.TzeroEdit));
  }
  TCamInfoFrame& f_;
  // Kept for the picker buttons, which need it at click time.
  shell::UiServices* ui_;
  QComboBox* fps_;
  QLineEdit* tzero_;
  std::vector<QLineEdit*> edits_;
};


// ---- Tool 22 -----------------------------------------------------------------

// The red grid draws every cell itself: values in red, lime and aqua on black,
// the centre cell grey.
class PeekGrid : public QTableWidget {
 public:
  // The table serves as a fixed canvas: no headers, editing, selection or scroll bars. Cells are
  // 25 by 35 pixels, and the widget is 252 by 352 with 2 pixels added for the frame. paintEvent()
  // repeats these numbers, so change them together.
  PeekGrid(TColorPeekFrame& f, QWidget* parent) : QTableWidget(10, 10, parent), f_(f) {
    setObjectName("RChannel");
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(25);
    verticalHeader()->setDefaultSectionSize(35);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedSize(10 * 25 + 2, 10 * 35 + 2);
    setShowGrid(true);
  }

 protected:
  // Does not call the base class, so table items and Qt's own grid lines would not appear. Each
  // repaint asks the frame for the text of all 100 cells, so nothing is cached here.
  void paintEvent(QPaintEvent*) override {
    // A table is a scroll area, so the painting has to go to its viewport and not to the widget
    // itself.
    QPainter p(viewport());
    QFont font = p.font();
    font.setPointSize(7);
    p.setFont(font);
    const QColor colours[3] = {Qt::red, QColor(0, 255, 0), QColor(0, 255, 255)};
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 10; ++c) {
        const QRect cell(c * 25, r * 35, 25, 35);
        // Indices start at 0, so the grey cell is the sixth in its row and column, with its top
        // left corner at (125, 175).
        p.fillRect(cell, (r == 5 && c == 5) ? Qt::gray : Qt::black);
        p.setPen(QColor(60, 60, 60));
        // drawRect with a one-pixel pen reaches one pixel past the rectangle on the right and
        // bottom, hence the shrinking; the border stays inside its own cell.
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        const std::vector<std::string> lines = f_.CellLines(c, r);
        // The clip keeps long text from running into the neighbouring cells, and restore() lifts
        // it before the next cell is filled.
        p.save();
        p.setClipRect(cell);
        const int lh = p.fontMetrics().height();
        for (std::size_t i = 0; i < lines.size(); ++i) {
          QColor colour = Qt::white;
          // Row 0 and column 0 keep the white text.
          if (r > 0 && c > 0) {
            // In RGB mode the line number picks the colour. Otherwise the numeric value of down
            // does: 2 gives red, 3 lime and 4 aqua. This depends on the order of the Show enum;
            // the clamp keeps the index inside the array, so a fourth RGB line would also be aqua.
            const int which = f_.down == TColorPeekFrame::RGB ? static_cast<int>(i) : static_cast<int>(f_.down) - 2;
            colour = colours[std::clamp(which, 0, 2)];
          }
          p.setPen(colour);
          // drawText takes the baseline, so the descent is subtracted from the bottom of each
          // line. With a line height of 11 and a descent of 2, the baselines fall 10 and 21 pixels
          // below the top of the cell.
          p.drawText(cell.left() + 2, cell.top() + 1 + lh * static_cast<int>(i + 1) - p.fontMetrics().descent(), Q(lines[i]));
        }
        p.restore();
      }
  }

 private:
  TColorPeekFrame& f_;
};

// Puts the channel buttons above a PeekGrid. The two parts do not talk to each other: a button
// changes the frame, and both are brought up to date from the frame by sync().
class TColorPeekFrameView : public QWidget {
 public:
  explicit TColorPeekFrameView(TColorPeekFrame& f) : f_(f) {
    auto* lay = new QVBoxLayout(this);
    auto* box = new QGroupBox("Decode Pixel Values ", this);
    auto* bl = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    auto* group = new SpeedGroup(this);
    using S = TColorPeekFrame::Show;
    const std::pair<const char*, S> buttons[] = {
        {"PixRGBBut", S::RGB}, {"PixRbut", S::Red}, {"PixGBut", S::Green}, {"PixBBut", S::Blue}};
    // Captions in the same order as buttons, matched by the counter i.
    const char* texts[] = {"RGB", "R", "G", "B"};
    int i = 0;
    for (const auto& entry : buttons) {
      // Plain variables: clang 14 cannot capture a structured binding in a
      // lambda.
      const char* name = entry.first;
      const S kind = entry.second;
      auto* b = new QToolButton(box);
      b->setObjectName(name);
      b->setText(texts[i++]);
      group->add(b, [&f, kind](bool on) { RunGuarded([&] { f.PixRGBButClick(kind, on); }); });
      // The kind is stored beside its button so that sync() can compare it with the frame's down.
      buttons_.push_back({b, kind});
      row->addWidget(b);
    }
    row->addStretch();
    bl->addLayout(row);
    grid_ = new PeekGrid(f, box);
    bl->addWidget(grid_);
    lay->addWidget(box);
    lay->addStretch();
    // The host drops this view before it frees the frame.
    f.controlsChanged = [this] { sync(); };
  }

 private:
  void sync() {
    for (auto& [b, kind] : buttons_) {
      const QSignalBlocker block(b);
      b->setChecked(f_.down == kind);
    }
    // The update goes to the viewport, where the grid paints. It only schedules a repaint, so
    // several changes in quick succession can be merged into one.
    grid_->viewport()->update();
  }
  TColorPeekFrame& f_;
  std::vector<std::pair<QToolButton*, TColorPeekFrame::Show>> buttons_;
  PeekGrid* grid_;
};

}  // namespace

// Stores one factory per tool number. Assigning to an entry replaces a factory already registered
// under that number.
void RegisterMeasureViews(ViewRegistry& v) {
  v[22] = [](ToolFrame& f, ToolContext&, QWidget* parent) -> QWidget* {
    // The cast to a reference throws std::bad_cast when the frame is of another type, so a tool
    // number paired with the wrong frame fails here instead of yielding a broken view.
    auto* view = new TColorPeekFrameView(dynamic_cast<TColorPeekFrame&>(f));
    // The view constructors take no parent, so it is set here; from then on the parent deletes the
    // view. With a null parent that duty stays with the caller.
    view->setParent(parent);
    view->setObjectName("TColorPeekFrameView");
    return view;
  };
  v[1] = [](ToolFrame& f, ToolContext& ctx, QWidget* parent) -> QWidget* {
    // This view needs just the ui pointer from the context, for its text pickers.
    auto* view = new TCamInfoFrameView(dynamic_cast<TCamInfoFrame&>(f), ctx.ui);
    view->setParent(parent);
    view->setObjectName("TCamInfoFrameView");
    return view;
  };
  v[11] = [](ToolFrame& f, ToolContext&, QWidget* parent) -> QWidget* {
    auto* view = new TCalibrateFrameView(dynamic_cast<TCalibrateFrame&>(f));
    view->setParent(parent);
    view->setObjectName("TCalibrateFrameView");
    return view;
  };
  v[13] = [](ToolFrame& f, ToolContext& ctx, QWidget* parent) -> QWidget* {
    // The whole context is passed, but the constructor reads only its ui pointer, for the colour
    // boxes and the note picker.
    auto* view = new TLAAFrameView(dynamic_cast<TLAAFrame&>(f), ctx);
    view->setParent(parent);
    view->setObjectName("TLAAFrameView");
    return view;
  };
}

}  // namespace zen::imagetools
