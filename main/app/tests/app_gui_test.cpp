// The program's windows, offscreen, with a scripted user interface and a
// registry file of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QCheckBox>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QScreen>
#include <QSlider>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "main_window_fixture.h"
#include "media_fixture.h"
#include "overlay_fixture.h"
#include "zen/app/ui/control_bar.h"
#include "zen/app/ui/frame_slider.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/qt_ui.h"
#ifdef ZEN_HAVE_GRAPHS
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#endif
#include "zen/shell/helpers.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/timing.h"

using namespace zen;
using namespace zen::app;
using zen::test::Blended;
using zen::test::SamePicture;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The one application object of the executable, which the other windows'
// tests share.
QApplication& App() { return zen::test::GuiApplication("zen_app_gui_tests"); }

// QTest's own wait needs a QTest run around it; this one spins the loop.
void Spin(int ms) {
  // The loop polls in slices of at most 5 ms until the time is up, so timers that fall due
  // meanwhile get their events without an enclosing exec().
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A file that cannot be opened gives an empty string, since the iterator over a failed stream is
// at its end at once. The start-up test polls its trace file this way before the program has
// created it.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The fixture each GUI test builds on: a main window with its own folder, settings and scripted
// answers. The window works on the settings and the user interface held here, so a test can change
// a setting or queue an answer at any moment and the next command sees it. The folder is declared
// first and therefore removed last, after the window that may still have files in it.
struct Gui {
  TempDir dir;
  int64_t nowMs = 0;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<MainWindow> mw;
  Gui() {
    // Qt needs the application object before the first widget, so this comes ahead of the window.
    App();
    // The registry path is set before the window is made, so that settings are read from and saved
    // to the test's folder.
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    // The window's clock reads nowMs, which moves only when a test adds to it. Master play
    // therefore gives the same times on a slow machine as on a fast one.
    mw = std::make_unique<MainWindow>(settings, ui, [this] { return nowMs; });
    mw->show();
  }
  ~Gui() {
    // The window goes first, while the settings and the user interface it works with are still
    // alive; child windows that put off their deletion are then deleted at once instead of in a
    // later test.
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  VideoWindow* video(int i) { return mw->videoAt(i); }
  // Closing a window only schedules its deletion, and processEvents() leaves such deletions
  // pending when no event loop is running. They are sent explicitly, so call this before checking
  // that a closed window has left the workspace.
  static void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

TEST(MainWindowGui, TwoWindowsInStep) {
  Gui g;
  // The last two arguments are the frame rate and the frame that lies at time zero. At 1000 frames
  // a second, a.avi starts at -0.1 s and b.avi at 0 s.
  test::MakeAvi(g.dir / "a.avi", 64, 48, 200, 1000, 100);
  test::MakeAvi(g.dir / "b.avi", 64, 48, 200, 1000, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "b.avi"), 0);
  VideoWindow* a = g.video(0);
  VideoWindow* b = g.video(1);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(a->parentWidget(), g.mw.get());
  EXPECT_TRUE(a->windowFlags() & Qt::Window);
  // The master range is the union of both files: a.avi gives the start, -0.1 s, and b.avi the end,
  // 0.2 s. Counted in steps of 0.001 s that is -100 to 200.
  EXPECT_EQ(g.mw->controlModel().slider().beg(), -100);
  EXPECT_EQ(g.mw->controlModel().slider().end(), 200);
  EXPECT_EQ(g.mw->controlBar()->inText(), "-0.1000s");
  EXPECT_EQ(g.mw->controlBar()->outText(), "0.20000s");
  EXPECT_FLOAT_EQ(g.mw->clock().step(), 0.001f);

  g.mw->controlBar()->speedBox()->setValue(25);
  // The speed is in ticks a second, so 25 gives an interval of 1000 / 25 = 40 ms.
  EXPECT_EQ(g.mw->playTimer().interval(), 40);
  g.mw->controlBar()->button("Play")->trigger();
  EXPECT_TRUE(g.mw->playTimer().isActive());
  EXPECT_FALSE(a->transportBar()->isEnabled());
  // The ticks are made by hand, each with 40 ms added to the fake clock first. Ten of them move
  // the master time ten steps, from 0 to 0.010 s, which is frame 100 + 10 = 110 in a.avi and frame
  // 10 in b.avi.
  for (int i = 0; i < 10; ++i) {
    g.nowMs += 40;
    g.mw->tickClock();
  }
  EXPECT_NEAR(g.mw->clock().time(), 0.010, 1e-6);
  EXPECT_EQ(test::FrameIndexOf(a->view()->picture()), 110);
  EXPECT_EQ(test::FrameIndexOf(b->view()->picture()), 10);
  EXPECT_EQ(a->panelText(0), "110 {0:199}");
  EXPECT_EQ(a->panelText(1), "Time : 0.01 sec");
  EXPECT_EQ(a->panelText(2), "a.avi");

  g.mw->controlBar()->button("Stop")->trigger();
  EXPECT_FALSE(g.mw->playTimer().isActive());
  EXPECT_TRUE(a->transportBar()->isEnabled());
  g.mw->controlBar()->button("Rewind")->trigger();
  EXPECT_NEAR(g.mw->clock().time(), -0.1, 1e-6);
  // At -0.1 s b.avi would be at frame -100, so it stays on its first frame.
  EXPECT_EQ(b->panelText(0), "0 {0:199}");
  EXPECT_EQ(test::FrameIndexOf(b->view()->picture()), 0);

  // The splice monitor's timing call: the newest window takes the rate and
  // T-zero and is bound to the clock again.
  b->localStep(1);
  EXPECT_EQ(g.mw->setNewestVideoTiming(500, 20), 0);
  EXPECT_TRUE(b->synchronised());
  EXPECT_EQ(b->state.tzero, 20);
  EXPECT_EQ(b->state.currentFrame, 0);  // t = -0.1 s at 500 fps is frame -30, clamped

  // Keys: the main window steps the master time, a video window itself.
  QTest::keyClick(g.mw.get(), Qt::Key_Right);
  EXPECT_NEAR(g.mw->clock().time(), -0.099, 1e-6);
  QTest::keyClick(a, Qt::Key_Right);
  // The master step to -0.099 s brought this window to frame 100 - 99 = 1, so its own key makes it
  // 2. Stepping by itself also unbinds it from the clock, and "Synchronize" takes it back to frame
  // 1.
  EXPECT_EQ(a->state.currentFrame, 2);
  EXPECT_FALSE(a->synchronised());
  a->action("Synchronize")->trigger();
  EXPECT_EQ(a->state.currentFrame, 1);

  // The video tools switch together; "Close All" empties the list.
  g.mw->showHideVideoTools();
  EXPECT_FALSE(a->toolBandsVisible());
  EXPECT_FALSE(b->toolBandsVisible());
  g.mw->showHideVideoTools();
  EXPECT_TRUE(b->toolBandsVisible());
  g.mw->closeAllCommand();
  Gui::flush();
  EXPECT_TRUE(g.mw->workspace().videos.empty());
}

// Local play runs on the window's own timer and in real time: the fixture's clock stays at 0
// throughout, so the frames advance only because events are being processed.
TEST(MainWindowGui, LocalPlayAndClosingDuringIt) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 32, 16, 20, 100, 0);
  test::MakeTiffSeries(g.dir.path, "one-of-a-kind", 1, 1, 16, 8);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* a = g.video(0);
  a->action("Local Play")->trigger();
  EXPECT_TRUE(a->playTimer().isActive());
  EXPECT_TRUE(a->localPlay.running());
  EXPECT_EQ(a->slider.subEnd(), 19);
  a->playTimer().setInterval(1);
  // The wait ends as soon as frame 3 is reached and gives up after 100 rounds of 5 ms, so a play
  // that does not start fails the check below instead of hanging.
  for (int i = 0; i < 100 && a->state.currentFrame < 3; ++i) Spin(5);
  EXPECT_GE(a->state.currentFrame, 3);
  EXPECT_EQ(a->panelText(0).toStdString(), std::to_string(a->state.currentFrame) + " {0:19}");
  // The window is closed with its play timer still running. The short spin after the checks gives
  // a tick that outlived the window the chance to show itself.
  a->close();
  Gui::flush();
  EXPECT_TRUE(g.mw->workspace().videos.empty());
  Spin(10);

  // A single image hides its transport and ignores the clock.
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "one-of-a-kind0001.tif"), 0);
  // The first window has left the list, so index 0 is now the image.
  VideoWindow* s = g.video(0);
  EXPECT_TRUE(s->singleImage);
  EXPECT_FALSE(s->transportBar()->isVisible());
  const int shown = s->state.currentFrame;
  g.mw->setTime(0.5f);
  EXPECT_EQ(s->state.currentFrame, shown);
}

