// The Custom LUT, Gamma, Filter, Defect Filter and Input Black Level
// dialogs in Qt, each over its logic class.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "ui/DialogParts.h"
#include "ui/Dialogs.h"

namespace qxfc_ui {

using namespace parts;

namespace {

// The right and bottom edges are exclusive here, whereas QRect::right() is one less than left plus
// width. A rectangle at 10, 20 of size 100 x 50 gives 10, 20, 110, 70, while right() would say
// 109.
qxfc_dialogs::DlgRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are tested.
bool IsEnterOrEscape(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}

// OK and Cancel in the top right corner; with enterIsOk OK is the default
// button, otherwise no button reacts to Enter.
std::pair<QPushButton*, QPushButton*> Buttons(QDialog* dlg, const QFont& font, int x, bool enterIsOk,
                                              const QString& cancelText = QStringLiteral("Cancel")) {
  auto* ok = Place(new QPushButton(QStringLiteral("OK"), dlg), font, x, 7, 50, 14, 1);
  auto* cancel = Place(new QPushButton(cancelText, dlg), font, x, 24, 50, 14, 2);
  // Cancel is kept from being auto-default in either case; otherwise Enter would press it whenever
  // it had the focus.
  ok->setAutoDefault(enterIsOk);
  ok->setDefault(enterIsOk);
  cancel->setAutoDefault(false);
  // accept and reject are virtual, so a click runs the dialog's own override although the
  // connection names QDialog.
  QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  return {ok, cancel};
}

}  // namespace

// ------------------------------------------------------------ deferred preview timer

QtPreviewTimer::QtPreviewTimer(QObject* owner) : timer_(new QTimer(owner)) { timer_->setSingleShot(true); }

// Starting a running QTimer begins its wait anew, so a burst of requests ends in one timeout
// carrying the last id. With 300 ms, requests at 0 and 100 ms fire once, at about 400 ms.
void QtPreviewTimer::Restart(int id, int milliseconds) {
  id_ = id;
  timer_->start(milliseconds);
}

// Clears the id along with the timer. A timeout by itself leaves the id in place, so Active() and
// not PendingId() tells whether something is still waiting.
void QtPreviewTimer::Stop() {
  timer_->stop();
  id_ = 0;
}

bool QtPreviewTimer::Active() const { return timer_->isActive(); }

// ------------------------------------------------------------ Custom LUT parameters

CCustomLutDlg2::CCustomLutDlg2(const qxfc_dialogs::CustomLutInput& in, qxfc_dialogs::DialogPreview& preview,
                               QWidget* parent)
    : GuardedDialog(parent),
      timer_(this),
      logic_(in.upper, in.lower, in.gamma, in.depth, preview, timer_) {
  // The logic is constructed with a reference to timer_, so timer_ has to stay declared before
  // logic_ in the class: members are initialised in declaration order.
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Custom LUT parameters"));
  setObjectName(QStringLiteral("CCustomLutDlg2"));
  setFixedSize(DluRect(font, 0, 0, 226, 154).size());

  // The graph's plot area and, below it, the grey-level strip; both stay
  // hidden, the dialog paints the graph itself.
  auto* plot = Place(new QFrame(this), font, 4, 4, 160, 128, 1000);
  plot->hide();
  // The hidden frame serves as a ruler, turning dialog units into the pixel rectangle that the
  // strip and the logic use. For a plot 400 pixels wide the strip starts 32 in and is 356 wide,
  // which leaves 12 free on the right.
  const QRect p = plot->geometry();
  auto* bar = new QFrame(this);
  bar->setObjectName("id1001");
  // The strip spans the plot's inner width, under the axis labels.
  bar->setGeometry(p.left() + 32, p.bottom() + 4, p.width() - 44, DluRect(font, 0, 0, 0, 8).height());
  bar->hide();

  // OK is not the default button here, because Enter is used to commit a field.
  Buttons(this, font, 170, false);
  Label(this, QStringLiteral("Upper"), font, 170, 46, 50, 9);
  upper_ = Place(new CCommitEdit(true, 4, this), font, 170, 56, 36, 12, 1002);
  auto* upperSpin = Place(new CSpinButton(this), font, 207, 56, 10, 12, 1003);
  Label(this, QStringLiteral("Gamma"), font, 170, 72, 50, 9);
  gamma_ = Place(new CCommitEdit(false, 4, this), font, 170, 82, 36, 12, 1004);
  auto* gammaSpin = Place(new CSpinButton(this), font, 207, 82, 10, 12, 1005);
  Label(this, QStringLiteral("Brightness"), font, 170, 97, 52, 9);
  auto* shiftSpin = Place(new CSpinButton(this), font, 207, 107, 10, 12, 1007);
  inverted_ = Place(new QCheckBox(QStringLiteral("Inv."), this), font, 170, 109, 34, 10, 1008);
  Label(this, QStringLiteral("Lower"), font, 170, 124, 50, 9);
  lower_ = Place(new CCommitEdit(true, 4, this), font, 170, 134, 36, 12, 1009);
  auto* lowerSpin = Place(new CSpinButton(this), font, 207, 134, 10, 12, 1010);

  // Both callbacks are in place before InitDialog, so a failed preview or a repaint request during
  // it already reaches the dialog.
  logic_.onFailure = [this](const char*) { FailedPreview(this); };
  logic_.onRepaint = [this] { update(); };
  {
    WaitCursor wait;
    // The block ends the wait cursor as soon as the logic is ready. The logic receives both
    // rectangles in dialog pixels, the same coordinates the mouse handlers pass on.
    logic_.InitDialog(FromQRect(p), FromQRect(bar->geometry()));
  }
  SyncFields();

  // Wires one field in two ways: a commit stores the text and lets the logic treat the field as
  // left, while typing only stores it. Typing doesn't go through Run, so SyncFields can't rewrite
  // a field in the middle of an entry.
  auto field = [this](CCommitEdit* e, Control c) {
    e->onCommit = [this, e, c] {
      Run([&] {
        logic_.SetText(c, e->text().toStdString());
        logic_.OnLeave(c);
      });
    };
    connect(e, &QLineEdit::textEdited, this, [this, c](const QString& t) { logic_.SetText(c, t.toStdString()); });
  };
  field(upper_, Control::kUpper);
  field(lower_, Control::kLower);
  field(gamma_, Control::kGamma);
  // Each spin reports under a control id of its own, distinct from that of the field beside it,
  // and passes on the signed step.
  auto spin = [this](CSpinButton* s, Control c) {
    connect(s, &CSpinButton::stepped, this, [this, c](int delta) { Run([&] { logic_.OnSpin(c, delta); }); });
  };
  spin(upperSpin, Control::kUpperSpin);
  spin(lowerSpin, Control::kLowerSpin);
  spin(gammaSpin, Control::kGammaSpin);
  spin(shiftSpin, Control::kShiftSpin);
  // clicked comes only from the user, unlike toggled, so the setChecked in SyncFields doesn't
  // return here as a new change.
  connect(inverted_, &QCheckBox::clicked, this, [this](bool on) { Run([&] { logic_.OnInverted(on); }); });
  // The deferred work runs under Run like any user action: an exception is kept for the host, and
  // the fields follow what the timer changed. The id is read when the timer fires, so it is the
  // latest one.
  connect(timer_.Timer(), &QTimer::timeout, this, [this] { Run([&] { logic_.OnTimer(timer_.PendingId()); }); });
}

// Common path for user actions that change the curve. If f throws, SyncFields is skipped and Guard
// closes the dialog; once a failure is recorded, later calls don't run f at all.
void CCustomLutDlg2::Run(const std::function<void()>& f) {
  Guard([&] {
    WaitCursor wait;
    f();
    SyncFields();
  });
}

// Equal texts are left alone to keep the cursor and selection. The closing update() is needed
// because the graph belongs to the dialog's own surface and isn't repainted by changing a child.
void CCustomLutDlg2::SyncFields() {
  auto put = [](QLineEdit* e, const std::string& t) {
    const QString q = QString::fromStdString(t);
    if (e->text() != q) e->setText(q);
  };
  put(upper_, logic_.Text(Control::kUpper));
  put(lower_, logic_.Text(Control::kLower));
  put(gamma_, logic_.Text(Control::kGamma));
  if (inverted_->isChecked() != logic_.Inverted()) inverted_->setChecked(logic_.Inverted());
  update();
}

void CCustomLutDlg2::keyPressEvent(QKeyEvent* e) {
  // Enter commits a field (the field does that); neither Enter nor Escape
  // confirms or cancels the dialog.
  if (IsEnterOrEscape(e)) {
    e->accept();
    return;
  }
  GuardedDialog::keyPressEvent(e);
}

// Draws only from the state the logic has prepared, so a change becomes visible when something
// calls update().
void CCustomLutDlg2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintGraph(p, logic_.display);
}

