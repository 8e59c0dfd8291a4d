// Tool 15 in the program: registered on the tools palette as the program
// does, run on a video window over a rendered scene, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/imagetools/ui/tools_ui.h"
#include "zen/shell/scripted_ui.h"
#include "zen/tracking/defaults.h"
#include "zen/tracking/tool/auto_track_view.h"
#include "zen/tracking/test_application.h"

namespace fs = std::filesystem;

namespace {

using namespace zen;

// Drives the tracking tool through the real program windows, from a video on disk to a finished
// run. Both tests render a short AVI with a Python script, build a main window with the image
// tools on top of it, register tool 15 and open the video. Points come from mouse reports sent to
// the video window, and the run is then waited for by pumping Qt events until the frame is no
// longer running. The first test compares the tracked positions with the rendered truth, while the
// second checks marker placement and saves a picture. The tools are destroyed before the main
// window they were built on.
QApplication& App() { return zen::tracking::testing::TestApplication<zen::app::ZentaroApplication>("zen_tracking_tool_tests"); }

// Returns nothing, so a caller that needs the condition has to check it again afterwards: a
// timeout looks the same as success here. A predicate that stays false turns the call into a plain
// wait of about ms milliseconds with events still delivered.
void SpinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(AutoTrackProgram, TrackToolOnAVideoWindow) {
  App();
  // The process id keeps test processes running side by side out of each other's files. A
  // directory left by an earlier process with the same id is removed first.
  const fs::path dir = fs::temp_directory_path() / ("zen_track_program_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Set before any of the program's windows is built, so whatever reads the variable from then on
  // gets a path inside the scratch directory.
  setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
  // The video and the truth table used below are read from this directory, so the test ends here
  // unless the script exits with 0.
  ASSERT_EQ(std::system((std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/trackscene.py " + dir.string() +
                         " --target light --frames 8 --size 96x96")
                            .c_str()),
            0);
  // The defaults are one object shared by the whole process. Assigning a fresh value keeps changes
  // made by an earlier test from shaping this run.
  tracking::CurrentTrackingDefaults() = tracking::TrackingDefaults();
  shell::Settings settings;
  settings.DefVidFPS = 25;
  settings.Tempfldr = (dir / "tmp").string();
  settings.Templates = (dir / "templates").string();
  shell::ScriptedUi ui;
  auto mw = std::make_unique<app::MainWindow>(settings, ui);
  auto tools = std::make_unique<imagetools::ImageToolsUi>(*mw);
  // As the program registers it.
  tools->registerTool(
      15,
      [&ui](imagetools::ToolContext& c, app::VideoWindowCore* win) -> std::unique_ptr<ToolFrame> {
        // The tool context may carry no UI, in which case the test's scripted one takes its place.
        return tracking::tool::CreateAutoTrackFrame(win, c.ui ? *c.ui : ui);
      },
      true,
      [&mw](ToolFrame& f, imagetools::ToolContext&, QWidget* parent) {
        // Captured by reference, so the pointer is read when the view is created; the main window
        // must still be alive then.
        return tracking::tool::CreateAutoTrackView(f, mw.get(), parent);
      });
  ASSERT_NE(tools->controller().palette.button(15), nullptr);
  EXPECT_EQ(tools->controller().palette.button(15)->text, "Track");
  mw->resize(1000, 700);
  mw->show();
  ASSERT_EQ(mw->dispatcher().OpenMedia((dir / "scene.avi").string()), 0);
  SpinUntil([] { return false; }, 50);
  app::VideoWindow* v = mw->videoAt(0);
  ASSERT_NE(v, nullptr);
  mw->VideoActivated(v);

  tools->controller().palette.LoadTools(15);
  SpinUntil([] { return false; }, 50);
  imagetools::ToolHostWindow* host = tools->hostWindow();
  EXPECT_EQ(host->windowTitle(), "Auto Tracking");
  auto* view = dynamic_cast<tracking::tool::TAutoTRackFrameView*>(host->view());
  ASSERT_NE(view, nullptr);
  // Borrowed from the host, hence not used after CloseTool below.
  auto* frame = dynamic_cast<tracking::TAutoTRackFrame*>(tools->controller().host.frame());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(v->trackingToolOpen);

  // A light-spot point placed off the spot's centre by a click in mode 16.
  view->addButton(2)->click();
  EXPECT_EQ(v->mouse.mode, 16);
  v->mouse.report(48.8f, 50.0f);
  ASSERT_EQ(v->trackingPoints.size(), 1u);
  // The click at 48.8 is 0.677 away from 48.123, more than the tolerance of 0.3, so a point that
  // merely kept the clicked position would fail.
  EXPECT_NEAR(v->trackingPoints[0]->ConfirmedX, 48.123, 0.3);

  view->autoTrackButton()->click();
  ASSERT_TRUE(frame->running());
  // A run holds the window: the program refuses to close.
  mw->close();
  EXPECT_TRUE(ui.sawText("Child windows are busy. Please stop child windows tracking before closing."));
  EXPECT_TRUE(mw->isVisible());
  SpinUntil([&] { return !frame->running(); }, 20000);
  ASSERT_FALSE(frame->running());
  EXPECT_EQ(frame->stopReason(), 4);
  const tracking::TTrackingPoint& p = *v->trackingPoints[0];
  std::ifstream truth(dir / "truth.csv");
  std::string line;
  // Drops the first line; the eight rows after it pair with frames 0 to 7 by position.
  std::getline(truth, line);
  for (int f = 0; f < 8; ++f) {
    ASSERT_TRUE(std::getline(truth, line));
    double tx = 0, ty = 0;
    int n = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf", &n, &tx, &ty), 3);
    const tracking::TTrackHistoryRec* r = p.Record(f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Status, 1) << f;
    // The limit is on the straight distance: errors of 0.2 in x and 0.2 in y give 0.28 and pass,
    // while 0.3 and 0.2 give 0.36 and fail.
    EXPECT_LT(std::hypot(r->X - tx, r->Y - ty), 0.35) << f;
  }

  // A Velocity graph opens in a graph window of the program.
  const size_t graphs = mw->GraphWindows().size();
  view->resultButton("BitBtn5")->click();
  EXPECT_EQ(mw->GraphWindows().size(), graphs + 1);

  // Closing the tool keeps the markers on the window.
  tools->controller().host.CloseTool();
  SpinUntil([] { return false; }, 50);
  EXPECT_FALSE(v->trackingToolOpen);
  EXPECT_EQ(v->trackingPoints.size(), 1u);
  // The reply has to be queued before close(), which asks the question while it runs.
  ui.answerQuestion(true);  // unload the graph window
  mw->close();
  SpinUntil([] { return false; }, 50);
  tools.reset();
  mw.reset();
  std::error_code ec;
  // With an error code the removal reports a failure instead of throwing, so a leftover file
  // cannot fail the test.
  fs::remove_all(dir, ec);
}

// Three light spots drifting on a textured field, tracked for ten frames;
// the window with its three labelled markers goes to the screenshots.
TEST(TrackingScreenshot, VideoWindowAfterAShortRun) {
  App();
  const fs::path dir = fs::temp_directory_path() / ("zen_track_shot_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
  // The Python text sits between single quotes for the shell, so it must not contain one itself.
  // The background is drawn once from a fixed seed and copied into each frame, which leaves the
  // spots as the only thing that moves: 0.8 pixels right and 0.4 down per frame.
  const std::string script = std::string(ZEN_PYTHON) + " -c '" R"PY(
import sys, numpy as np
sys.path.insert(0, sys.argv[1] + "/tools/py")
from make_avi import write_avi
rng = np.random.default_rng(3)
field = rng.uniform(10, 60, (120, 160))
ys, xs = np.mgrid[0:120, 0:160] + 0.5
frames = []
for t in range(10):
    g = field.copy()
    for cx, cy in ((40, 40), (100, 60), (60, 90)):
        g += 200 * np.exp(-((xs - cx - 0.8 * t) ** 2 + (ys - cy - 0.4 * t) ** 2) / (2 * 2.5 ** 2))
    g = np.clip(np.rint(g), 0, 255).astype(np.uint8)
    frames.append(np.dstack([g, g, g]))
write_avi(sys.argv[2], frames, 500, 0)
)PY" "' " + ZEN_SOURCE_DIR + " " + (dir / "spots.avi").string();
  ASSERT_EQ(std::system(script.c_str()), 0);
  tracking::CurrentTrackingDefaults() = tracking::TrackingDefaults();
  shell::Settings settings;
  settings.DefVidFPS = 25;
  settings.Tempfldr = (dir / "tmp").string();
  settings.Templates = (dir / "templates").string();
  shell::ScriptedUi ui;
  auto mw = std::make_unique<app::MainWindow>(settings, ui);
  auto tools = std::make_unique<imagetools::ImageToolsUi>(*mw);
  tools->registerTool(
      15,
      [&ui](imagetools::ToolContext&, app::VideoWindowCore* win) -> std::unique_ptr<ToolFrame> {
        return tracking::tool::CreateAutoTrackFrame(win, ui);
      },
      true, [](ToolFrame& f, imagetools::ToolContext&, QWidget* parent) {
        return tracking::tool::CreateAutoTrackView(f, nullptr, parent);
      });
  mw->resize(1000, 700);
  mw->show();
  ASSERT_EQ(mw->dispatcher().OpenMedia((dir / "spots.avi").string()), 0);
  SpinUntil([] { return false; }, 50);
  app::VideoWindow* v = mw->videoAt(0);
  ASSERT_NE(v, nullptr);
  mw->VideoActivated(v);
  tools->controller().palette.LoadTools(15);
  SpinUntil([] { return false; }, 50);
  auto* frame = dynamic_cast<tracking::TAutoTRackFrame*>(tools->controller().host.frame());
  ASSERT_NE(frame, nullptr);
  frame->SetAddButton(2);
  // The points are stored in click order, so index 1 below is the spot that starts at (100, 60).
  for (const auto& [x, y] : {std::pair{40.6f, 39.7f}, std::pair{100.4f, 60.5f}, std::pair{59.5f, 90.6f}})
    v->mouse.report(x, y);
  ASSERT_EQ(v->trackingPoints.size(), 3u);
  frame->AutoTrackClick(true);
  SpinUntil([&] { return !frame->running(); }, 20000);
  ASSERT_EQ(frame->stopReason(), 4);
  for (const auto& p : v->trackingPoints) {
    EXPECT_TRUE(p->Marker.visible) << p->Name;
    EXPECT_TRUE(p->NameLabel.visible) << p->Name;
  }
  // In the tenth frame, index 9, that spot has moved 7.2 pixels, so X should be near 107.2.
  EXPECT_NEAR(v->trackingPoints[1]->Record(9)->X, 100 + 0.8 * 9, 0.3);
  v->resize(560, 420);
  v->view()->setZoom(2.0);
  SpinUntil([] { return false; }, 50);
  // At zoom 2 the markers sit on the spots, twice as far from the corner.
  const tracking::TTrackingPoint& q = *v->trackingPoints[1];
  // A ShownX of 107.2, for instance, puts the marker's centre at about 214.4 view pixels.
  EXPECT_NEAR(q.Marker.rect.x + q.Marker.rect.width / 2.0, 2 * q.ShownX, 2.0);
  const QString out = QStringLiteral(ZEN_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  ASSERT_TRUE(v->grab().toImage().save(out + "/tracking_video_window.png"));
  tools->controller().host.CloseTool();
  mw->close();
  SpinUntil([] { return false; }, 50);
  tools.reset();
  mw.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