TEST(MainWindowGui, OpenReopenAndPersistRecentFiles) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 32, 16, 20, 100, 0);
  test::MakeAvi(g.dir / "b.avi", 32, 16, 20, 100, 0);
  EXPECT_FALSE(g.mw->reopenMenu()->menuAction()->isVisible());
  // The dialog opens on the last filter used and remembers the one chosen.
  g.settings.LastLoad = 3;
  // Answers are queued before the command that asks for them: the dialog takes filter 2 and the
  // two files from here without waiting for a user.
  g.ui.filterIndexes.push_back(2);
  g.ui.answerFiles({g.dir / "a.avi", g.dir / "b.avi"});
  g.mw->openFileCommand();
  EXPECT_EQ(g.ui.lastDialog.filterIndex, 3);
  EXPECT_EQ(g.settings.LastLoad, 2);
  ASSERT_EQ(g.mw->workspace().videos.size(), 2u);
  // The files open in the order given and each goes to the front of the list, so the last one
  // opened, b.avi, comes first.
  EXPECT_EQ(g.settings.recent[0], g.dir / "b.avi");
  EXPECT_EQ(g.settings.recent[1], g.dir / "a.avi");
  EXPECT_EQ(g.settings.Defdir, g.dir.path.string());
  QList<QAction*> items = g.mw->reopenMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_TRUE(g.mw->reopenMenu()->menuAction()->isVisible());
  // Entry 1 is a.avi, and choosing it opens a further window even though the file is already open
  // in one.
  items[1]->trigger();
  ASSERT_EQ(g.mw->workspace().videos.size(), 3u);
  EXPECT_EQ(g.mw->workspace().newestVideo()->state.fileName, g.dir / "a.avi");

  // Extract Frame writes numbered temporary files and opens each.
  VideoWindow* a = g.video(0);
  a->localStep(5);
  // The number in the name counts up, so the second call does not overwrite the first file,
  // although both hold the same frame 5.
  std::string f0 = a->extractFrame();
  std::string f1 = a->extractFrame();
  EXPECT_EQ(f0, (g.dir.path / "tmp" / "QZTMP0~.bmp").string());
  EXPECT_EQ(f1, (g.dir.path / "tmp" / "QZTMP1~.bmp").string());
  // Three windows were open before, and each of the two extracted frames added one.
  ASSERT_EQ(g.mw->workspace().videos.size(), 5u);
  imagefile::LoadResult r = imagefile::load(f1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(cv::norm(r.image, a->view()->picture(), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(g.video(4)->view()->picture(), a->view()->picture(), cv::NORM_INF), 0);

  // A busy window refuses the exit: nothing closes and nothing is saved.
  const fs::path reg = g.dir.path / "registry.db";
  // The registry file may not exist yet. Both readings then count as empty, so the comparison
  // after the refused exit also catches a file newly created by it.
  const std::string regBefore = fs::exists(reg) ? ReadAll(reg) : "";
  // A hold marks the window as busy until the matching unhold(), and one busy window is enough to
  // stop the whole program from closing.
  a->hold();
  EXPECT_FALSE(g.mw->close());
  EXPECT_TRUE(g.ui.sawText("Child windows are busy. Please stop child windows tracking before closing."));
  EXPECT_EQ(g.mw->workspace().videos.size(), 5u);
  EXPECT_EQ(fs::exists(reg) ? ReadAll(reg) : "", regBefore);
  EXPECT_TRUE(fs::exists(f0));
  a->unhold();

  // With the hold gone the same call succeeds: it closes the windows, removes the extracted
  // temporary files and writes the settings.
  EXPECT_TRUE(g.mw->close());
  Gui::flush();
  EXPECT_TRUE(g.mw->workspace().videos.empty());
  EXPECT_FALSE(fs::exists(f0));
  EXPECT_FALSE(fs::exists(f1));
  shell::Settings back;
  shell::LoadSettings(back);
  // b.avi still leads the list, so neither reopening a.avi nor opening the extracted frames
  // changed the order.
  EXPECT_EQ(back.recent[0], g.dir / "b.avi");
  EXPECT_EQ(back.Defdir, g.dir.path.string());
  // A separate process reads the value back, which shows that it reached the file and not just
  // this program's memory. It finds the test's registry through the environment it inherits.
  std::string cmd = std::string(ZEN_BINARY_DIR) + "/platform/registry/zreg query 'HKCU\\Software\\Tarnel\\Zentaro2009' /v MRU0 > '" +
                    (g.dir / "zreg.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(ReadAll(g.dir.path / "zreg.txt").find(g.dir / "b.avi"), std::string::npos) << ReadAll(g.dir.path / "zreg.txt");
}

TEST(MainWindowGui, CommandLineAndFailedOpen) {
  Gui g;
  imagefile::saveJpeg(g.dir / "a-b-c.jpg", test::IndexFrame(1, 16, 8), 95);
  imagefile::saveJpeg(g.dir / "seq0001.jpg", test::IndexFrame(1, 16, 8), 95);
  imagefile::saveJpeg(g.dir / "seq0002.jpg", test::IndexFrame(2, 16, 8), 95);
  // This name has two minuses and is refused with a message before any window is made.
  g.mw->dispatcher().OpenFromCommandLine(g.dir / "a-b-c.jpg");
  ASSERT_EQ(g.ui.shown.size(), 1u);
  EXPECT_EQ(g.ui.shown[0].text, "Invalid filename, too many minuses");
  EXPECT_TRUE(g.mw->workspace().videos.empty());
  g.mw->dispatcher().OpenFromCommandLine(g.dir / "seq0001.jpg");
  ASSERT_EQ(g.mw->workspace().videos.size(), 1u);
  // Naming one numbered file opens the whole series: seq0002.jpg is found beside it, so the last
  // frame is 2.
  EXPECT_EQ(g.video(0)->state.lastFrame, 2);
  // Files opened from the command line are not entered in the recent list.
  EXPECT_EQ(g.settings.recent[0], "");

  std::ofstream(g.dir / "cut.avi") << "RIFF\x10\0\0\0AVI LIST";
  // The earlier message is dropped so that the count below covers this command alone.
  g.ui.shown.clear();
  g.ui.answerFiles({g.dir / "cut.avi"});
  g.mw->openFileCommand();
  ASSERT_EQ(g.ui.shown.size(), 2u);  // the dialog, then the message
  // Only the first line is compared, as the message goes on after it.
  const std::string& text = g.ui.shown[1].text;
  EXPECT_EQ(text.substr(0, text.find('\n')), "The AVI cannot be opened due to corruption or no codec present");
  EXPECT_EQ(g.mw->workspace().videos.size(), 1u);
  // The one owned window is the series opened before; the failed attempt must not leave a window
  // of its own behind.
  EXPECT_EQ(g.mw->owned().size(), 1);
  // ReOpen offers only files that opened.
  EXPECT_EQ(g.settings.recent[0], "");
  EXPECT_FALSE(g.mw->reopenMenu()->menuAction()->isVisible());
}

TEST(MainWindowGui, ADebugLogThatCannotBeWrittenReachesTheErrorBox) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 32, 16, 5, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  g.settings.Debugon = true;
  // The temporary folder names a place below a plain file.
  std::ofstream(g.dir / "plain") << "x";
  // No folder can be created below a plain file, so writing the log fails whatever rights the test
  // runs with.
  g.settings.Tempfldr = (g.dir.path / "plain" / "tmp").string();
  // Closing a video writes a line to the debug log, which is what meets the bad folder here.
  g.video(0)->close();
  Gui::flush();
  ASSERT_EQ(g.ui.shown.size(), 1u);
  EXPECT_EQ(g.ui.shown[0].kind, "error");
  EXPECT_NE(g.ui.shown[0].text.find("ZET09_Debug.log"), std::string::npos);
  // The failed log is reported but does not stop the window from closing.
  EXPECT_TRUE(g.mw->workspace().videos.empty());

  // A log that can be written shows nothing.
  g.settings.Tempfldr = g.dir / "tmp";
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  g.video(0)->close();
  Gui::flush();
  // The list was not cleared, so a count still at 1 means that this close added no message.
  EXPECT_EQ(g.ui.shown.size(), 1u);
  EXPECT_NE(ReadAll(fs::path(g.dir / "tmp") / "ZET09_Debug.log").find("[V08] Close Video Vid Index = 0"),
            std::string::npos);
}

TEST(MainWindowGui, AWindowPlacedOffTheScreenComesBackWithItsTitleBar) {
  struct Case {
    QPoint wanted;
    QSize size;
    QPoint placed;
  };
  // The free area ends at x = 1000 and y = 730. A window of 300 by 200 wanted at (900, 650) is
  // pulled back to 1000 - 300 = 700 and 730 - 200 = 530. One larger than the area goes to the top
  // left corner, because the title bar must stay in reach even if the other edges do not fit.
  const QRect free(0, 30, 1000, 700);  // a panel above
  for (const Case& c : {Case{{-40, -20}, {300, 200}, {0, 30}}, Case{{900, 650}, {300, 200}, {700, 530}},
                        Case{{100, 100}, {300, 200}, {100, 100}}, Case{{50, 50}, {1200, 900}, {0, 30}}}) {
    EXPECT_EQ(PlaceInside(free, c.wanted, c.size), c.placed) << c.wanted.x() << "," << c.wanted.y();
  }

  Gui g;
  test::MakeAvi(g.dir / "a.avi", 32, 16, 5, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* w = g.video(0);
  const QRect screen = w->screen()->availableGeometry();
  // The move is made while the window is hidden, so that the show that follows meets a position
  // off the screen and has to correct it.
  w->hide();
  w->move(screen.left() - 200, screen.top() - 100);
  w->show();
  EXPECT_TRUE(screen.contains(w->pos())) << w->pos().x() << "," << w->pos().y();
}

TEST(MainWindowGui, ErrorBoxAndOwner) {
  Gui g;
  EXPECT_EQ(g.mw->windowTitle(), "Tarnel's Zentaro Plus  + MME");
  g.settings.CustMME = 1;
  // The build text in the title depends on the setting at the time the window is constructed, so a
  // second window is made for it.
  MainWindow custom(g.settings, g.ui);
  EXPECT_TRUE(custom.windowTitle().startsWith("Tarnel's Zentaro Plus  + MME [Build : "));
  EXPECT_TRUE(custom.windowTitle().endsWith("]"));
  g.settings.CustMME = 0;
  // Both functions throw from inside a timer event. The exceptions must be caught before they
  // leave processEvents() and turned into error boxes; the thrown 42 carries no message and is
  // reported as an unknown exception.
  QTimer::singleShot(0, g.mw.get(), [] { throw std::runtime_error("boom"); });
  QTimer::singleShot(0, g.mw.get(), [] { throw 42; });
  QCoreApplication::processEvents();
  ASSERT_EQ(g.ui.shown.size(), 2u);
  EXPECT_EQ(g.ui.shown[0].kind, "error");
  EXPECT_EQ(g.ui.shown[0].text, ErrorBoxText("boom", "support@zentaro.invalid"));
  EXPECT_NE(g.ui.shown[0].text.find(">>-boom-<<"), std::string::npos);
  EXPECT_NE(g.ui.shown[1].text.find(">>-unknown exception-<<"), std::string::npos);
  EXPECT_EQ(DisplayText("a\n\rb").toStdString(), "a\nb");
  // Names and patterns alternate between the bars. Each pattern is given in upper and in lower
  // case, since file names on this platform tell the two apart, and Qt separates the entries by
  // two semicolons.
  EXPECT_EQ(QtFilter("Video File|*.AVI|Both|*.tif;*.JPG"), "Video File (*.AVI *.avi);;Both (*.TIF *.tif *.JPG *.jpg)");

  // A plain widget cannot own a video window, so the constructor throws. The list of owned windows
  // must then still be empty, with no trace of the half-made one.
  QWidget stranger;
  try {
    VideoWindow w(*g.mw, &stranger);
    ADD_FAILURE() << "made a window with a stranger as owner";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Owner of TOwnedFrom must be TOwnerForm");
  }
  EXPECT_TRUE(g.mw->owned().isEmpty());
}

TEST(VideoWindowGui, MouseToolsAndMagnifier) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 64, 48, 20, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* a = g.video(0);
  // With zoom 2 and offsets 10 and 20, the view point (6, 7) lies at picture position 10 + 6 / 2 =
  // 13 and 20 + 7 / 2 = 23.5. The checks below all use this point.
  a->view()->setZoom(2.0);
  a->view()->setOffsets(10, 20);
  std::vector<std::tuple<int, float, float>> reports;
  a->mouse.mode = 1;
  a->mouse.callback = [&](uint8_t mode, const float* xy) { reports.emplace_back(mode, xy[0], xy[1]); };
  QWidget* vp = a->view()->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(6, 7));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(6, 7));
  // In mode 1 a press and its release make one report, which keeps the fraction of the position.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_tuple(1, 13.0f, 23.5f));
  a->mouse.mode = 10;
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(6, 7));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(6, 7));
  // In mode 10 the same click adds two reports. The last has mode 11, and its position is cut to
  // the whole pixel, 23 instead of 23.5.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2], std::make_tuple(11, 13.0f, 23.0f));

  QTest::mouseMove(vp, QPoint(6, 7));
  EXPECT_EQ(a->panelText(3), "x: 13     y: 23");
  // OpenCV takes the row first, so the point x = 13, y = 23 is read as (23, 13).
  const cv::Vec3b px = a->view()->picture().at<cv::Vec3b>(23, 13);
  EXPECT_EQ(a->panelText(4).toStdString(), video::ColourStatusText(&px[0]));
  EXPECT_EQ(a->panelText(4).left(1), "R");

  a->mouse.mode = 0;
  QTest::mousePress(vp, Qt::RightButton, {}, QPoint(6, 7));
  EXPECT_TRUE(a->view()->hasOverlay());
  // The lens ring is red and the picture itself is untouched.
  EXPECT_EQ(a->view()->overlayPicture().at<cv::Vec3b>(23, 13 + 34 - 3), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(cv::norm(a->picture, a->view()->picture(), cv::NORM_INF), 0);
  QTest::mouseRelease(vp, Qt::RightButton, {}, QPoint(6, 7));
  EXPECT_FALSE(a->view()->hasOverlay());

  // Zooming releases "Fit To Screen".
  a->action("Fit To Screen")->setChecked(true);
  a->action("Zoom In")->trigger();
  EXPECT_FALSE(a->action("Fit To Screen")->isChecked());
  // Zoom In adds 0.1 to the 2.0 set at the start, so checking "Fit To Screen" did not by itself
  // change the zoom.
  EXPECT_NEAR(a->view()->zoom(), 2.1, 1e-9);
}

