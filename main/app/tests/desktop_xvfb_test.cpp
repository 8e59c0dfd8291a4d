// The desktop export with the real screen grab, on an X server (Xvfb): what
// ffprobe and ffmpeg read back must be the frames the windows showed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "media_fixture.h"
#include "zen/app/ui/desktop_ui.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/avi/avi.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::app;
namespace fs = std::filesystem;

namespace {

// Only standard output is gathered: popen's read mode leaves the command's error text on the
// test's own stderr, and the exit status from pclose is dropped. A shell that cannot be started
// gives an empty string, as does a command that prints nothing, so callers judge by the output.
std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// ffprobe decodes the whole stream to count, so a wrong count in the file's header cannot pass
// here. No output at all gives -1, which keeps a file that cannot be read apart from one with a
// real count.
int CountFrames(const fs::path& avi) {
  const std::string out = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                              "-of csv=p=0 '" + avi.string() + "'");
  return out.empty() ? -1 : std::atoi(out.c_str());
}

struct Rig {
  test::TempDir dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<MainWindow> mw;
  Rig() {
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = dir / "tmp";
    settings.AutoZoomOnLoad = 1;  // the picture fills its window
    mw = std::make_unique<MainWindow>(settings, ui, [] { return int64_t(0); });
    mw->show();
    mw->move(0, 0);
    mw->resize(1000, 700);
    // Both movies run at 1000 frames a second, so one frame lasts a millisecond. The marks 0 and
    // 0.019 s set below then span frames 0 to 19, both included, which is where the tests get
    // their 20 frames.
    test::MakeAvi(dir / "a.avi", 400, 300, 40, 1000, 0);
    test::MakeAvi(dir / "b.avi", 400, 300, 40, 1000, 0);
    EXPECT_EQ(mw->dispatcher().OpenMedia(dir / "a.avi"), 0);
    EXPECT_EQ(mw->dispatcher().OpenMedia(dir / "b.avi"), 0);
    mw->videoAt(0)->setGeometry(20, 120, 460, 420);
    mw->videoAt(1)->setGeometry(510, 120, 460, 420);
    mw->clock().setInMark(0);
    mw->clock().setOutMark(0.019f);
    // The X server maps and places windows asynchronously. These rounds give it at least 200 ms,
    // with events handled in between, before anything is grabbed.
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      QTest::qWait(10);
    }
  }
  ~Rig() {
    // The window goes while the settings and the user interface it refers to still live. Objects
    // given to deleteLater wait for an event loop, and none runs here, so they are flushed by
    // hand.
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The centre of the first window's picture, in the captured frame (the
  // picture is drawn from the view's top left, fitted to the view, which
  // wrapped tool bands may leave wider than the picture).
  QPoint centre() const {
    ImageView* view = mw->videoAt(0)->view();
    const cv::Mat& pic = view->picture();
    const QPoint inView(static_cast<int>(pic.cols * view->zoom() / 2), static_cast<int>(pic.rows * view->zoom() / 2));
    // The offset is taken from the frame's corner, title bar included, because the captured
    // picture is as large as frameGeometry.
    return view->viewport()->mapToGlobal(inView) - mw->frameGeometry().topLeft();
  }
};

}  // namespace

TEST(DesktopExportOnScreen, EveryFrameShowsItsTime) {
  Rig r;
  r.ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  const fs::path out = r.dir.path / "desk.avi";
  ASSERT_EQ(r.mw->desktop().exportDesktopTo(out.string(), 0), 0);
  EXPECT_TRUE(r.ui.sawText("Desktop Capture Complete"));
  EXPECT_EQ(CountFrames(out), 20);

  const QSize size = r.mw->frameGeometry().size();
  const QPoint c = r.centre();
  ASSERT_TRUE(QRect(QPoint(0, 0), size).contains(c));
  const fs::path raw = r.dir.path / "desk.raw";
  Shell("ffmpeg -v error -y -i '" + out.string() + "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'");
  std::ifstream f(raw, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), {});
  const std::size_t frameBytes = static_cast<std::size_t>(size.width()) * size.height() * 3;
  // bgr24 rows carry no padding, so this one size confirms both the 20 frames and the window's
  // dimensions. The pixel offsets below rely on it.
  ASSERT_EQ(all.size(), 20 * frameBytes);
  for (int k = 0; k < 20; ++k) {
    const uint8_t* px = all.data() + k * frameBytes + (static_cast<std::size_t>(c.y()) * size.width() + c.x()) * 3;
    // The test pictures carry their frame number in the colour, low byte in blue and high byte in
    // green: frame 19 reads 19 and 0.
    EXPECT_EQ(px[0] | (px[1] << 8), k) << "frame " << k;
  }
}

TEST(DesktopExportOnScreen, EscapeEndsTheExportWithAValidFile) {
  Rig r;
  r.ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  r.mw->desktop().exporter().frameWritten = [&](long long k) {
    if (k == 4) QTest::keyClick(r.mw.get(), Qt::Key_Escape);
  };
  const fs::path out = r.dir.path / "esc.avi";
  // An export ended by Escape still returns 0; aborted() is what tells it from a full one.
  ASSERT_EQ(r.mw->desktop().exportDesktopTo(out.string(), 0), 0);
  EXPECT_TRUE(r.mw->desktop().exporter().aborted());
  const int n = CountFrames(out);
  // The key is pressed inside the callback for k == 4, counted from 0, when five frames are
  // written. One more may be under way by then.
  EXPECT_GE(n, 5);
  EXPECT_LE(n, 6);
  EXPECT_EQ(r.mw->windowTitle().toStdString().find("EXPORTING"), std::string::npos);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The platform comes from the environment (xcb under xvfb-run).
  setenv("ZENTARO_NO_SPLASH", "1", 1);
  ZentaroApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
