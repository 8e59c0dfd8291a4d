// The converter dialogs' Qt widgets on the offscreen platform: keys in the
// number fields, previews from typed values, the host's refusals and the
// gallery's pictures.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ui/Dialogs.h"

namespace {

// The statics are built on the first call and the application is never deleted, so each later call
// answers the same one. QApplication keeps references to argc and argv, which is why these are
// static too. Widgets can't be built before it exists, so tests that make them in this process
// call App() first.
QApplication& App() {
  static int argc = 1;
  static char name[] = "qx_vsff_fc_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Keeps what the dialogs ask to have previewed instead of converting anything. Tests read the
// length of a list as the number of previews so far and its last entry as the values now in
// effect, so a Cancel shows up as one more entry holding the opening values.
class RecordingPreview : public qxfc_dialogs::DialogPreview {
 public:
  bool PreviewBrightnessContrast(int b, int c) override {
    gain.emplace_back(b, c);
    return true;
  }
  bool PreviewHueChroma(int hue, float chroma) override {
    hues.emplace_back(hue, chroma);
    return true;
  }
  bool PreviewCustomLut(int u, int l, int g) override {
    lut.push_back({u, l, g});
    // The call is recorded before the answer is given, so a preview made to fail still counts in
    // lut.
    return lutSucceeds;
  }
  bool PreviewFrame() override {
    ++frames;
    return true;
  }
  // The offset is stored unsigned and read back signed: a stored 65535 reads as -1, while the
  // values these tests reach, 0 and 221, read the same both ways.
  int16_t FpnBlackOffset() const override { return static_cast<int16_t>(offset); }
  void SetFpnBlackOffset(uint16_t v) override { offset = v; }
  void LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) override {
    // The plane's size has to match the reported 64 x 48, so 3072 samples are written. They all
    // hold 200, a flat picture.
    plane.assign(64 * 48, 200), width = 64, height = 48;
  }
  std::vector<std::array<int, 3>> lut;
  bool lutSucceeds = true;
  int frames = 0;
  uint16_t offset = 0;
  int ConversionClass() const override { return 1; }
  uint16_t GreenOutMax() const override { return 940; }
  int ShowMaxMinAve() const override { return 0; }
  std::vector<std::pair<int, int>> gain;
  std::vector<std::pair<int, float>> hues;
};

// Finds a child widget by type and object name. ASSERT_NE needs a function returning void, so a
// missing child is only reported here, with its id, and comes back as null; a test that goes on
// working with the widget asserts the pointer itself.
template <class W>
W* Child(QWidget& dlg, const char* id) {
  W* w = dlg.findChild<W*>(id);
  EXPECT_NE(w, nullptr) << id;
  return w;
}

// The Brightness - Contrast dialog's input over a 64 x 64 luminance plane.
qxfc_dialogs::GainDialogInput GainInput(const std::vector<uint16_t>& plane) {
  // The input holds a pointer into the caller's vector and no copy, so the vector must outlive the
  // input and whatever still reads through it. It must also hold 64 * 64 = 4096 samples to fit the
  // width and rows set here.
  qxfc_dialogs::GainDialogInput in;
  in.width = 64, in.rows = 64, in.plane = plane.data(), in.planeSamples = plane.size();
  in.yLower = 64, in.yUpper = 1023;
  return in;
}

TEST(DialogWidgets, GainFieldsCommitOnEnterAndSwallowEscape) {
  App();
  RecordingPreview p;
  std::vector<uint16_t> plane(64 * 64, 300);
  qxfc_ui::CCustomGainDlg dlg(GainInput(plane), p);
  dlg.show();
  auto* contrast = Child<QLineEdit>(dlg, "id207");
  ASSERT_NE(contrast, nullptr);
  EXPECT_EQ(contrast->text(), "100");
  contrast->setFocus();
  contrast->selectAll();
  QTest::keyClicks(contrast, "200");
  QTest::keyClick(contrast, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  // Exactly one preview: neither opening the dialog nor typing 2, 20, 200 made one, only Enter
  // did.
  ASSERT_EQ(p.gain.size(), 1u);
  EXPECT_EQ(p.gain[0], std::make_pair(0, 200));
  QTest::keyClick(contrast, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.findChild<QGroupBox*>("id245")->isVisible(), false);  // ShowMaxMinAve 0
  // reject() is virtual, so the call through the base class still runs the dialog's own override,
  // and it is public there whatever access the derived class gives it.
  static_cast<QDialog&>(dlg).reject();
  // Cancel previews the opening pair, brightness 0 and contrast 100, so the client's picture goes
  // back as well.
  EXPECT_EQ(p.gain.back(), std::make_pair(0, 100));
}

TEST(DialogWidgets, ChromaKeysAndClamping) {
  App();
  RecordingPreview p;
  qxfc_dialogs::ChromaDialogInput in;
  qxfc_ui::CCustomChromaDlg dlg(in, p);
  dlg.show();
  auto* hue = Child<QLineEdit>(dlg, "id201");
  auto* chroma = Child<QLineEdit>(dlg, "id202");
  ASSERT_TRUE(hue && chroma);
  hue->setFocus();
  hue->selectAll();
  QTest::keyClicks(hue, "200");
  QTest::keyClick(hue, Qt::Key_Enter);
  // 200 is beyond the hue range, so Enter writes 180 back into the field, and the preview below
  // gets the clamped value and not the typed one.
  EXPECT_EQ(hue->text(), "180");
  ASSERT_EQ(p.hues.size(), 1u);
  EXPECT_EQ(p.hues[0].first, 180);
  // '-' is refused in the chroma field, a second '.' too.
  chroma->setFocus();
  chroma->selectAll();
  // Traced by key: '-' is dropped, '1', '.' and '2' go in, the second '.' is dropped and '5' goes
  // in, which leaves 1.25.
  QTest::keyClicks(chroma, "-1.2.5");
  EXPECT_EQ(chroma->text(), "1.25");
  QTest::keyClick(chroma, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
}

// Escape with OK or Cancel focused leaves the Brightness - Contrast and Chroma
// dialogs open with their previewed values; Cancel still undoes them.
TEST(DialogWidgets, EscapeOnTheButtonsNeitherCancelsNorUndoes) {
  App();
  RecordingPreview p;
  std::vector<uint16_t> plane(64 * 64, 300);
  qxfc_ui::CCustomGainDlg gain(GainInput(plane), p);
  qxfc_dialogs::ChromaDialogInput chromaIn;
  qxfc_ui::CCustomChromaDlg chroma(chromaIn, p);
  const struct {
    QDialog* dlg;
    const char* field;
    // Both dialogs share one recorder but fill different lists, so each case brings its own way to
    // count.
    std::function<size_t()> previews;
  } cases[] = {{&gain, "id207", [&] { return p.gain.size(); }}, {&chroma, "id201", [&] { return p.hues.size(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dlg->objectName().toStdString());
    c.dlg->show();
    auto* field = Child<QLineEdit>(*c.dlg, c.field);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "50");
    QTest::keyClick(field, Qt::Key_Return);
    // The count after the committed value is the baseline: Escape must leave it unchanged, Cancel
    // must raise it.
    const size_t previewed = c.previews();
    ASSERT_GE(previewed, 1u);
    // Button 1 is OK and button 2 is Cancel.
    for (int id : {1, 2}) {
      auto* button = Child<QPushButton>(*c.dlg, QString("id%1").arg(id).toLatin1().constData());
      ASSERT_NE(button, nullptr);
      button->setFocus();
      // A push button passes Escape on to its dialog, where QDialog would by default reject. The
      // key therefore tests the dialog's own handling even though it is sent to the button.
      QTest::keyClick(button, Qt::Key_Escape);
      EXPECT_TRUE(c.dlg->isVisible()) << id;
      // QDialog::Rejected is 0 as well, so this rules out an accept only; the visibility check
      // above is what rules out a cancel.
      EXPECT_EQ(c.dlg->result(), 0) << id;
      EXPECT_EQ(c.previews(), previewed) << id;  // nothing undone
    }
    c.dlg->reject();
    EXPECT_FALSE(c.dlg->isVisible());
    EXPECT_GT(c.previews(), previewed);  // Cancel restores the values
  }
}

TEST(DialogWidgets, LutSelectionMessageHidesCancel) {
  App();
  qxfc_ui::CLutSelDlg dlg;
  // A child counts as visible only while its parents are, so the dialog must be shown before the
  // button checks below mean anything.
  dlg.show();
  auto* line = dlg.findChild<QLabel*>("id214text");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Illegal KRDlib.dll. It doesn't support sdp_set_lut().");
  EXPECT_TRUE(Child<QPushButton>(dlg, "id1")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(dlg, "id2")->isVisible());
}

// Fails in the hue and chroma preview only; the other previews still record.
class ThrowingPreview : public RecordingPreview {
 public:
  bool PreviewHueChroma(int, float) override { throw std::runtime_error("unexpected"); }
};

// The exception starts in a key handler, deep inside the modal event loop that ChromaDialog runs.
// It must end that loop and reach ChromaDialog's caller with its type intact, not vanish in the
// event loop or leave the dialog open.
TEST(DialogWidgets, UnexpectedPreviewErrorEndsTheDialogAndTravelsOn) {
  App();
  ThrowingPreview p;
  qxfc_ui::QtDialogHost host;
  QTimer poll;
  // ChromaDialog blocks until its dialog ends, so the typing is done from a timer that the
  // dialog's own event loop serves. Ticks that come before the dialog is visible return and wait
  // for the next one.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || !dlg->isVisible()) return;
    poll.stop();
    auto* hue = dlg->findChild<QLineEdit*>("id201");
    if (hue == nullptr) {
      // Without the field nothing would throw, and the modal call would never return; closing the
      // dialog turns that into a failed EXPECT_THROW.
      dlg->reject();
      return;
    }
    hue->setText("90");
    QTest::keyClick(hue, Qt::Key_Return);
  });
  poll.start(20);
  qxfc_dialogs::ChromaDialogResult out;
  EXPECT_THROW(host.ChromaDialog({}, p, out), std::runtime_error);
}

TEST(DialogWidgets, HostRefusesOffItsThread) {
  App();
  RecordingPreview p;
  qxfc_ui::QtDialogHost host;
  qxfc_dialogs::ChromaDialogResult out;
  int result = 0;
  // Widgets belong to the application's thread, so the host has to refuse a call from another one.
  // The join makes result readable here; it started at 0, so the -1 must come from the call.
  std::thread([&] { result = host.ChromaDialog({}, p, out); }).join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(p.hues.empty());
  // Every other dialog as well: nothing shown, previewed or changed.
  qxfc_dialogs::CustomLutResult lut{1, 2, 3};
  qxfc_dialogs::FilterMatrix matrix;
  matrix.SetSize(3, 3);
  // A copy taken before the calls, to show that the refused defect filter dialog left the matrix
  // alone.
  const qxfc_dialogs::FilterMatrix before = matrix;
  std::vector<int> results;
  std::thread([&] {
    results = {host.GammaDialog(), host.FilterDialog(), host.BlackLevelDialog(p),
               host.CustomLutDialog({4095, 0, 100, 12}, p, lut), host.DefectFilterDialog(matrix),
               host.LutSelMessage()};
  }).join();
  // Six calls, six refusals. The parentheses matter: braces would make a list of the two values 6
  // and -1.
  EXPECT_EQ(results, std::vector<int>(6, -1));
  EXPECT_TRUE(p.lut.empty());
  EXPECT_EQ(p.frames, 0);
  EXPECT_EQ(lut.upper, 1);
  EXPECT_EQ(matrix, before);
}

TEST(DialogWidgets, GalleryWritesEveryDialog) {
  const QString dir = QString(ZEN_BINARY_DIR) + "/screenshots/dialogs";
  QProcess gallery;
  gallery.start(QXFC_GALLERY, {dir});
  // False when the program can't start as well as when it runs longer than a minute.
  ASSERT_TRUE(gallery.waitForFinished(60000));
  EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
  for (const char* name : {"dlg203.png", "dlg204.png", "dlg129-12.png", "dlg129-10.png", "dlg201.png", "dlg202.png",
                           "dlg212.png", "dlg213.png", "dlg214.png"}) {
    const QImage image(dir + "/" + name);
    // A missing or unreadable file loads as a null image, so this also checks that the gallery
    // wrote the picture.
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_GT(image.width(), 200) << name;
  }
}

}  // namespace

namespace {

// Runs a program with the test's own registry; answers its standard output.
QString RunTool(const QString& program, const QStringList& args, const QString& registry, int* exitCode) {
  QProcess p;
  // The child gets the full system environment with two entries replaced. This process's own
  // environment stays as it is, and the registry used is the one passed in.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ZENTARO_REGISTRY", registry);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(program, args);
  // A program that can't start or runs past two minutes gives exit code -1 and empty text, so
  // callers checking for 0 fail on it.
  if (!p.waitForFinished(120000)) {
    *exitCode = -1;
    return {};
  }
  *exitCode = p.exitCode();
  // Standard error is appended to standard output, so the text searches and failure messages of
  // the callers cover both.
  return QString::fromLocal8Bit(p.readAllStandardOutput()) + QString::fromLocal8Bit(p.readAllStandardError());
}

// Runs the whole chain in separate processes: register the module, generate a recording, then let
// a client open dialogs on it and save pictures. The steps share one registry file, so
// registration has to come first.
TEST(DialogWidgets, LiveChromaOverTheModuleAndTheConsoleClient) {
  const QString dir = QString(ZEN_BINARY_DIR) + "/screenshots/dialogs";
  QDir().mkpath(dir);
  // The process id keeps runs going on at the same time apart; leftovers under the same id are
  // cleared before use.
  const QString scratch = QDir::tempPath() + QString("/qxdlg-%1").arg(QCoreApplication::applicationPid());
  QDir(scratch).removeRecursively();
  QDir().mkpath(scratch);
  const QString registry = scratch + "/reg.db", rec = scratch + "/qx.vsf";
  int rc = 0;
  RunTool(ZEN_ZREGSVR, {QX_MODULE}, registry, &rc);
  ASSERT_EQ(rc, 0);
  RunTool(VSFFGEN, {"--series", "qx", "--width", "640", "--height", "480", "--frames", "10", rec}, registry, &rc);
  ASSERT_EQ(rc, 0);

  const QString shot = dir + "/chroma-live.png";
  // An older picture is removed first, so that the image loaded below can only come from this run.
  QFile::remove(shot);
  const QString out = RunTool(QXDLG, {rec, "CustomChromaDlg", "--screenshot", shot, "--close", "ok"}, registry, &rc);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("CustomChromaDlg=1")) << out.toStdString();
  const QImage image(shot);
  // The recording is 640 wide, so a wider picture holds more than the bare frame.
  EXPECT_GT(image.width(), 640);