TEST(VideoWindowGui, PrintClipboardAndJoin) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 64, 48, 200, 1000, 0);
  test::MakeAvi(g.dir / "b.avi", 64, 48, 200, 1000, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "b.avi"), 0);
  VideoWindow* a = g.video(0);
  VideoWindow* b = g.video(1);
  a->localStep(5);

  shell::PrintTarget t;
  t.pdfPath = g.dir / "out.pdf";
  // The answer directs the printing to a PDF file, whose text is then extracted to see what the
  // page says.
  g.ui.answerPrint(t);
  a->action("Print")->trigger();
  ASSERT_TRUE(fs::exists(t.pdfPath));
  std::string cmd = "pdftotext '" + t.pdfPath + "' '" + (g.dir / "out.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string text = ReadAll(g.dir.path / "out.txt");
  EXPECT_NE(text.find("Zentaro Frame"), std::string::npos) << text;
  EXPECT_NE(text.find("a.avi"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame 5/200"), std::string::npos) << text;
  // An empty answer stands for a cancelled print dialog.
  g.ui.answerPrint(std::nullopt);
  a->action("Print")->trigger();  // cancelled: nothing happens

  a->action("Copy to Clipboard")->trigger();
  // The clipboard may hand the image back in another pixel format, so it is converted before the
  // comparison.
  QImage clip = QApplication::clipboard()->image().convertToFormat(QImage::Format_BGR888);
  EXPECT_EQ(clip, a->view()->image());

  // Join: A's marks 0..99, B from its mark-in 0.
  a->frameSlider()->setCurrentFrame(99, true);
  a->action("Local To")->trigger();
  b->action("Join")->setChecked(true);
  ASSERT_TRUE(a->dropWindow(b));
  // The joined range counts both files' 200 frames in full, 0 to 399, although the mark in a.avi
  // is at 99.
  EXPECT_EQ(a->slider.end(), 399);
  EXPECT_FALSE(b->isEnabled());
  a->frameSlider()->setCurrentFrame(150, true);
  // Frame 150 lies 150 - 99 = 51 past the mark, so the picture is frame 51 of b.avi, counted from
  // its mark-in 0.
  EXPECT_EQ(test::FrameIndexOf(a->view()->picture()), 51);
  a->action("Remove Join")->trigger();
  EXPECT_EQ(a->slider.end(), 199);
  // While joined, the source window is disabled; removing the join must give it back both its
  // input and its full opacity.
  EXPECT_TRUE(b->isEnabled());
  EXPECT_DOUBLE_EQ(b->windowOpacity(), 1.0);
}

namespace {

// Sends a drag of window `src` over `dst`'s picture; true when it is taken.
bool DragOver(VideoWindow* dst, VideoWindow* src, QEvent::Type type) {
  // The drag carries only the id of the source window, written as decimal text, and the target
  // looks the window up from it.
  QMimeData mime;
  mime.setData(VideoWindow::kMimeType, QByteArray::number(src->id()));
  QWidget* vp = dst->view()->viewport();
  const QPoint at(vp->width() / 2, vp->height() / 2);
  // The event goes straight to the viewport, with no mouse and no real drag involved. sendEvent()
  // returns after the handlers have run, so the event can live on the stack and its accepted state
  // is final when read.
  if (type == QEvent::Drop) {
    QDropEvent e(at, Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &e);
    return e.isAccepted();
  }
  QDragEnterEvent e(at, Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(vp, &e);
  return e.isAccepted();
}

}  // namespace

TEST(VideoWindowGui, AllowDragAttachesAnOverlayAndRemoveOverlayEndsIt) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 64, 48, 200, 1000, 0);
  test::MakeAvi(g.dir / "b.avi", 64, 48, 200, 1000, 10);
  test::MakeAvi(g.dir / "c.avi", 64, 48, 200, 1000, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "b.avi"), 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "c.avi"), 0);
  VideoWindow* a = g.video(0);
  VideoWindow* b = g.video(1);
  VideoWindow* c = g.video(2);
  // At 0.03 s a.avi is at frame 30 and b.avi, whose time zero is at frame 10, at frame 40.
  g.mw->clock().setTime(0.03f);
  ASSERT_EQ(test::FrameIndexOf(a->view()->picture()), 30);
  EXPECT_FALSE(a->action("Remove Overlay")->isEnabled());

  // Without "Allow Drag" or "Join" down a dropped picture is not taken.
  EXPECT_FALSE(DragOver(a, b, QEvent::DragEnter));
  // A window is not taken as a drop on itself either.
  EXPECT_FALSE(DragOver(a, a, QEvent::DragEnter));
  b->action("Allow Drag")->setChecked(true);
  EXPECT_TRUE(DragOver(a, b, QEvent::DragEnter));
  EXPECT_TRUE(DragOver(a, b, QEvent::Drop));
  ASSERT_EQ(a->overlaySource(), b);
  EXPECT_FALSE(b->isEnabled());
  EXPECT_NEAR(b->windowOpacity(), 50.0 / 255, 0.01);
  EXPECT_TRUE(a->action("Remove Overlay")->isEnabled());
  EXPECT_FALSE(b->action("Remove Overlay")->isEnabled());
  // The expected picture is blended here from the plain frame and the source's picture with the
  // window's own overlay record, and the later check against the plain frame proves that the blend
  // changed something.
  const cv::Mat plain = test::IndexFrame(30, 64, 48);
  EXPECT_TRUE(SamePicture(a->view()->picture(), Blended(plain, b->view()->picture(), a->overlayRecord)));
  EXPECT_TRUE(SamePicture(b->view()->picture(), test::IndexFrame(40, 64, 48)));
  EXPECT_FALSE(SamePicture(a->view()->picture(), plain));

  // The overlay follows the clock with its frame offset.
  a->overlayRecord.IParam1 = 5;
  g.mw->clock().setTime(0.06f);
  // Time 0.06 s is frame 60 + 10 = 70 in b.avi, and the offset of 5 set above makes it 75.
  EXPECT_EQ(b->state.currentFrame, 75);
  EXPECT_TRUE(SamePicture(a->view()->picture(),
                      Blended(test::IndexFrame(60, 64, 48), test::IndexFrame(75, 64, 48), a->overlayRecord)));

  // A window with an overlay takes no second one.
  c->action("Allow Drag")->setChecked(true);
  EXPECT_FALSE(DragOver(a, c, QEvent::DragEnter));
  EXPECT_FALSE(DragOver(a, c, QEvent::Drop));
  c->action("Allow Drag")->setChecked(false);
  c->action("Join")->setChecked(true);
  // Pressing "Join" instead of "Allow Drag" does not get round the rule: the target keeps its
  // overlay and the refused window stays enabled.
  EXPECT_FALSE(a->dropWindow(c));
  EXPECT_EQ(a->overlaySource(), b);
  EXPECT_TRUE(c->isEnabled());

  a->action("Remove Overlay")->trigger();
  EXPECT_EQ(a->overlaySource(), nullptr);
  EXPECT_TRUE(SamePicture(a->view()->picture(), test::IndexFrame(60, 64, 48)));
  EXPECT_TRUE(b->isEnabled());
  EXPECT_DOUBLE_EQ(b->windowOpacity(), 1.0);
  EXPECT_FALSE(a->action("Remove Overlay")->isEnabled());

  // Closing the source ends the overlay and gives the target its frame back.
  ASSERT_TRUE(a->dropWindow(b));
  // The source closes while the target still shows its overlay, so the target must let go of it
  // before the deletion runs.
  b->close();
  Gui::flush();
  EXPECT_EQ(g.mw->videoWindows().size(), 2u);
  EXPECT_EQ(a->overlaySource(), nullptr);
  EXPECT_FALSE(a->action("Remove Overlay")->isEnabled());
  EXPECT_TRUE(SamePicture(a->view()->picture(), test::IndexFrame(60, 64, 48)));
  EXPECT_TRUE(g.ui.shown.empty());
}

