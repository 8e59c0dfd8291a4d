/*
 * Builds the Brightness - Contrast, Chroma and LUT message dialogs, and runs these and the
 * converter's other parameter dialogs modally. A host call first asks CanShow, then RunModal
 * constructs the dialog, executes it and, on OK, lets a callback read the result out of the
 * dialog's logic object. Inside the two slider dialogs the widgets hold no state of their own that
 * counts: user actions go to logic_ under Guard, and SyncFields then copies the logic's texts back
 * into the fields. The host's up_ flag is shared by all its calls and keeps a second dialog from
 * opening while one is up.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "ui/DialogParts.h"
#include "zen/base/trace.h"

namespace qxfc_ui {

using namespace parts;

namespace {
// Escape neither cancels nor undoes the preview of these dialogs, whichever
// control has the focus; only Cancel and the title bar do.
bool SwallowEscape(QKeyEvent* e) {
  // False leaves the key to the caller, which passes it to the base class. True means the key ends
  // here, so QDialog's own handler, which turns Escape into reject(), doesn't see it.
  if (e->key() != Qt::Key_Escape) return false;
  e->accept();
  return true;
}
}  // namespace

// ------------------------------------------------------------ Brightness - Contrast

CCustomGainDlg::CCustomGainDlg(const qxfc_dialogs::GainDialogInput& in, qxfc_dialogs::DialogPreview& preview,
                               QWidget* parent)
    : GuardedDialog(parent), logic_(preview) {
  // Dialog units scale with the font, so the font set on the dialog is also the one handed to each
  // placement below; mixing two fonts would let controls drift apart.
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Brightness - Contrast"));
  setObjectName(QStringLiteral("CCustomGainDlg"));
  setFixedSize(DluRect(font, 0, 0, 379, 173).size());

  // The logic gets its limits and start values before the plot and slider are built over its
  // histogram and slider members.
  logic_.histogram.lower = in.yLower;
  logic_.histogram.upper = in.yUpper;
  logic_.Init(in.brightness, in.contrast);

  // The plot spans the whole input range; slider values 0 ... 100 cover its
  // first OutMax / 1024, so the plot is about 2.21 times narrower than the scale.
  histogram_ = Place(new CHistgramWnd(logic_.histogram, this), font, 7, 7, 140, 110, 211);
  slider_ = Place(new CCustomSlider(logic_.slider, this), font, 7, 100, 290, 22, 209);
  slider_->SetThumbIcon(0, 208);
  slider_->SetThumbIcon(1, 206);
  // The scale lines up with the plot: value 0 over the plot's left edge.
  const int m = logic_.slider.TrackMargin();
  // The 4 pixels taken off the plot's width are twice the 2 passed before it. A green maximum of 0
  // is replaced by 1023, so the layout is not computed from a zero range.
  const auto layout = qxfc_dialogs::GainDialogLogic::Place(slider_->x(), m, 2, histogram_->width() - 4,
                                                           preview.GreenOutMax() ? preview.GreenOutMax() : 1023);
  // Only the horizontal layout is replaced: the slider keeps its left edge, top and height and
  // takes the new width, while the plot moves sideways and keeps its size.
  slider_->setGeometry(slider_->x(), slider_->y(), layout.sliderWidth, slider_->height());
  histogram_->move(layout.histogramLeft, histogram_->y());
  // The two overlap: the plot reaches down to unit 7 + 110 = 117 and the slider starts at 100.
  // Lowering the plot keeps the slider on top, where it can be seen and dragged.
  histogram_->lower();

  Label(this, QStringLiteral("Brightness"), font, 7, 132, 45, 10);
  brightness_ = Place(new CIntEdit(-100, 100, this), font, 54, 130, 30, 12, 206);
  Label(this, QStringLiteral("%"), font, 86, 132, 10, 10);
  Label(this, QStringLiteral("Contrast"), font, 100, 132, 42, 10);
  contrast_ = Place(new CIntEdit(0, 6400, this), font, 144, 130, 30, 12, 207);
  Label(this, QStringLiteral("%"), font, 176, 132, 10, 10);

  auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), font, 322, 7, 50, 14, 1);
  auto* cancel = Place(new QPushButton(QStringLiteral("Cancel"), this), font, 322, 24, 50, 14, 2);
  // In a QDialog an auto-default button reacts to Enter. With it off on both buttons, Enter in a
  // field commits that field without also closing the dialog.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  const qxfc_dialogs::GainStatistics s = logic_.LoadFrame(in.width, in.rows, in.plane, in.planeSamples);
  auto* group = Place(new QGroupBox(QStringLiteral("Default"), this), font, 200, 118, 172, 50, 245);
  const char* names[] = {"MIN", "MAX", "AVE"};
  const int values[] = {s.min, s.max, s.ave};
  const int ids[] = {239, 240, 241};
  // Each row is 11 units below the last, in the group box's own coordinates because the group is
  // the parent: the fields start at 11, 22 and 33 and the last ends at 43, inside the box's 50.
  for (int i = 0; i < 3; ++i) {
    auto* l = Label(group, names[i], font, 4, 12 + 11 * i, 20, 10);
    auto* e = Place(new QLineEdit(QString::number(values[i]), group), font, 26, 11 + 11 * i, 30, 10, ids[i]);
    e->setReadOnly(true);
    Label(group, QString("[ %1 - %2 ]").arg(s.lo).arg(s.hi), font, 60, 12 + 11 * i, 60, 10);
    (void)l;
  }
  // Hiding the group hides its labels and fields with it, since they are its children.
  group->setVisible(s.shown);

  logic_.onFailure = [this](const char*) { FailedPreview(this); };
  SyncFields();
  // The wait cursor lives inside the guarded function, so it is restored before Guard catches an
  // exception. SyncFields follows the logic call because moving a thumb changes the text the logic
  // reports.
  connect(slider_, &CCustomSlider::thumbMoved, this, [this](int index, int value) {
    Guard([&] {
      WaitCursor wait;
      logic_.OnThumbMoved(index, value);
      SyncFields();
    });
  });
  connect(slider_, &CCustomSlider::thumbReleased, this, [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.OnThumbReleased();
      SyncFields();
    });
  });
  // Stores the field's text first, then has the logic act on it as on Enter, and finally shows the
  // text the logic settled on, which may differ from what was typed.
  auto commit = [this](qxfc_dialogs::GainDialogLogic::Field f, CIntEdit* e) {
    Guard([&] {
      WaitCursor wait;
      logic_.SetText(f, e->text().toStdString());
      logic_.OnEnter(f);
      SyncFields();
    });
  };
  // The callback outlives the constructor, so it holds its own copy of commit; a reference to the
  // local would dangle.
  brightness_->onCommit = [=, this] { commit(qxfc_dialogs::GainDialogLogic::kBrightness, brightness_); };
  contrast_->onCommit = [=, this] { commit(qxfc_dialogs::GainDialogLogic::kContrast, contrast_); };
  // textEdited fires for typing but not for setText, so the writes made by SyncFields don't come
  // back here. The field itself is left alone while the user types; only the slider is repainted.
  connect(brightness_, &QLineEdit::textEdited, this, [this](const QString& t) {
    logic_.SetText(qxfc_dialogs::GainDialogLogic::kBrightness, t.toStdString());
    slider_->update();
  });
  connect(contrast_, &QLineEdit::textEdited, this, [this](const QString& t) {
    logic_.SetText(qxfc_dialogs::GainDialogLogic::kContrast, t.toStdString());
    slider_->update();
  });
}

// Writes a field only when its text differs, because setText moves the cursor to the end and drops
// the selection and undo history even for equal text.
void CCustomGainDlg::SyncFields() {
  const QString b = QString::fromStdString(logic_.Text(qxfc_dialogs::GainDialogLogic::kBrightness));
  const QString c = QString::fromStdString(logic_.Text(qxfc_dialogs::GainDialogLogic::kContrast));
  if (brightness_->text() != b) brightness_->setText(b);
  if (contrast_->text() != c) contrast_->setText(c);
  slider_->update();
}

// Both texts are handed over before OnOk runs, and the dialog closes last, so the values RunModal
// reads afterwards are those OnOk left.
void CCustomGainDlg::accept() {
  logic_.SetText(qxfc_dialogs::GainDialogLogic::kBrightness, brightness_->text().toStdString());
  logic_.SetText(qxfc_dialogs::GainDialogLogic::kContrast, contrast_->text().toStdString());
  logic_.OnOk();
  QDialog::accept();
}

void CCustomGainDlg::keyPressEvent(QKeyEvent* e) {
  if (!SwallowEscape(e)) GuardedDialog::keyPressEvent(e);
}

// Reached from Cancel and from the title bar. If OnCancel throws, Guard closes the dialog itself
// and the QDialog::reject call is skipped.
void CCustomGainDlg::reject() {
  Guard([&] {
    logic_.OnCancel();
    QDialog::reject();
  });
}

// ------------------------------------------------------------ Chroma

CCustomChromaDlg::CCustomChromaDlg(const qxfc_dialogs::ChromaDialogInput& in,
                                   qxfc_dialogs::DialogPreview& preview, QWidget* parent)
    : GuardedDialog(parent), logic_(preview, in.enable) {
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Chroma"));
  setObjectName(QStringLiteral("CCustomChromaDlg"));
  setFixedSize(DluRect(font, 0, 0, 210, 89).size());
  logic_.Init(in.hue, in.chroma);

  Label(this, QStringLiteral("Hue:"), font, 7, 9, 30, 10);
  hueSlider_ = Place(new CCustomSlider(logic_.hueSlider, this), font, 7, 20, 110, 22, 203);
  hue_ = Place(new CHueEdit(this), font, 122, 26, 28, 12, 201);
  Label(this, QStringLiteral("Chroma:"), font, 7, 46, 40, 10);
  chromaSlider_ = Place(new CCustomSlider(logic_.chromaSlider, this), font, 7, 57, 110, 22, 204);
  chroma_ = Place(new CChromaEdit(this), font, 122, 63, 28, 12, 202);
  auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), font, 155, 7, 50, 14, 1);
  auto* cancel = Place(new QPushButton(QStringLiteral("Cancel"), this), font, 155, 24, 50, 14, 2);
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  logic_.InitDialog();
  // The casts give the list a single element type. When the input says not enabled, both sliders
  // and both fields are greyed, while OK and Cancel still work.
  for (QWidget* w : {static_cast<QWidget*>(hueSlider_), static_cast<QWidget*>(chromaSlider_),
                     static_cast<QWidget*>(hue_), static_cast<QWidget*>(chroma_)})
    w->setEnabled(in.enable);
  logic_.onFailure = [this](const char*) { FailedPreview(this); };
  SyncFields();

  using F = qxfc_dialogs::ChromaDialogLogic::Field;
  // One handler serves both sliders; the field argument tells the logic which value moved. The
  // connections below copy it, as it is a local of the constructor.
  auto moved = [this](F f, int value) {
    Guard([&] {
      WaitCursor wait;
      logic_.OnThumbMoved(f, value);
      SyncFields();
    });
  };
  connect(hueSlider_, &CCustomSlider::thumbMoved, this, [=](int, int v) { moved(F::kHue, v); });
  connect(chromaSlider_, &CCustomSlider::thumbMoved, this, [=](int, int v) { moved(F::kChroma, v); });
  auto released = [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.OnThumbReleased();
      SyncFields();
    });
  };
  connect(hueSlider_, &CCustomSlider::thumbReleased, this, released);
  connect(chromaSlider_, &CCustomSlider::thumbReleased, this, released);
  // Here a commit goes to the logic as leaving the field, not as Enter. SetText has to come first
  // so that OnLeave works on the current text.
  hue_->onCommit = [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.SetText(F::kHue, hue_->text().toStdString());
      logic_.OnLeave(F::kHue);
      SyncFields();
    });
  };
  chroma_->onCommit = [this] {
    Guard([&] {
      WaitCursor wait;
      logic_.SetText(F::kChroma, chroma_->text().toStdString());
      logic_.OnLeave(F::kChroma);
      SyncFields();
    });
  };
  connect(hue_, &QLineEdit::textEdited, this, [this](const QString& t) {
    logic_.SetText(F::kHue, t.toStdString());
    hueSlider_->update();
  });
  connect(chroma_, &QLineEdit::textEdited, this, [this](const QString& t) {
    logic_.SetText(F::kChroma, t.toStdString());
    chromaSlider_->update();
  });
}

// Refreshes both pairs whichever one changed, and leaves an equal text untouched so that the
// cursor stays where the user put it.
void CCustomChromaDlg::SyncFields() {
  using F = qxfc_dialogs::ChromaDialogLogic::Field;
  const QString h = QString::fromStdString(logic_.Text(F::kHue));
  const QString c = QString::fromStdString(logic_.Text(F::kChroma));
  if (hue_->text() != h) hue_->setText(h);
  if (chroma_->text() != c) chroma_->setText(c);
  hueSlider_->update();
  chromaSlider_->update();
}

void CCustomChromaDlg::keyPressEvent(QKeyEvent* e) {
  if (!SwallowEscape(e)) GuardedDialog::keyPressEvent(e);
}

void CCustomChromaDlg::reject() {
  Guard([&] {
    logic_.OnCancel();
    QDialog::reject();
  });
}

// ------------------------------------------------------------ LUT selection message

CLutSelDlg::CLutSelDlg(QWidget* parent) : QDialog(parent) {
  const QFont font = DialogFont();
  setFont(font);
  setWindowTitle(QStringLiteral("Dialog"));
  setObjectName(QStringLiteral("CLutSelDlg"));
  setFixedSize(DluRect(font, 0, 0, 240, 50).size());
  auto* line = Label(this, QStringLiteral("Illegal KRDlib.dll. It doesn't support sdp_set_lut()."), font, 7, 10, 226, 10);
  line->setObjectName("id214text");
  // OK is centred: 95 plus half of its 50 units is 120, half of the dialog's 240.
  auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), font, 95, 29, 50, 14, 1);
  ok->setDefault(true);
  auto* cancel = Place(new QPushButton(QStringLiteral("Cancel"), this), font, 150, 29, 50, 14, 2);
  // Even with this button hidden the dialog can be rejected, through Escape or the title bar;
  // LutSelMessage then returns 2.
  cancel->hide();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ------------------------------------------------------------ host

bool QtDialogHost::CanShow(const char* member) const {
  // The cast gives null both without an application object and under a plain QCoreApplication,
  // which can't show widgets. The null test must stay first, as the thread test dereferences app.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr || QThread::currentThread() != app->thread() || up_) {
    zen::Trace(std::string("CQxVsffFc::") + member + ": no dialog can be shown\n");
    return false;
  }
  return true;
}

namespace {
// The owner of a dialog: the modal dialog that is up, else the active
// window, so the window manager keeps the dialog above the window that
// asked for it.
QWidget* ActiveOwner() {
  // Popups and tool tips are passed over because they are short-lived, and a child dialog is
  // destroyed along with its owner. A null result means the dialog opens without an owner.
  if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible()) return m;
  QWidget* a = QApplication::activeWindow();
  if (a && a->isVisible() && a->windowType() != Qt::Popup && a->windowType() != Qt::ToolTip) return a;
  return nullptr;
}

// Builds the dialog over the active window, runs it application modal and
// reads its result on OK; an exception that ended it travels on once it is
// gone.
template <class Dlg, class Make, class OnOk>
int RunModal(bool& up, Make&& make, OnOk&& onOk) {
  // Down clears the flag on every way out, including an exception from make, from onOk or from the
  // rethrow below. A flag left set would make CanShow refuse all later dialogs.
  up = true;
  struct Down {
    bool& up;
    ~Down() { up = false; }
  } down{up};
  // Held outside the block because the dialog's own copy goes when the dialog is destroyed.
  std::exception_ptr failure;
  int r = 2;
  {
    std::unique_ptr<Dlg> dlg = make(ActiveOwner());
    dlg->setWindowModality(Qt::ApplicationModal);
    r = dlg->exec() == QDialog::Accepted ? 1 : 2;
    failure = dlg->Failure();
    // Runs while the dialog still exists, since the callback reads its logic. It is skipped after
    // a failure or a cancel, so the caller's output then stays as it was.
    if (!failure && r == 1) onOk(*dlg);
  }
  if (failure) std::rethrow_exception(failure);
  return r;
}

template <class Dlg, class In, class Run>
int RunModal(bool& up, const In& in, qxfc_dialogs::DialogPreview& preview, Run&& onOk) {
  // Supplies the maker for dialogs constructed from an input, a preview and a parent. Capturing by
  // reference is enough, because the maker is used before this call returns.
  return RunModal<Dlg>(up, [&](QWidget* parent) { return std::make_unique<Dlg>(in, preview, parent); },
                       std::forward<Run>(onOk));
}
}  // namespace

// Returns 1 for OK, 2 for cancel and -1 when no dialog could be shown; out is written only for 1.
// An exception caught inside the dialog reaches the caller from here.
int QtDialogHost::GainDialog(const qxfc_dialogs::GainDialogInput& in, qxfc_dialogs::DialogPreview& preview,
                             qxfc_dialogs::GainDialogResult& out) {
  if (!CanShow("CustomGainDlg")) return -1;
  return RunModal<CCustomGainDlg>(up_, in, preview, [&](CCustomGainDlg& d) {
    out.brightness = d.Logic().Brightness();
    out.contrast = d.Logic().Contrast();
  });
}

int QtDialogHost::ChromaDialog(const qxfc_dialogs::ChromaDialogInput& in, qxfc_dialogs::DialogPreview& preview,
                               qxfc_dialogs::ChromaDialogResult& out) {
  if (!CanShow("CustomChromaDlg")) return -1;
  return RunModal<CCustomChromaDlg>(up_, in, preview, [&](CCustomChromaDlg& d) {
    out.hue = d.Logic().Hue();
    out.chroma = d.Logic().Chroma();
  });
}

// The callback is empty because this dialog yields no values; only the return code tells how it
// was closed.
int QtDialogHost::GammaDialog() {
  if (!CanShow("CustomGammaDlg")) return -1;
  return RunModal<CCustomGammaDlg>(up_, [](QWidget* parent) { return std::make_unique<CCustomGammaDlg>(parent); },
                                   [](CCustomGammaDlg&) {});
}

int QtDialogHost::FilterDialog() {
  if (!CanShow("CustomFilterDlg")) return -1;
  return RunModal<CCustomFiletrDlg>(up_, [](QWidget* parent) { return std::make_unique<CCustomFiletrDlg>(parent); },
                                    [](CCustomFiletrDlg&) {});
}

// No output parameter is needed: levels go to the converter through preview while the dialog is
// open.
int QtDialogHost::BlackLevelDialog(qxfc_dialogs::DialogPreview& preview) {
  if (!CanShow("FpnBlackOffsetDlg")) return -1;
  return RunModal<CFPNOffsDlg>(up_, [&](QWidget* parent) { return std::make_unique<CFPNOffsDlg>(preview, parent); },
                               [](CFPNOffsDlg&) {});
}

int QtDialogHost::CustomLutDialog(const qxfc_dialogs::CustomLutInput& in, qxfc_dialogs::DialogPreview& preview,
                                  qxfc_dialogs::CustomLutResult& out) {
  if (!CanShow("CustomLutDlg")) return -1;
  return RunModal<CCustomLutDlg2>(
      up_, [&](QWidget* parent) { return std::make_unique<CCustomLutDlg2>(in, preview, parent); },
      [&](CCustomLutDlg2& d) { d.Logic().GetResult(out.upper, out.lower, out.gamma); });
}

int QtDialogHost::DefectFilterDialog(qxfc_dialogs::FilterMatrix& matrix) {
  if (!CanShow("ShowDefectFilter")) return -1;
  // The dialog edits its own copy; the caller's matrix changes only on OK.
  qxfc_dialogs::FilterMatrix copy = matrix;
  // The dialog gets a reference to copy, which therefore has to outlive it; it does, being a local
  // of this function.
  return RunModal<CDefectFilterDlg>(up_, [&](QWidget* parent) { return std::make_unique<CDefectFilterDlg>(copy, parent); },
                                    [&](CDefectFilterDlg&) { matrix = copy; });
}

int QtDialogHost::LutSelMessage() {
  // Traced before CanShow, so the message is logged even where no dialog can open.
  zen::Trace("Illegal KRDlib.dll. It doesn't support sdp_set_lut().\n");
  if (!CanShow("LutSel")) return -1;
  // CLutSelDlg is a plain QDialog without Failure(), which RunModal requires, so the flag handling
  // is repeated here.
  up_ = true;
  struct Down {
    bool& up;
    ~Down() { up = false; }
  } down{up_};
  // Over the active window: an application-modal box without an owner can
  // open behind a stay-on-top window and block every click unseen.
  CLutSelDlg dlg(ActiveOwner());
  dlg.setWindowModality(Qt::ApplicationModal);
  return dlg.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace qxfc_ui