void CCustomLutDlg2::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // The logic numbers the buttons 1 for left and 2 for right; others give 0 and are ignored.
  const int button = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::RightButton ? 2 : 0;
  if (button == 0) return;
  Run([&] {
    // A drag takes over what the fields hold first.
    logic_.SetText(Control::kUpper, upper_->text().toStdString());
    logic_.SetText(Control::kLower, lower_->text().toStdString());
    logic_.SetText(Control::kGamma, gamma_->text().toStdString());
    logic_.OnButtonDown(button, at.x(), at.y());
  });
}

void CCustomLutDlg2::mouseMoveEvent(QMouseEvent* e) {
  // Without a drag the move is dropped before Run, which would otherwise set the wait cursor and
  // repaint the graph for nothing.
  if (logic_.DragMode() == 0) return;
  const QPoint at = e->position().toPoint();
  Run([&] {
    // A move event has no single button of its own, so the held buttons are passed as two flags,
    // unlike in press and release.
    logic_.OnMouseMove(at.x(), at.y(), e->buttons() & Qt::LeftButton, e->buttons() & Qt::RightButton);
  });
}

void CCustomLutDlg2::mouseReleaseEvent(QMouseEvent* e) {
  // In a release event button() is the one that was let go, so with both held the logic learns
  // which of them ended.
  const int button = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::RightButton ? 2 : 0;
  if (button != 0) Run([&] { logic_.OnButtonUp(button); });
}