TEST(MainWindowGui, DroppedFilesZoomOnLoadAndFullScreen) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 320, 240, 5, 100, 0);
  test::MakeAvi(g.dir / "b.avi", 32, 16, 5, 100, 0);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(g.dir / "b.avi")),
                QUrl::fromLocalFile(QString::fromStdString(g.dir / "a.avi"))});
  EXPECT_TRUE(g.mw->acceptDrops());
  g.mw->openDropped(mime);
  ASSERT_EQ(g.mw->workspace().videos.size(), 2u);
  // The files open in the order of the drop, not by name, and like those of the command line they
  // stay out of the recent list.
  EXPECT_EQ(g.video(0)->state.fileName, g.dir / "b.avi");
  EXPECT_EQ(g.video(1)->state.fileName, g.dir / "a.avi");
  EXPECT_EQ(g.settings.recent[0], "");
  // Zoom 1 on show unless the setting asks to fit.
  EXPECT_DOUBLE_EQ(g.video(1)->view()->zoom(), 1.0);
  g.settings.AutoZoomOnLoad = 1;
  g.mw->OpenMedia(g.dir / "a.avi");
  VideoWindow* fit = g.video(2);
  EXPECT_TRUE(fit->action("Fit To Screen")->isChecked());
  QWidget* vp = fit->view()->viewport();
  // The fit is computed from the viewport, which is smaller than the window, against the picture's
  // 320 by 240.
  EXPECT_FLOAT_EQ(fit->view()->zoom(), shell::FitScale(vp->width(), vp->height(), 320, 240));
  EXPECT_NE(fit->view()->zoom(), 1.0);

  QTest::keyClick(fit, Qt::Key_Return, Qt::AltModifier);
  ASSERT_NE(fit->fullScreen(), nullptr);
  EXPECT_TRUE(fit->fullScreen()->isVisible());
  // Escape hides the full screen window without deleting it, so the pointer can still be used for
  // the check that follows.
  QTest::keyClick(fit->fullScreen(), Qt::Key_Escape);
  EXPECT_FALSE(fit->fullScreen()->isVisible());
}

