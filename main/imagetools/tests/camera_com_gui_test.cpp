// The camera-settings frame's dialog buttons in the program, offscreen, over
// the real converter module registered in this test's own registry: the
// converter's own dialogs open modally over the program, and the video window
// follows what they preview. This executable links none of the converter's
// dialog code, so the process holds the module's copy only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zen/app/com_converter.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/imagefile/imagefile.h"
#include "zen/imagetools/camera_frames.h"
#include "zen/imagetools/ui/drive.h"
#include "zen/imagetools/ui/tools_ui.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::imagetools;
namespace fs = std::filesystem;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "zen_imagetools_com_gui_tests";
  static char* argv[] = {name, nullptr};
  static app::ZentaroApplication* a = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new app::ZentaroApplication(argc, argv);
  }();
  return *a;
}

void Spin(int ms = 20) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Events run until `done` holds or a generous limit passes; answers `done`.
bool SpinUntil(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

int Shell(const std::string& cmd) { return WEXITSTATUS(std::system(cmd.c_str())); }

bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// The program's main window and tools over a registry of the test's own
// with the converter module registered in it.
struct Program {
  fs::path dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<app::MainWindow> mw;
  std::unique_ptr<ImageToolsUi> tools;

  explicit Program(int conversionSetting) {
    App();
    dir = fs::temp_directory_path() / ("zen_tools_com_gui_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    EXPECT_EQ(Shell(std::string(ZEN_ZREGSVR) + " '" + ZEN_QX_MODULE + "' >/dev/null"), 0);
    settings.DefVidFPS = 25;
    settings.Tempfldr = (dir / "tmp").string();
    settings.Templates = (dir / "templates").string();
    settings.MMETShowTools = true;
    settings.VSFConversion = conversionSetting;
    mw = std::make_unique<app::MainWindow>(settings, ui);
    mw->dispatcher().converterFactory = [](std::string* why) { return app::CreateComConverter(why); };
    tools = std::make_unique<ImageToolsUi>(*mw);
    mw->resize(1200, 800);
    mw->show();
    Spin();
  }
  ~Program() {
    mw->close();
    Spin();
    tools.reset();
    mw.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A generated Qx recording opened in a window showing frame 3, with the
  // camera settings (tool 16) loaded for it.
  app::VideoWindow* openRecording(const std::string& extra) {
    const fs::path rec = dir / "qx.vsf";
    EXPECT_EQ(Shell(std::string(ZEN_VSFFGEN) + " --series qx --width 640 --height 480 --frames 10 --pattern bars " +
                    extra + " '" + rec.string() + "' >/dev/null"),
              0);
    if (mw->dispatcher().OpenMedia(rec.string()) != 0) {
      ADD_FAILURE() << (ui.shown.empty() ? std::string("no window") : ui.shown[0].text);
      return nullptr;
    }
    Spin();
    app::VideoWindow* v = mw->videoAt(0);
    mw->VideoActivated(v);
    v->showFrame(3, true);
    tools->controller().palette.LoadTools(16);
    Spin();
    EXPECT_NE(dynamic_cast<TVSFFFrame*>(tools->controller().host.frame()), nullptr);
    return v;
  }
  TVSFFFrame& frame() { return dynamic_cast<TVSFFFrame&>(*tools->controller().host.frame()); }
};

// Runs `press` while a polling timer waits for the converter's modal dialog
// and hands it to `inDialog`, which ends it.
void WithDialog(const std::function<void()>& press, const std::function<void(QDialog&)>& inDialog) {
  QTimer poll;
  bool seen = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || !dlg->isVisible()) return;
    poll.stop();
    seen = true;
    inDialog(*dlg);
    if (dlg->isVisible()) dlg->reject();
  });
  poll.start(20);
  press();
  poll.stop();
  EXPECT_TRUE(seen) << "no modal dialog came up";
}

// Types `text` into the dialog's field and presses Enter there.
bool Type(QDialog& dlg, const char* field, const char* text) {
  auto* e = dlg.findChild<QLineEdit*>(field);
  if (!e) {
    ADD_FAILURE() << "no field " << field;
    return false;
  }
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
  QTest::keyClick(e, Qt::Key_Return);
  return dlg.isVisible();
}

}  // namespace