void CCustomLutDlg2::accept() {
  Guard([&] {
    logic_.SetText(Control::kUpper, upper_->text().toStdString());
    logic_.SetText(Control::kLower, lower_->text().toStdString());
    logic_.SetText(Control::kGamma, gamma_->text().toStdString());
    // Any result other than 1 refuses the OK. The message is shown, the field at fault gets the
    // focus with its text selected for retyping, and the return leaves the dialog open.
    const auto check = logic_.OnOk();
    if (check.result != 1) {
      QLineEdit* e = check.field == Control::kUpper ? upper_ : check.field == Control::kLower ? lower_ : gamma_;
      QMessageBox::warning(this, QString(), QString::fromUtf8(check.message), QMessageBox::Ok);
      e->setFocus();
      e->selectAll();
      return;
    }
    // Stopped before closing, so that no deferred preview fires after the values have been
    // accepted.
    timer_.Stop();
    QDialog::accept();
  });
}

void CCustomLutDlg2::reject() {
  // The logic handles the cancel while the dialog and its widgets still exist; closing comes after
  // it.
  Guard([&] {
    WaitCursor wait;
    logic_.OnCancel();
    QDialog::reject();
  });
}

// ------------------------------------------------------------ Gamma

CCustomGammaDlg::CCustomGammaDlg(QWidget* parent) : GuardedDialog(parent) {
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Gamma"));
  setObjectName(QStringLiteral("CCustomGammaDlg"));
  setFixedSize(DluRect(font, 0, 0, 183, 189).size());
  Buttons(this, font, 126, true);
  auto* graph = Place(new CGraphWnd(this), font, 7, 7, 112, 112, 215);
  auto* slider = Place(new CCustomSlider(logic_.slider, this), font, 7, 125, 112, 22, 209);
  slider->SetThumbIcon(0, 208);
  coefficient_ = Place(new QLineEdit(this), font, 7, 155, 40, 12, 210);
  // Its own tone curve was never given parameters: every figure is 0 and
  // there is no table, so the plot stays empty.
  logic_.InitDialog(qxfc_dialogs::GammaCurveParams{});
  graph->SetRange(logic_.PlotMin(), logic_.PlotMaxX(), logic_.PlotMaxY(), logic_.PlotTable());
  coefficient_->setText(QString::fromStdString(logic_.CoefficientText()));
}

void CCustomGammaDlg::accept() {
  // A null result means the coefficient was accepted. Otherwise the text returned is shown and the
  // dialog stays open with the entry selected.
  if (const char* message = logic_.OnOk(coefficient_->text().toStdString())) {
    QMessageBox::warning(this, QString(), QString::fromUtf8(message), QMessageBox::Ok);
    coefficient_->setFocus();
    coefficient_->selectAll();
    return;
  }
  QDialog::accept();
}

// ------------------------------------------------------------ Filter