namespace {
// Columns of the view that show picture rather than background.
int PaintedColumns(ImageView& v) {
  QImage img(v.viewport()->size(), QImage::Format_RGB32);
  QPainter p(&img);
  v.paintTo(p, img.rect());
  p.end();
  int n = 0;
  // Only the top row is read, which is enough for a picture that starts at the top. The count is
  // right only if no pixel of the frame has the background's colour, so the caller has to choose
  // that colour accordingly.
  for (int x = 0; x < img.width(); ++x)
    if (img.pixelColor(x, 0) != v.background()) ++n;
  return n;
}
}  // namespace

TEST(VideoWindowGui, ZoomBarSpeedTrackBarAndOffsetsAfterAZoom) {
  Gui g;
  g.settings.VidBkColour = 0x00ff00;  // a background no frame pixel has
  test::MakeAvi(g.dir / "wide.avi", 800, 120, 3, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "wide.avi"), 0);
  VideoWindow* w = g.video(0);
  auto* bar = w->findChild<QScrollBar*>("ZoomTB");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 4500);
  EXPECT_EQ(bar->maximum(), 10000);
  // The middle of the bar, (4500 + 10000) / 2 = 7250, is a zoom of 100 %.
  EXPECT_EQ(bar->value(), 7250);
  ImageView& v = *w->view();
  const int vpw = v.viewport()->width();
  // The 800-pixel picture must be wider than the viewport at 100 %, or there would be nothing to
  // scroll in the next step.
  ASSERT_GT(vpw, 100);
  ASSERT_LT(vpw, 800);

  // Scrolled to the right end at 100 %, then the bar is moved to 50 %.
  v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum());
  EXPECT_EQ(v.offsetX(), 800 - vpw);
  EXPECT_EQ(PaintedColumns(v), vpw);
  bar->setValue(video::ZoomModel::positionForZoom(0.5));
  // The bar has whole positions only, so the zoom comes close to 0.5 but need not meet it exactly.
  EXPECT_NEAR(v.zoom(), 0.5, 0.002);
  // At 50 % the picture is 400 pixels wide. A viewport at least that wide shows all of it and the
  // offset falls back to 0. A narrower one stays at the right end: with 300 pixels, 600 picture
  // columns are visible and the offset is 800 - 600 = 200.
  const int fitting = 2 * vpw >= 800;
  EXPECT_EQ(v.offsetX(), fitting ? 0 : 800 - static_cast<int>(vpw / v.zoom()));
  EXPECT_EQ(v.horizontalScrollBar()->value(), v.offsetX());
  EXPECT_NEAR(PaintedColumns(v), std::min(vpw, static_cast<int>(800 * v.zoom())), 1);

  // Commands move the bar; the user's move lets "Fit To Screen" go.
  w->resizeAndUnzoom();
  EXPECT_EQ(bar->value(), 7250);
  w->zoomBy(0.1);
  EXPECT_EQ(bar->value(), video::ZoomModel::positionForZoom(1.1));
  // The zoom is exactly 1.1 although the bar can only stand near it, so moving the bar from a
  // command must not write its rounded value back.
  EXPECT_DOUBLE_EQ(v.zoom(), 1.1);
  w->action("Fit To Screen")->setChecked(true);
  w->fitToScreen();
  EXPECT_EQ(bar->value(), video::ZoomModel::positionForZoom(v.zoom()));
  // Here the bar moves as if by the user's hand, which releases the fit; its upper end is a zoom
  // of 20.
  bar->setValue(10000);
  EXPECT_FALSE(w->action("Fit To Screen")->isChecked());
  EXPECT_DOUBLE_EQ(v.zoom(), 20.0);

  // The "fps" button shows the track bar, which mirrors the speed box.
  auto* fps = w->findChild<QToolButton*>("FpsBut");
  auto* track = w->findChild<QSlider*>("SpeedTrackBar");
  auto* speed = w->findChild<QSpinBox*>("PlaySpeedSpin");
  ASSERT_TRUE(fps && track && speed && w->findChild<QCheckBox*>("SkipFramesCheck"));
  EXPECT_EQ(fps->text(), "fps");
  // isHidden() asks for the widget's own state and does not depend on whether its parents are
  // showing.
  EXPECT_TRUE(track->isHidden());
  EXPECT_EQ(track->minimum(), 1);
  EXPECT_EQ(track->maximum(), 250);
  fps->click();
  EXPECT_FALSE(track->isHidden());
  // The window with its zoom bar and the track bar shown, to be looked at.
  const fs::path shots = fs::path(ZEN_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  w->resize(760, 420);
  Gui::flush();
  EXPECT_TRUE(w->grab().save(QString::fromStdString((shots / "video-window-zoom-bar.png").string())));
  track->setValue(50);
  // The track bar and the speed box drive each other, so both directions are checked. At 50 frames
  // a second the play timer's interval is 1000 / 50 = 20 ms.
  EXPECT_EQ(speed->value(), 50);
  EXPECT_EQ(w->playTimer().interval(), 20);
  speed->setValue(100);
  EXPECT_EQ(track->value(), 100);
  fps->click();
  EXPECT_TRUE(track->isHidden());
}