TEST(CameraSettingsDialogs, CustomizeOpensTheConvertersChromaDialogAndTheWindowFollowsIt) {
  Program p(1);
  app::VideoWindow* v = p.openRecording("");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->state.conversionClass, 1);
  const cv::Mat before = v->view()->picture().clone();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(v->state.hue, 0);

  QString name, title;
  cv::Mat previewed;
  WithDialog([] { ASSERT_TRUE(PressControl("BitBtn24")); },
             [&](QDialog& dlg) {
               name = dlg.objectName();
               title = dlg.windowTitle();
               // The screen picture (the demo's) shows the dialog over the
               // video window that owns it.
               Spin();
               const QImage screen = GrabScreen();
               const QImage own = dlg.grab().toImage().convertToFormat(screen.format());
               const QRect at(dlg.geometry().topLeft(), own.size());
               EXPECT_TRUE(screen.rect().contains(at));
               EXPECT_TRUE(screen.copy(at) == own) << "the dialog is not in the screen picture";
               EXPECT_TRUE(Type(dlg, "id201", "90"));  // Enter previews without closing
               previewed = v->view()->picture().clone();
               dlg.accept();
             });
  EXPECT_EQ(name.toStdString(), "CCustomChromaDlg");
  EXPECT_EQ(title.toStdString(), "Chroma");
  ASSERT_TRUE(p.ui.shown.empty()) << p.ui.shown[0].text;
  // The window repainted from the preview while the dialog was up ...
  EXPECT_FALSE(Same(previewed, before));
  // ... and, after OK, shows what the converter's own client converts with
  // the hue rotated by 90 degrees.
  const std::string ref = (p.dir / "hue90.bmp").string();
  ASSERT_EQ(Shell(std::string(ZEN_QXCONV) + " dump '" + v->state.fileName + "' --class 1 --frame 3 --set Hue=90 --out '" +
                  ref + "' 2>/dev/null"),
            0);
  imagefile::LoadResult expected = imagefile::load(ref);
  ASSERT_TRUE(expected.ok()) << expected.error;
  EXPECT_TRUE(Same(v->view()->picture(), expected.image));
  EXPECT_TRUE(Same(previewed, expected.image));
  EXPECT_EQ(v->state.hue, 90);
  EXPECT_EQ(p.frame().VSFHueTrack, 90);
  auto* label = qobject_cast<QLabel*>(FindControl("VSFHueST"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "90");
  // With the dialog closed, the window repaints only from conversions it asks for.
  EXPECT_FALSE(v->paintOnConvert);

  // Cancel after a preview: the window is back to the hue it had.
  WithDialog([] { ASSERT_TRUE(PressControl("BitBtn24")); },
             [&](QDialog& dlg) {
               EXPECT_TRUE(Type(dlg, "id201", "-45"));
               EXPECT_FALSE(Same(v->view()->picture(), expected.image));
               dlg.reject();
             });
  EXPECT_EQ(v->state.hue, 90);
  EXPECT_TRUE(Same(v->view()->picture(), expected.image));
}

TEST(CameraSettingsDialogs, SetCustomLutOpensTheLutDialogAndTheWindowFollowsEachPreview) {
  // A Qx head the conversion library knows: class 2 converts it with the
  // library's tone curves, the custom one among them.
  Program p(2);
  app::VideoWindow* v = p.openRecording("--device qxl1");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->state.conversionClass, 2);
  ASSERT_TRUE(SetControl("LUTRadio", "2"));
  ASSERT_TRUE(p.ui.shown.empty()) << p.ui.shown[0].text;
  EXPECT_EQ(v->state.lutSelect, 2);
  ASSERT_FALSE(FindControl("CustLutBut")->isHidden());
  Spin();
  const cv::Mat before = v->view()->picture().clone();

  QString name;
  std::vector<cv::Mat> shown;
  bool ticking = false;
  WithDialog([] { ASSERT_TRUE(PressControl("CustLutBut")); },
             [&](QDialog& dlg) {
               name = dlg.objectName();
               ticking = p.frame().Timer1;
               cv::Mat last = before;
               // Upper end 600, then lower end 300: the window's timer shows
               // each preview while the dialog stays up.
               for (auto [field, text] : {std::pair{"id1002", "600"}, std::pair{"id1009", "300"}}) {
                 EXPECT_TRUE(Type(dlg, field, text)) << field;
                 EXPECT_TRUE(SpinUntil([&] { return !Same(v->view()->picture(), last); })) << field;
                 Spin(600);  // a few more ticks: the picture stays with the preview
                 last = v->view()->picture().clone();
                 shown.push_back(last);
               }
               dlg.accept();
             });
  EXPECT_EQ(name.toStdString(), "CCustomLutDlg2");
  EXPECT_TRUE(ticking);
  EXPECT_FALSE(p.frame().Timer1);
  ASSERT_TRUE(p.ui.shown.empty()) << p.ui.shown[0].text;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_FALSE(Same(shown[0], before));
  EXPECT_FALSE(Same(shown[1], shown[0]));
  // OK keeps the last preview's curve: the window shows it after the dialog.
  EXPECT_TRUE(Same(v->view()->picture(), shown[1]));
}