CCustomFiletrDlg::CCustomFiletrDlg(QWidget* parent) : GuardedDialog(parent) {
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Filter"));
  setObjectName(QStringLiteral("CCustomFiletrDlg"));
  setFixedSize(DluRect(font, 0, 0, 229, 191).size());
  Buttons(this, font, 172, true);
  Label(this, QStringLiteral("Range:"), font, 7, 9, 30, 10);
  auto* range = Place(new QComboBox(this), font, 40, 7, 40, 60, 219);
  range->addItems({QStringLiteral("3x3"), QStringLiteral("5x5"), QStringLiteral("7x7")});
  // Adding items to an empty combo box selects the first one; -1 clears that, so the list opens
  // with no size chosen.
  range->setCurrentIndex(-1);
  // The 60 units given to Place would make the closed box that tall, so its height is cut to one
  // line of 12.
  range->setFixedHeight(DluRect(font, 0, 0, 0, 12).height());
  Place(new QGroupBox(QStringLiteral("Coefficient"), this), font, 7, 26, 160, 158, 0)->setObjectName("");
  // Row 2, column 3 lands at x = 14 + 63 = 77 and y = 40 + 40 = 80 with id 212 + 16 + 3 = 231. Ids
  // advance by 8 a row for 7 columns: row 0 ends at 218, 219 is the size list and row 1 starts at
  // 220.
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) Place(new QLineEdit(this), font, 14 + 21 * c, 40 + 20 * r, 18, 12, FieldId(r, c));
}

// ------------------------------------------------------------ Defect Filter

CDefectFilterDlg::CDefectFilterDlg(qxfc_dialogs::FilterMatrix& matrix, QWidget* parent)
    : GuardedDialog(parent), logic_(matrix) {
  // This dialog uses a font of its own in place of DialogFont(), and its whole layout is measured
  // with it.
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPointSize(9);
  setFont(font);
  setWindowTitle(QStringLiteral("Defect Filter"));
  setObjectName(QStringLiteral("CDefectFilterDlg"));
  setFixedSize(DluRect(font, 0, 0, 203, 209).size());
  Buttons(this, font, 146, true, QStringLiteral("ｷｬﾝｾﾙ"));
  Label(this, QStringLiteral("Filter Size"), font, 7, 9, 40, 10);
  auto* cols = Place(new QComboBox(this), font, 48, 7, 28, 60, 230);
  Label(this, QStringLiteral("x"), font, 80, 9, 8, 10);
  auto* rows = Place(new QComboBox(this), font, 90, 7, 28, 60, 231);
  // Both lists hold the same odd sizes, so entry i stands for 2 * i + 1: index 2 is size 5.
  for (QComboBox* b : {cols, rows}) {
    b->addItems({"1", "3", "5", "7", "9"});
    b->setFixedHeight(DluRect(font, 0, 0, 0, 12).height());
  }
  // The cells are children of the dialog, not of this box. They are created after it and therefore
  // lie above it.
  auto* group = new QGroupBox(QStringLiteral("Filter"), this);
  group->setGeometry(DluRect(font, 7, 28, 189, 174));
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c)
      grid_[r][c] = Place(new QLineEdit(this), font, 14 + 20 * c, 42 + 17 * r, 18, 12,
                          qxfc_dialogs::DefectFilterDialogLogic::FieldId(r, c));

  // The logic has to be initialised before its selections, texts and enabled states are read into
  // the widgets below.
  logic_.InitDialog();
  cols->setCurrentIndex(logic_.ColumnsSelection());
  rows->setCurrentIndex(logic_.RowsSelection());
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) grid_[r][c]->setText(QString::fromStdString(logic_.Text(r, c)));
  Enable();
  // activated is sent only for a choice by the user. A new size changes which cells count, so the
  // enabled states are read again each time.
  connect(cols, &QComboBox::activated, this, [this](int i) {
    Guard([&] {
      logic_.OnColumns(i);
      Enable();
    });
  });
  connect(rows, &QComboBox::activated, this, [this](int i) {
    Guard([&] {
      logic_.OnRows(i);
      Enable();
    });
  });
}

// Disabling a cell leaves its text in place, so shrinking and then enlarging the size brings the
// earlier entries back.
void CDefectFilterDlg::Enable() {
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) grid_[r][c]->setEnabled(logic_.Enabled(r, c));
}

