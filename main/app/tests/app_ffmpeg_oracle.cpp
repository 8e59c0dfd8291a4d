// A video window's picture against FFmpeg's decode of the same AVI frame.
#include <gtest/gtest.h>

#include <fstream>

#include "media_fixture.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::app;

// Two ffmpeg runs make the reference: one writes a 50-frame AVI, the other decodes its frame 17 to
// raw bytes, which the window's picture must equal after stepping there.
TEST(VideoWindowOracle, FrameEqualsFfmpeg) {
  static int argc = 1;
  static char name[] = "zen_app_ffmpeg_oracle";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ZentaroApplication app(argc, argv);
  test::TempDir dir;
  setenv("ZENTARO_REGISTRY", (dir / "reg.db").c_str(), 1);
  const std::string avi = dir / "bgr24.avi";
  const std::string raw = dir / "f17.raw";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 "
                         "-c:v rawvideo -pix_fmt bgr24 '" + avi + "'").c_str()), 0);
  // The select filter counts frames from 0, as currentFrame does, so n = 17 names the same frame
  // on both sides.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + avi + "' -vf \"select=eq(n\\,17)\" -fps_mode passthrough "
                         "-frames:v 1 -f rawvideo -pix_fmt bgr24 '" + raw + "'").c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // The matrix below borrows these 230400 bytes without copying them, so the size must be right
  // first.
  ASSERT_EQ(bytes.size(), 320u * 240 * 3);
  cv::Mat ref(240, 320, CV_8UC3, bytes.data());

  shell::Settings settings;
  shell::ScriptedUi ui;
  {
    MainWindow mw(settings, ui);
    ASSERT_EQ(mw.OpenMedia(avi), 0);
    VideoWindow* w = mw.videoAt(0);
    w->localStep(17);
    EXPECT_EQ(w->state.currentFrame, 17);
    EXPECT_EQ(cv::norm(w->view()->picture(), ref, cv::NORM_INF), 0);
  }
  // Deferred deletions left by the closed window must run while the application object still
  // exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