  // The new dialogs over the live preview as well, each closed as asked.
  const struct {
    const char* member;
    const char* shot;
    const char* close;
    const char* result;
  } more[] = {{"FpnBlackOffsetDlg", "black-level-live.png", "cancel", "FpnBlackOffsetDlg=2"},
              {"ShowDefectFilter", "defect-live.png", "ok", "ShowDefectFilter=-1"},
              {"CustomGammaDlg", "gamma-live.png", "ok", "CustomGammaDlg=-1"}};
  for (const auto& m : more) {
    const QString path = dir + "/" + m.shot;
    QFile::remove(path);
    const QString o = RunTool(QXDLG, {rec, m.member, "--screenshot", path, "--close", m.close}, registry, &rc);
    EXPECT_EQ(rc, 0) << o.toStdString();
    EXPECT_TRUE(o.contains(m.result)) << o.toStdString();  // members without a result leave -1
    EXPECT_GT(QImage(path).width(), 640) << m.member;
  }

  // A console client has no QApplication: nothing shows and -1 comes back.
  const QString console = RunTool(QXCONV, {"dialog", rec, "CustomChromaDlg"}, registry, &rc);
  // A refused dialog is a result and not an error of the tool, so the exit code is still 0.
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(console.contains("CustomChromaDlg=-1")) << console.toStdString();
  QDir(scratch).removeRecursively();
}

}  // namespace