TEST(MainWindowGui, TheTimeBoxShowsTheMasterTime) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 32, 16, 1000, 1000, 100);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  ControlBar& bar = *g.mw->controlBar();
  g.mw->setTime(0.004f);
  EXPECT_EQ(bar.timeText(), "0.0040s");
  bar.button("Rewind")->trigger();
  EXPECT_EQ(bar.timeText(), "-0.1000s");
  // During play, after every tick.
  bar.button("Play")->trigger();
  // Each tick adds one step of 0.001 s to the start at -0.1 s. After 200 of them, at i = 199, the
  // time is 0.1 s, and after all 600 it is 0.5 s.
  for (int i = 0; i < 600; ++i) {
    g.nowMs += 1;
    g.mw->tickClock();
    if (i == 199) {
      EXPECT_EQ(bar.timeText(), "0.1000s");
    }
  }
  EXPECT_NEAR(g.mw->clock().time(), 0.5, 1e-4);
  EXPECT_EQ(bar.timeText(), "0.5000s");
  bar.button("Stop")->trigger();
  EXPECT_EQ(bar.timeText(), "0.5000s");
}

#ifdef ZEN_HAVE_GRAPHS
TEST(MainWindowGui, GraphWindowsFollowTheWindowCommands) {
  Gui g;
  std::vector<float> x, y;
  // The channel runs from -0.02 s to 0.079 s with the values 0 to 99; its start before zero is
  // what widens the master range below.
  for (int i = 0; i < 100; ++i) {
    x.push_back(-0.02f + 0.001f * i);
    y.push_back(float(i));
  }
  TABChannel c = TABChannel::CreateFromSingle(x, y);
  TABgraph* graph = OpenChannelGraph(*g.mw, c);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(g.mw->workspace().graphs.size(), 1u);
  EXPECT_EQ(graph->parentWidget(), g.mw.get());
  // The graph widened the master range.
  EXPECT_NEAR(g.mw->clock().rangeStart(), -0.02, 1e-6);
  EXPECT_EQ(g.mw->controlModel().slider().beg(), -20);
  g.mw->setTime(0.01f);
  // With only graph windows open the tools follow the first graph.
  const bool before = !graph->toolBar()->isHidden();
  g.mw->showHideVideoTools();
  EXPECT_EQ(!graph->toolBar()->isHidden(), !before);
  // Channels dragged from a graph onto the main window: each selected one
  // in a window of its own.
  std::vector<float> y2(y.rbegin(), y.rend());
  // The second channel has its values reversed, so that opening the wrong channel after the drop
  // would show in the comparison.
  graph->AddChannel(std::make_unique<TABChannel>(TABChannel::CreateFromSingle(x, y2)));
  graph->AddChannel(std::make_unique<TABChannel>(TABChannel::CreateFromSingle(x, y)));
  ASSERT_EQ(graph->model().Legend.size(), 3u);
  for (auto& l : graph->model().Legend) l.selected = false;
  graph->model().Legend[1].selected = true;
  graph->model().Legend[2].selected = true;
  {
    QMimeData mime;
    // The drag names its graph by the object's address, written as a number. It means something
    // only inside this process, so the receiver has to look for it among its own open graphs
    // before using it.
    mime.setData(TABgraph::kGraphMime,
                 QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(graph))));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g.mw.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g.mw.get(), &drop);
  }
  ASSERT_EQ(g.mw->workspace().graphs.size(), 3u);
  // The dropped channels open in legend order after the first graph, so window 1 shows channel 1
  // and window 2 shows channel 2.
  for (int k : {1, 2}) {
    TABgraph* opened = g.mw->workspace().graphs[static_cast<std::size_t>(k)];
    ASSERT_EQ(opened->model().Channels.size(), 1u);
    EXPECT_EQ(opened->model().Channels[0]->YValues, graph->model().Channels[static_cast<std::size_t>(k)]->YValues);
    EXPECT_TRUE(opened->isVisible());
  }
  {
    // A graph that is not one of the program's opens nothing.
    QMimeData mime;
    // No open graph has this address, so the number must be refused by comparison, without ever
    // being followed as a pointer.
    mime.setData(TABgraph::kGraphMime, QByteArray::number(12345));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g.mw.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g.mw.get(), &drop);
    EXPECT_EQ(g.mw->workspace().graphs.size(), 3u);
  }
  // Each graph asks before it closes, so three windows need three answers.
  g.ui.answerQuestion(true);
  g.ui.answerQuestion(true);
  g.ui.answerQuestion(true);
  g.mw->closeAllCommand();
  Gui::flush();
  EXPECT_TRUE(g.mw->workspace().graphs.empty());

  OpenChannelGraph(*g.mw, c);
  OpenChannelGraph(*g.mw, c);
  // One graph may close and the other may not: a refusal keeps its own window only and does not
  // undo the close of the other.
  g.ui.answerQuestion(true);
  g.ui.answerQuestion(false);
  g.mw->closeAllCommand();
  Gui::flush();
  EXPECT_EQ(g.mw->workspace().graphs.size(), 1u);  // the user kept it
  // No answer is left over, so exactly as many questions were asked as were scripted.
  EXPECT_EQ(g.ui.pending(), 0u);
}
#endif

#ifdef ZEN_HAVE_GRAPHS
// Channel import through the real plug-in in the build's Plugins folder.
namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  // Error output is discarded and the exit status is not passed on, so a caller sees only what the
  // command printed; a command that cannot be started gives an empty string.
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

TEST(PluginGui, ImportChannelDataThroughThePlugInsDialog) {
  Gui g;
  const fs::path program = fs::path(ZEN_BINARY_DIR) / "main/app";
  g.mw->scanPlugins(program);
  QMenu* import = g.mw->pluginMenus().importMenu();
  ASSERT_TRUE(import->isEnabled());
  QAction* item = nullptr;
  for (QAction* a : import->actions())
    if (a->text() == "Import DiaDem Channel Data ") item = a;
  ASSERT_NE(item, nullptr);
  QMenu* about = g.mw->pluginMenus().aboutPluginsMenu();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->actions().at(0)->text(), "About DIADEM Channel Import ...");
  EXPECT_EQ(g.mw->pluginMenus().host().DatPlugin(), 0);
  // The filter, with its blanks, reaches the open dialog in Qt's form.
  EXPECT_EQ(QtFilter(g.mw->pluginMenus().host().Plugins()[0].Filter), "DiaDem Filter (*.DAT *.dat)");

  const fs::path dir = g.dir.path / "force3";
  Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datgen.py --case force3 '" + dir.string() + "'");
  const fs::path dat = dir / "force3.dat";
  g.ui.answerFile(dat.string());
  bool driven = false;
  QTimer poll;
  // Triggering the import below does not return until the plug-in's dialog is closed, so the
  // dialog has to be worked from a timer that fires in the meantime. It looks for the visible
  // dialog by object name, ticks two channels, loads them and closes it.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "TTHISSmart" || !w->isVisible() || driven) continue;
      // Set before the clicks, which may run events of their own, so that the dialog is driven
      // once even if the timer's function is entered again.
      driven = true;
      poll.stop();
      auto* list = w->findChild<QListWidget*>("CheckListBox1");
      list->item(0)->setCheckState(Qt::Checked);
      list->item(2)->setCheckState(Qt::Checked);
      w->findChild<QPushButton*>("LoadBut")->click();
      w->findChild<QPushButton*>("Cancelbut")->click();
    }
  });
  poll.start(10);
  item->trigger();
  // If the dialog had not appeared, the checks on the channels below would say little about the
  // cause.
  EXPECT_TRUE(driven);
  ASSERT_EQ(g.mw->workspace().graphs.size(), 1u);
  auto& chans = g.mw->workspace().graphs[0]->model().Channels;
  ASSERT_EQ(chans.size(), 2u);
  // The graph orders its channels by unit, then name: "g" before "s".
  EXPECT_EQ(chans[0]->Header.name(), "Accel\\Head X");
  EXPECT_EQ(chans[1]->Header.name(), "Force\\Left");
  // Channels are counted from 1 here and list items from 0, so channel 3 is the item 2 ticked
  // above, which the graph has sorted to the front.
  const std::string ref = Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datread.py '" + dat.string() +
                                "' --channel 3");
  std::string got = "count=" + std::to_string(chans[0]->YValues.size()) + "\n";
  for (std::size_t i = 0; i < chans[0]->YValues.size(); ++i) {
    char b[80];
    // Nine significant digits are enough to tell any two float values apart, so equal text means
    // equal samples.
    std::snprintf(b, sizeof b, "%.9g %.9g\n", double(chans[0]->XValues[i]), double(chans[0]->YValues[i]));
    got += b;
  }
  // The match includes the headings on both sides, so a missing or an extra sample at either end
  // fails too.
  EXPECT_NE(ref.find("[samples]\n" + got + "[diagnostics]\n"), std::string::npos) << got << ref;
  for (const auto& c : chans) {
    EXPECT_EQ(c->Header.timeGrid(), 1);
    EXPECT_EQ(c->Header.xUnit(), "s");
  }
  EXPECT_EQ(g.ui.pending(), 0u);
  // The open dialog was the only thing shown; an error or a question would have added an entry.
  EXPECT_TRUE(g.ui.shown.size() == 1 && g.ui.shown[0].kind == "open");
}