void CDefectFilterDlg::accept() {
  Guard([&] {
    // All 81 cells are copied, disabled ones included, and the logic's texts are complete before
    // OnOk evaluates them.
    for (int r = 0; r < 9; ++r)
      for (int c = 0; c < 9; ++c) logic_.Text(r, c) = grid_[r][c]->text().toStdString();
    logic_.OnOk();
    QDialog::accept();
  });
}

// ------------------------------------------------------------ Input Black Level

CFPNOffsDlg::CFPNOffsDlg(qxfc_dialogs::DialogPreview& preview, QWidget* parent)
    : GuardedDialog(parent), logic_(preview) {
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Input Black Level"));
  setObjectName(QStringLiteral("CFPNOffsDlg"));
  setFixedSize(DluRect(font, 0, 0, 241, 173).size());
  Buttons(this, font, 184, false);

  histogram_ = Place(new CHistgramWnd(logic_.histogram, this), font, 7, 7, 170, 118, 211);
  slider_ = Place(new CCustomSlider(logic_.slider, this), font, 7, 110, 170, 22, 209);
  slider_->SetThumbIcon(0, 208);
  // The histogram's values 0 ... 1023 sit under the slider's same values,
  // so the plot lies behind the right part of the scale.
  logic_.slider.SetClient({0, 0, slider_->width(), slider_->height()});
  // Both ends are converted to dialog pixels by adding the slider's own position. With x0 = 100
  // and x1 = 220 the plot starts at 97 and is 126 wide, 3 pixels beyond each end.
  const int x0 = slider_->x() + logic_.slider.ValueToX(0), x1 = slider_->x() + logic_.slider.ValueToX(1023);
  histogram_->setGeometry(x0 - 3, histogram_->y(), x1 - x0 + 6, histogram_->height());
  // The plot reaches down to unit 125 and the slider begins at 110, so the plot goes to the back
  // to leave the scale and thumb uncovered.
  histogram_->lower();

  Label(this, QStringLiteral("Black Level:"), font, 7, 146, 48, 10);
  level_ = Place(new CFpnOffEdit(this), font, 58, 144, 30, 12, 206);
  auto* apply = Place(new QPushButton(QStringLiteral("Preview"), this), font, 100, 144, 50, 14, 228);
  apply->setAutoDefault(false);
  apply->hide();
  connect(apply, &QPushButton::clicked, this, [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.OnPreviewButton();
    });
  });

  {
    WaitCursor wait;
    logic_.InitDialog();
  }
  // Filled before the connection below, because setText emits textChanged and would otherwise
  // report the initial level as a change.
  level_->setText(QString::fromStdString(logic_.Text()));
  connect(level_, &QLineEdit::textChanged, this, [this](const QString& t) {
    Guard([&] {
      // textChanged also fires when SyncField writes the field. By then the text equals the
      // logic's, so the comparison keeps that write from being taken for an entry.
      if (t.toStdString() != logic_.Text()) logic_.OnTextChanged(t.toStdString());
      slider_->update();
    });
  });
  // The text is passed on again before OnLeave, so the logic settles exactly what the field holds;
  // SyncField then shows the outcome.
  level_->onCommit = [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.OnTextChanged(level_->text().toStdString());
      logic_.OnLeave();
      SyncField();
    });
  };
  // The thumb's index is ignored: the slider's value alone is what the logic needs.
  connect(slider_, &CCustomSlider::thumbMoved, this, [this](int, int value) {
    Guard([&] {
      WaitCursor wait;
      logic_.OnThumbMoved(value);
      SyncField();
    });
  });
  connect(slider_, &CCustomSlider::thumbReleased, this, [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.OnThumbReleased();
      SyncField();
    });
  });
}

// Writes only a differing text, which keeps the cursor in place and avoids a needless textChanged.
void CFPNOffsDlg::SyncField() {
  const QString t = QString::fromStdString(logic_.Text());
  if (level_->text() != t) level_->setText(t);
  slider_->update();
}

// Keeps Enter and Escape from reaching QDialog, where Escape would cancel and undo the level.
void CFPNOffsDlg::keyPressEvent(QKeyEvent* e) {
  if (IsEnterOrEscape(e)) {
    e->accept();
    return;
  }
  GuardedDialog::keyPressEvent(e);
}

// OnCancel comes before the close, and an exception from it is kept by Guard for the host to throw
// again.
void CFPNOffsDlg::reject() {
  Guard([&] {
    WaitCursor wait;
    logic_.OnCancel();
    QDialog::reject();
  });
}

}  // namespace qxfc_ui