namespace {

TEST(DialogWidgets, CustomLutFieldsSpinsAndOkMessages) {
  App();
  RecordingPreview p;
  // The order is upper, lower, gamma in hundredths. Here upper 100 lies below lower 4000, which
  // means an inverted curve: the dialog shows the larger number in the upper field, the smaller in
  // the lower one, and checks the inversion box. Gamma 45 appears as 0.45.
  qxfc_dialogs::CustomLutInput in{100, 4000, 45, 12};
  qxfc_ui::CCustomLutDlg2 dlg(in, p);
  dlg.show();
  auto* upper = Child<QLineEdit>(dlg, "id1002");
  auto* lower = Child<QLineEdit>(dlg, "id1009");
  auto* gamma = Child<QLineEdit>(dlg, "id1004");
  auto* inv = Child<QCheckBox>(dlg, "id1008");
  ASSERT_TRUE(upper && lower && gamma && inv);
  EXPECT_EQ(upper->text(), "4000");
  EXPECT_EQ(lower->text(), "100");
  EXPECT_EQ(gamma->text(), "0.45");
  EXPECT_TRUE(inv->isChecked());
  // Opening has already previewed the curve once, with the ends in their inverted order, so the
  // counts below start from one.
  ASSERT_EQ(p.lut.size(), 1u);
  EXPECT_EQ(p.lut[0], (std::array<int, 3>{100, 4000, 45}));

  // Escape neither leaves nor cancels; Enter commits the field only; the
  // number style takes digits alone.
  upper->setFocus();
  upper->selectAll();
  // Traced by key: 'a', '-' and '.' are refused, 3, 5, 0, 0 fill the field, and the 7 would be a
  // fifth digit.
  QTest::keyClicks(upper, "3a-5.007");
  EXPECT_EQ(upper->text(), "3500");  // digits only, four of them
  QTest::keyClick(upper, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  QTest::keyClick(upper, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_EQ(p.lut.size(), 2u);
  // While the curve is inverted, the number in the upper field goes out as the second value, so
  // 3500 replaces 4000 there.
  EXPECT_EQ(p.lut[1], (std::array<int, 3>{100, 3500, 45}));
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());

  // Spin steps wait for the single-shot timer: one preview for a burst.
  auto* spin = Child<qxfc_ui::CSpinButton>(dlg, "id1003");
  ASSERT_NE(spin, nullptr);
  // The field counts up at once, 3500 to 3505, but the preview count stays at two until the timer
  // fires.
  for (int i = 0; i < 5; ++i) spin->Step(1);
  EXPECT_EQ(upper->text(), "3505");
  EXPECT_EQ(p.lut.size(), 2u);
  EXPECT_TRUE(dlg.PreviewTimer().Active());
  EXPECT_EQ(dlg.PreviewTimer().Timer()->interval(), 800);
  EXPECT_TRUE(dlg.PreviewTimer().Timer()->isSingleShot());
  // Runs the event loop until the third preview arrives, which the timer's 800 ms fit well within
  // the limit of 5000.
  QTRY_COMPARE_WITH_TIMEOUT(p.lut.size(), std::size_t(3), 5000);
  EXPECT_EQ(p.lut[2], (std::array<int, 3>{100, 3505, 45}));

  // A gamma above 10 is written back as 10.00, longer than one may type.
  gamma->setFocus();
  gamma->selectAll();
  QTest::keyClicks(gamma, "12");
  QTest::keyClick(gamma, Qt::Key_Enter);
  EXPECT_EQ(gamma->text(), "10.00");
  // Previews take gamma in hundredths, so 10.00 arrives as 1000.
  EXPECT_EQ(p.lut.back()[2], 1000);
  gamma->selectAll();
  QTest::keyClicks(gamma, ".45");
  QTest::keyClick(gamma, Qt::Key_Enter);
  EXPECT_EQ(gamma->text(), "0.45");

  // OK with a bad field: its message, the field selected, the dialog stays.
  const struct {
    QLineEdit* field;
    const char* text;
    const char* message;
  } bad[] = {{upper, "9999", "入力最大値が不正です。"},
             {lower, "4095", "入力最小値が不正です。"},
             {gamma, "0", "ガンマ値が不正です。"}};
  for (const auto& b : bad) {
    // The texts are put back at the end of each round, so every round has a single bad field and
    // the message can be traced to it.
    const QString keepU = upper->text(), keepL = lower->text(), keepG = gamma->text();
    inv->setFocus();  // no field is being left while OK checks
    b.field->setText(b.text);
    QString seen;
    QTimer poll;
    // The message box runs a modal loop inside accept(), so only a timer can read its text and
    // close it; without it the call below would not return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen = box->text();
        box->accept();
      }
    });
    poll.start(10);
    // Calls the slot by name through the meta-object, which works whatever its access. The direct
    // connection makes it return only after the check and its message are over.
    QMetaObject::invokeMethod(&dlg, "accept", Qt::DirectConnection);
    poll.stop();
    EXPECT_EQ(seen, QString::fromUtf8(b.message));
    // The whole entry is selected, so the next key typed replaces it.
    EXPECT_EQ(b.field->selectedText(), b.text);
    EXPECT_EQ(dlg.result(), 0);
    upper->setText(keepU), lower->setText(keepL), gamma->setText(keepG);
  }
  // Failed previews say so once each.
  p.lutSucceeds = false;
  QString failure;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      failure = box->text();
      box->accept();
    }
  });
  poll.start(10);
  // Toggling the inversion previews at once. That preview fails, and its message is closed by the
  // timer before click() returns.
  inv->click();
  poll.stop();
  EXPECT_EQ(failure, "Failed Preview !");
  EXPECT_TRUE(dlg.isVisible());
  // The timer has stopped, so nobody would close a further failure message; the preview made by
  // the Cancel below has to succeed.
  p.lutSucceeds = true;
  static_cast<QDialog&>(dlg).reject();
  // Cancel goes back to the values the dialog opened with, not to the last ones committed, and
  // keeps their inverted order.
  EXPECT_EQ(p.lut.back(), (std::array<int, 3>{100, 4000, 45}));
}