TEST(PluginGui, MenusFollowTheScan) {
  Gui g;
  const fs::path log = g.dir.path / "overlay.log";
  const fs::path program = g.dir.path / "program";
  fs::create_directories(program / "Plugins");
  fs::copy_file(TEST_PLUG_NOGET, program / "Plugins" / "noget.so");
  g.mw->scanPlugins(program);
  // A library in the folder is not enough to enable the menu: this one offers nothing to import
  // and gets no About entry.
  EXPECT_FALSE(g.mw->pluginMenus().importMenu()->isEnabled());
  EXPECT_EQ(g.mw->pluginMenus().aboutPluginsMenu(), nullptr);

  fs::copy_file(TEST_PLUG_PLAIN, program / "Plugins" / "plain.so");
  fs::copy_file(TEST_PLUG_DX, program / "Plugins" / "dx.so");
  g.settings.overlayPluginPath = TEST_PLUG_OVERLAY;
  // The same folder is scanned again with more libraries in it, and the menus must be built anew
  // from the result. The pointers are therefore fetched again after the scan.
  g.mw->scanPlugins(program);
  QMenu* import = g.mw->pluginMenus().importMenu();
  EXPECT_TRUE(import->isEnabled());
  ASSERT_EQ(import->actions().size(), 2);
  EXPECT_EQ(import->actions()[0]->text(), "Import Doubles");
  QMenu* about = g.mw->pluginMenus().aboutPluginsMenu();
  ASSERT_NE(about, nullptr);
  QStringList texts;
  for (QAction* a : about->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"AVI Overlay...", "About Doubles ...", "About Plain ..."}));
  // The overlay plug-in finds its log through the environment, so the variable is set just for the
  // one call.
  setenv("ZEN_TEST_OVERLAY_LOG", log.c_str(), 1);
  about->actions()[0]->trigger();
  unsetenv("ZEN_TEST_OVERLAY_LOG");
  char want[64];
  // The plug-in logs the address it was given, which must be that of this program's application
  // object.
  std::snprintf(want, sizeof want, "%p\n", static_cast<void*>(qApp));
  EXPECT_EQ(ReadAll(log), want);
  g.settings.overlayPluginPath.clear();

  // An import takes the MME folders of the moment, not those of the scan.
  g.settings.mmedbpath = "/data/mme";
  g.settings.mmeipath = "/data/pictures";
  g.ui.answerFile(g.dir / "mme.tst");
  import->actions()[1]->trigger();
  ASSERT_EQ(g.mw->workspace().graphs.size(), 1u);
  ASSERT_EQ(g.mw->workspace().graphs[0]->model().Channels.size(), 1u);
  // The test plug-in puts the folders it receives into the channel's name. They were set after the
  // scan, so finding them here shows that they are read at the import.
  EXPECT_EQ(g.mw->workspace().graphs[0]->model().Channels[0]->Header.name(), "/data/mme|/data/pictures : chan7");
}

TEST(PluginGui, TheProgramRegistersThePlugInAtStartUp) {
  TempDir dir;
  const fs::path trace = dir.path / "trace.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child only sets its environment and becomes the real program. If that fails it leaves by
  // _exit(), so that it does not carry on as a second copy of the test run.
  if (pid == 0) {
    ::setenv("ZENTARO_TRACE", trace.c_str(), 1);
    ::setenv("HOME", dir.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    ::setenv("ZENTARO_REGISTRY", (dir.path / "registry.db").c_str(), 1);
    const std::string exe = std::string(ZEN_BINARY_DIR) + "/main/app/zentaro";
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string text;
  QElapsedTimer t;
  t.start();
  // The trace is read every 50 ms until the library's name appears, for at most a minute. A
  // program that fails to start ends in the failed check below and not in an endless wait.
  while (t.elapsed() < 60000 && text.find("Plugins/libKorXLPLUG.so") == std::string::npos) {
    ::usleep(50000);
    text = ReadAll(trace);
  }
  ::kill(pid, SIGTERM);
  // Waiting for the child collects it, so no process is left behind and it has stopped using the
  // folder before that is removed.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(text.find("plug-in registered: DIADEM Channel Import (" + std::string(ZEN_BINARY_DIR) +
                      "/main/app/Plugins/libKorXLPLUG.so)"),
            std::string::npos)
      << text;
}
#endif

// At the default size every command of the video window's bands shows in
// the window, wrapped to further rows where one row is too short: nothing
// hides in an overflow menu ("Save as...", "Save to Batch..." and "Fit To
// Screen", at the ends of their rows, are the first a row too short hides). Hiding and showing the bands changes the window's height by
// what they take now, so the picture keeps its height.
TEST(VideoWindowGui, EveryCommandInReachAndThePictureKeepsItsHeight) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 320, 240, 5, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* v = g.video(0);
  // The layout needs a few rounds of events before the geometry below can be relied on.
  Spin(50);
  for (const char* name : {"Save as...", "Save to Batch...", "Fit To Screen", "Remove Join", "Drag Scroll Image"})
    ASSERT_NE(v->action(name), nullptr) << name;
  int rows = 0;
  for (BandBar* band : v->bands()) {
    ASSERT_TRUE(v->rect().contains(band->geometry())) << band->objectName().toStdString();
    // Widgets at the same height share a row, so the number of different tops is the number of
    // rows the band has wrapped to.
    QList<int> tops;
    for (QAction* a : band->actions()) {
      // Commands hidden on purpose are left out; those remaining must lie wholly inside their
      // band.
      if (!a->isVisible()) continue;
      QWidget* w = band->widgetForAction(a);
      ASSERT_NE(w, nullptr) << a->text().toStdString();
      EXPECT_TRUE(w->isVisible()) << a->text().toStdString();
      EXPECT_TRUE(band->rect().contains(w->geometry()))
          << a->text().toStdString() << " at " << w->x() << "," << w->y() << " " << w->width() << "x" << w->height()
          << " in a band of " << band->width() << "x" << band->height();
      if (!tops.contains(w->y())) tops.append(w->y());
    }
    rows += static_cast<int>(tops.size());
  }
  // The default width is too short for one row a band.
  EXPECT_GT(rows, 3);

  // Both sizes are taken before the bands are switched, so the checks compare with the window as
  // it first opened.
  const int picture = v->view()->height(), width = v->width();
  g.mw->showHideVideoTools();
  Spin(50);
  EXPECT_FALSE(v->toolBandsVisible());
  EXPECT_EQ(v->view()->height(), picture);
  g.mw->showHideVideoTools();
  Spin(50);
  EXPECT_TRUE(v->toolBandsVisible());
  EXPECT_EQ(v->view()->height(), picture);
  EXPECT_EQ(v->width(), width);
}

