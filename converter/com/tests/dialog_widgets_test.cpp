// The converter dialogs' Qt widgets on the offscreen platform: keys in the
// number fields, previews from typed values, the host's refusals and the
// gallery's pictures.
#include <gtest/gtest.h>

#include <array>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QGroupBox>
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

QApplication& App() {
  static int argc = 1;
  static char name[] = "qx_vsff_fc_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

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
    return lutSucceeds;
  }
  bool PreviewFrame() override {
    ++frames;
    return true;
  }
  int16_t FpnBlackOffset() const override { return static_cast<int16_t>(offset); }
  void SetFpnBlackOffset(uint16_t v) override { offset = v; }
  void LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) override {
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

template <class W>
W* Child(QWidget& dlg, const char* id) {
  W* w = dlg.findChild<W*>(id);
  EXPECT_NE(w, nullptr) << id;
  return w;
}

TEST(DialogWidgets, GainFieldsCommitOnEnterAndSwallowEscape) {
  App();
  RecordingPreview p;
  std::vector<uint16_t> plane(64 * 64, 300);
  qxfc_dialogs::GainDialogInput in;
  in.width = 64, in.rows = 64, in.plane = plane.data(), in.planeSamples = plane.size();
  in.yLower = 64, in.yUpper = 1023;
  qxfc_ui::CCustomGainDlg dlg(in, p);
  dlg.show();
  auto* contrast = Child<QLineEdit>(dlg, "id207");
  ASSERT_NE(contrast, nullptr);
  EXPECT_EQ(contrast->text(), "100");
  contrast->setFocus();
  contrast->selectAll();
  QTest::keyClicks(contrast, "200");
  QTest::keyClick(contrast, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_EQ(p.gain.size(), 1u);
  EXPECT_EQ(p.gain[0], std::make_pair(0, 200));
  QTest::keyClick(contrast, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.findChild<QGroupBox*>("id245")->isVisible(), false);  // ShowMaxMinAve 0
  static_cast<QDialog&>(dlg).reject();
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
  EXPECT_EQ(hue->text(), "180");
  ASSERT_EQ(p.hues.size(), 1u);
  EXPECT_EQ(p.hues[0].first, 180);
  // '-' is refused in the chroma field, a second '.' too.
  chroma->setFocus();
  chroma->selectAll();
  QTest::keyClicks(chroma, "-1.2.5");
  EXPECT_EQ(chroma->text(), "1.25");
  QTest::keyClick(chroma, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
}

TEST(DialogWidgets, LutSelectionMessageHidesCancel) {
  App();
  qxfc_ui::CLutSelDlg dlg;
  dlg.show();
  auto* line = dlg.findChild<QLabel*>("id214text");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Illegal KRDlib.dll. It doesn't support sdp_set_lut().");
  EXPECT_TRUE(Child<QPushButton>(dlg, "id1")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(dlg, "id2")->isVisible());
}

class ThrowingPreview : public RecordingPreview {
 public:
  bool PreviewHueChroma(int, float) override { throw std::runtime_error("unexpected"); }
};

TEST(DialogWidgets, UnexpectedPreviewErrorEndsTheDialogAndTravelsOn) {
  App();
  ThrowingPreview p;
  qxfc_ui::QtDialogHost host;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || !dlg->isVisible()) return;
    poll.stop();
    auto* hue = dlg->findChild<QLineEdit*>("id201");
    if (hue == nullptr) {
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
  std::thread([&] { result = host.ChromaDialog({}, p, out); }).join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(p.hues.empty());
}

TEST(DialogWidgets, GalleryWritesEveryDialog) {
  const QString dir = QString(ZEN_BINARY_DIR) + "/screenshots/dialogs";
  QProcess gallery;
  gallery.start(QXFC_GALLERY, {dir});
  ASSERT_TRUE(gallery.waitForFinished(60000));
  EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
  for (const char* name : {"dlg203.png", "dlg204.png", "dlg214.png"}) {
    const QImage image(dir + "/" + name);
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_GT(image.width(), 200) << name;
  }
}

}  // namespace

namespace {

// Runs a program with the test's own registry; answers its standard output.
QString RunTool(const QString& program, const QStringList& args, const QString& registry, int* exitCode) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ZENTARO_REGISTRY", registry);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(120000)) {
    *exitCode = -1;
    return {};
  }
  *exitCode = p.exitCode();
  return QString::fromLocal8Bit(p.readAllStandardOutput()) + QString::fromLocal8Bit(p.readAllStandardError());
}

TEST(DialogWidgets, LiveChromaOverTheModuleAndTheConsoleClient) {
  const QString dir = QString(ZEN_BINARY_DIR) + "/screenshots/dialogs";
  QDir().mkpath(dir);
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
  QFile::remove(shot);
  const QString out = RunTool(QXDLG, {rec, "CustomChromaDlg", "--screenshot", shot, "--close", "ok"}, registry, &rc);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("CustomChromaDlg=1")) << out.toStdString();
  const QImage image(shot);
  EXPECT_GT(image.width(), 640);

  // A console client has no QApplication: nothing shows and -1 comes back.
  const QString console = RunTool(QXCONV, {"dialog", rec, "CustomChromaDlg"}, registry, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(console.contains("CustomChromaDlg=-1")) << console.toStdString();
  QDir(scratch).removeRecursively();
}

}  // namespace