TEST(DialogWidgets, BlackLevelFieldAndKeys) {
  App();
  RecordingPreview p;
  qxfc_ui::CFPNOffsDlg dlg(p);
  dlg.show();
  auto* level = Child<QLineEdit>(dlg, "id206");
  ASSERT_NE(level, nullptr);
  // The field shows 16 minus the stored offset, so offset 0 reads as 16.
  EXPECT_EQ(level->text(), "16");
  EXPECT_FALSE(Child<QPushButton>(dlg, "id228")->isVisible());
  level->setFocus();
  level->selectAll();
  QTest::keyClicks(level, "-205");
  // The marker's scale is the level plus 496, so -205 sits at 291. Typing alone moves it; the
  // frame count below shows that only Enter previews.
  EXPECT_EQ(dlg.Logic().slider.Markers()[0].value, -205 + 496);  // the marker follows the typing
  {
    // The marker is drawn with its own icon (206), not another thumb's.
    auto* slider = Child<qxfc_ui::CCustomSlider>(dlg, "id209");
    ASSERT_NE(slider, nullptr);
    const QImage shot = slider->grab().toImage();
    const auto r = dlg.Logic().slider.ThumbRect(dlg.Logic().slider.Markers()[0]);
    const QImage icon = qxfc_ui::ThumbIcon(206).toImage();
    // Guards the comparison below: if both icons had the same colour at this pixel, a match would
    // not tell which one was drawn.
    ASSERT_NE(icon.pixelColor(8, 11), qxfc_ui::ThumbIcon(207).toImage().pixelColor(8, 11));
    EXPECT_EQ(shot.pixelColor(r.left + 8, r.top + 11), icon.pixelColor(8, 11));
  }
  QTest::keyClick(level, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  QTest::keyClick(level, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  // The level is turned back into an offset: 16 - (-205) = 221.
  EXPECT_EQ(p.offset, 221);
  EXPECT_EQ(p.frames, 1);
  // Sent to the dialog and not to a field, Enter must not trigger a button either.
  QTest::keyClick(&dlg, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  static_cast<QDialog&>(dlg).reject();
  // Cancel writes the opening offset back and previews the frame once more, which makes the second
  // one.
  EXPECT_EQ(p.offset, 0);
  EXPECT_EQ(p.frames, 2);
}

TEST(DialogWidgets, DefectFilterGridListsAndDefaultButton) {
  App();
  qxfc_dialogs::FilterMatrix m;
  m.SetSize(3, 3);
  // The centre of the 3 x 3 matrix. The 9 x 9 grid shows a matrix centred, so its first row and
  // column are (9 - 3) / 2 = 3 and this coefficient lands on grid (4, 4).
  m.rows[1].coef[1] = -4;
  qxfc_ui::CDefectFilterDlg dlg(m);
  dlg.show();
  int enabled = 0;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      auto* e = Child<QLineEdit>(dlg, QString("id%1").arg(qxfc_dialogs::DefectFilterDialogLogic::FieldId(r, c))
                                          .toUtf8()
                                          .constData());
      ASSERT_NE(e, nullptr);
      // Adds 1 for an enabled field and 0 for a disabled one; of the 81 fields, just the 3 x 3 in
      // the middle may be open.
      enabled += e->isEnabled();
    }
  EXPECT_EQ(enabled, 9);
  EXPECT_EQ(Child<QLineEdit>(dlg, "id356")->text(), "-4");  // grid (4, 4)
  EXPECT_EQ(Child<QPushButton>(dlg, "id2")->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
  auto* cols = Child<QComboBox>(dlg, "id230");
  // Index i stands for 2i + 1 columns: 1 is three, 2 is five.
  EXPECT_EQ(cols->currentIndex(), 1);
  cols->setCurrentIndex(2);
  // setCurrentIndex() doesn't emit activated(), which Qt keeps for a choice made by the user, so
  // the signal is sent by hand.
  emit cols->activated(2);
  // Five columns start at grid column (9 - 5) / 2 = 2, while the three rows still start at row 3,
  // so this field is now the matrix's first coefficient.
  EXPECT_TRUE(Child<QLineEdit>(dlg, "id344")->isEnabled());  // grid (3, 2)
  Child<QLineEdit>(dlg, "id344")->setText("9");
  // Enter is OK here.
  QTest::keyClick(&dlg, Qt::Key_Return);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(m.Columns(), 5);
  EXPECT_EQ(m.rows[0].coef[0], 9);
  // The new column on the left moves the old centre from coefficient 1 to 2: grid column 4 minus
  // the new start 2.
  EXPECT_EQ(m.rows[1].coef[2], -4);
}

TEST(DialogWidgets, GammaAndFilterChangeNothingAndTakeEnter) {
  App();
  qxfc_ui::CCustomGammaDlg gamma;
  gamma.show();
  auto* coef = Child<QLineEdit>(gamma, "id210");
  ASSERT_NE(coef, nullptr);
  EXPECT_NE(Child<qxfc_ui::CGraphWnd>(gamma, "id215"), nullptr);
  ASSERT_EQ(gamma.Logic().slider.Thumbs().size(), 1u);
  // setText() sends no keys, so text that is no number gets in whatever the field does with
  // typing.
  coef->setText("abc");
  QString seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = box->text();
      box->accept();
    }
  });
  poll.start(10);
  // Enter is OK in this dialog, and OK checks the coefficient first: a message comes up and the
  // dialog stays open.
  QTest::keyClick(&gamma, Qt::Key_Return);
  poll.stop();
  EXPECT_FALSE(seen.isEmpty());
  EXPECT_TRUE(gamma.isVisible());
  // Unlike in the dialogs with live previews, Escape closes this one.
  QTest::keyClick(&gamma, Qt::Key_Escape);
  EXPECT_FALSE(gamma.isVisible());

  qxfc_ui::CCustomFiletrDlg filter;
  filter.show();
  EXPECT_EQ(Child<QComboBox>(filter, "id219")->count(), 3);
  for (int id : {212, 218, 220, 260, 266})
    EXPECT_NE(filter.findChild<QLineEdit*>(QString("id%1").arg(id)), nullptr) << id;
  QTest::keyClick(&filter, Qt::Key_Return);
  // The filter dialog has nothing to refuse here, so Enter accepts it straight away.
  EXPECT_EQ(filter.result(), QDialog::Accepted);
}

}  // namespace