// The zoom bar moves the zoom visibly: an arrow click about 1 %, a page
// about 10 % (one unit of the bar is 0.13 % at 100 %).
TEST(VideoWindowGui, ZoomBarStepsAboutOneAndTenPercent) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 64, 48, 5, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  VideoWindow* v = g.video(0);
  struct Step {
    QAbstractSlider::SliderAction action;
    double low, high;  // the zoom after it, from 100 %
  } steps[] = {{QAbstractSlider::SliderSingleStepAdd, 1.007, 1.013},
               {QAbstractSlider::SliderSingleStepSub, 0.987, 0.993},
               {QAbstractSlider::SliderPageStepAdd, 1.08, 1.12},
               {QAbstractSlider::SliderPageStepSub, 0.89, 0.93}};
  for (const Step& s : steps) {
    // Every step starts again from 100 %, so the error of one does not carry over into the next.
    v->zoomBar()->setValue(video::ZoomModel::positionForZoom(1.0));
    ASSERT_DOUBLE_EQ(v->view()->zoom(), 1.0);
    v->zoomBar()->triggerAction(s.action);
    EXPECT_GT(v->view()->zoom(), s.low) << s.action;
    EXPECT_LT(v->view()->zoom(), s.high) << s.action;
  }
}

// The backward-play buttons (master and local) show the play glyph turned
// to point back, not the same glyph as Play.
TEST(MainWindowGui, BackwardPlayButtonsPointBackward) {
  Gui g;
  test::MakeAvi(g.dir / "a.avi", 64, 48, 5, 100, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "a.avi"), 0);
  struct Pair {
    QAction *back, *play;
  } pairs[] = {{g.mw->controlBar()->button("Play B"), g.mw->controlBar()->button("Play")},
               {g.video(0)->action("Local Play B"), g.video(0)->action("Local Play")}};
  for (const Pair& p : pairs) {
    ASSERT_TRUE(p.back && p.play);
    // Both icons are drawn at the same size and brought to one pixel format, so that the
    // comparison is about the pixels alone.
    const QImage back = p.back->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage play = p.play->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(back.isNull());
    // This must hold as well as the mirror check: a glyph symmetric from left to right would pass
    // that one without having been turned.
    EXPECT_NE(back, play) << p.back->text().toStdString();
    EXPECT_EQ(back, play.mirrored(true, false)) << p.back->text().toStdString();
  }
}

// An AVI whose index had to be rebuilt (a copy cut short) says so once in
// the main window's status bar as it opens; an intact one says nothing.
TEST(MainWindowGui, ARebuiltIndexIsToldInTheStatusBar) {
  Gui g;
  test::MakeAvi(g.dir / "whole.avi", 64, 48, 10, 100, 0);
  // Cut among the frames: the indexes at the end are gone.
  const std::string bytes = ReadAll(g.dir / "whole.avi");
  // The temporary stream closes at the end of the statement, so the shortened file is complete on
  // disk before it is opened.
  std::ofstream(g.dir / "cut.avi", std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 6 / 10));
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "whole.avi"), 0);
  EXPECT_TRUE(g.mw->statusBar()->currentMessage().isEmpty());
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "cut.avi"), 0);
  const QString m = g.mw->statusBar()->currentMessage();
  EXPECT_TRUE(m.startsWith("cut.avi: ")) << m.toStdString();
  EXPECT_TRUE(m.contains("index")) << m.toStdString();
  // Some frames must survive, but fewer than the 10 written, and the message has to give this very
  // number. The blank before it in the search keeps a longer number with the same ending from
  // matching.
  const int frames = g.video(1)->state.frameCount;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 10);
  EXPECT_TRUE(m.contains(QString(" %1 frames").arg(frames))) << m.toStdString();
  // Readable: the bar is not drawn on the main window's black.
  const QImage bar = g.mw->grab(g.mw->statusBar()->geometry()).toImage();
  ASSERT_FALSE(bar.isNull());
  // The pixel is taken near the right edge, away from the message at the left, so it shows the
  // background and not the text.
  EXPECT_GT(qGray(bar.pixel(bar.width() - 3, bar.height() / 2)), 128);
  // Once: reading frames does not bring it back.
  g.mw->statusBar()->clearMessage();
  // At 100 frames a second these times step through the frames one by one, which covers the
  // reading that must not repeat the message.
  for (int f = 0; f < 10; ++f) g.mw->setTime(0.01f * f);
  EXPECT_TRUE(g.mw->statusBar()->currentMessage().isEmpty());
  EXPECT_TRUE(g.ui.shown.empty());
}

// The speed box reads as its neighbours do: yellow figures on a black field
// (on the spin box's default white field they would be unreadable).
TEST(MainWindowGui, TheSpeedBoxReadsYellowOnBlack) {
  Gui g;
  QSpinBox* speed = g.mw->controlBar()->speedBox();
  speed->setValue(25);
  Spin(30);
  auto* field = speed->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  const QImage img = speed->grab().toImage();
  // The field's rectangle is cut to the grabbed image, so the pixel loop cannot run outside it.
  const QRect text = field->geometry().intersected(img.rect());
  ASSERT_FALSE(text.isEmpty());
  int dark = 0, yellow = 0, white = 0;
  for (int y = text.top(); y <= text.bottom(); ++y)
    for (int x = text.left(); x <= text.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The three limits leave a gap between them: the blended edges of the figures may fall into
      // none of the counts, so the checks ask for shares and not for a full sum.
      if (qGray(c.rgb()) < 60) ++dark;
      if (c.red() > 160 && c.green() > 160 && c.blue() < 100) ++yellow;
      if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++white;
    }
  const int area = text.width() * text.height();
  EXPECT_GT(dark, area * 6 / 10) << dark << " of " << area;
  // A few pixels are enough, since the two figures cover only a small part of the field.
  EXPECT_GT(yellow, 5);
  EXPECT_LT(white, area / 20) << white << " of " << area;
}

// The Control bar shares its row with the Standard bar: at common widths
// every one of its controls shows inside the window, up to "Skip".
TEST(MainWindowGui, TheControlBarShowsWhole) {
  Gui g;
  ControlBar* bar = g.mw->controlBar();
  for (int width : {1600, 1366, 1280}) {
    // The width is added to any failure message, which would otherwise not tell the rounds apart.
    SCOPED_TRACE(width);
    g.mw->resize(width, 800);
    Spin(30);
    // This is the object name Qt gives the button at the end of a toolbar that opens the items it
    // has no room for. If it shows, some control is hidden.
    auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    EXPECT_TRUE(!more || more->isHidden());
    // The bar's own coordinates start at 0, so they are mapped into the main window's before the
    // two rectangles are compared.
    const QRect inWindow(bar->mapTo(g.mw.get(), QPoint(0, 0)), bar->size());
    EXPECT_TRUE(g.mw->rect().contains(inWindow));
    for (QWidget* w : {static_cast<QWidget*>(bar->skipBox()), static_cast<QWidget*>(bar->speedBox())}) {
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(bar->rect().contains(w->geometry())) << w->geometry().right() << " of " << bar->width();
    }
  }
}
