// QKF recordings and cine files in the program, offscreen, with a scripted
// user interface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <fstream>

#include "CineGen.h"
#include "QkfGen.h"
#include "main_window_fixture.h"
#include "media_fixture.h"
#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/base/byteorder.h"
#include "zen/shell/scripted_ui.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace camera_files_gui_test {

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Opens generated QKF and cine files through the main window's own paths: the File Open command,
// the dispatcher and the command line. The two option functions describe small sound recordings;
// the damaged cases build such a file in memory, patch a few bytes and write it to the rig's
// directory. The tests then compare the workspace's windows, their pictures and status panels with
// the messages the scripted user interface recorded.
struct Gui : test::MainWindowRig {
  Gui() : MainWindowRig("zen_app_camera_gui_tests") {}
  VideoWindow* video(int i) { return mw->videoAt(i); }
};

// Ten frames from -5 run to 4. The tests rely on this numbering: frame f is image index f + 5.
cinegen::Options Cine() {
  cinegen::Options o;
  o.bits = 16;
  o.realBpp = 12;
  o.kind = cinegen::Kind::Gbrg;
  o.width = 32;
  o.height = 24;
  o.frames = 10;
  o.first = -5;
  o.rate = 2000;
  o.pattern = cinegen::Pattern::Bars;
  return o;
}

qkfgen::Options Qkf() {
  qkfgen::Options o;
  o.colour = true;
  o.width = 32;
  o.height = 24;
  o.frames = 6;
  o.first = -2;
  o.rate = 500;
  o.pattern = "bars";
  return o;
}

// Without a newline find() gives npos, and substr then returns the whole text.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

TEST(CameraFilesGui, FileOpenTakesQkfCineAndCci) {
  Gui g;
  qkfgen::WriteQkf(g.dir / "q.qkf", Qkf());
  cinegen::WriteCine(g.dir / "c.cine", Cine());
  // The same bytes under an upper-case .CCI name must give the same source type, 8, as the .cine.
  fs::copy_file(g.dir / "c.cine", g.dir / "c.CCI");
  // The answer is queued first, because openFileCommand asks for the files while it runs.
  g.ui.answerFiles({g.dir / "q.qkf", g.dir / "c.cine", g.dir / "c.CCI"});
  g.mw->openFileCommand();
  ASSERT_EQ(g.mw->workspace().videos.size(), 3u) << (g.ui.shown.size() > 1 ? g.ui.shown[1].text : "");
  EXPECT_EQ(g.video(0)->state.sourceType, 7);
  EXPECT_EQ(g.video(1)->state.sourceType, 8);
  EXPECT_EQ(g.video(2)->state.sourceType, 8);
  for (int i = 0; i < 3; ++i) {
    const cv::Mat& p = g.video(i)->view()->picture();
    EXPECT_EQ(p.cols, 32) << i;
    EXPECT_EQ(p.rows, 24) << i;
  }
  EXPECT_EQ(g.video(0)->state.camera[video::kImagerMake], "VEM Quickarn");
  EXPECT_EQ(g.video(1)->state.camera[video::kImagerMake], "Vision Research");
  // The file opened last stands first in the recent list.
  EXPECT_EQ(g.settings.recent[0], g.dir / "c.CCI");
}

TEST(CameraFilesGui, ABrokenCineImageKeepsThePreviousPicture) {
  Gui g;
  // Frame -2 is index -2 - (-5) = 3. The 8-byte offsets start at 44 + 40 + 5692 = 5776, so the
  // patched entry lies at 5776 + 24 = 5800. The other entries keep their values, so frames -3 and
  // -1 still load.
  std::vector<uint8_t> bytes = cinegen::MakeCine(Cine());
  // Image -2 (index 3) points past the end of the file.
  zen::store_le64(&bytes[44 + 40 + 5692 + 3 * 8], bytes.size() + 100);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // opened.
  std::ofstream(g.dir / "broken.cine", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_EQ(g.mw->dispatcher().OpenMedia(g.dir / "broken.cine"), 0);
  VideoWindow* w = g.video(0);
  w->showFrame(-3, true);
  w->updateStatus();
  // A plain cv::Mat copy shares its pixels with the view; clone() keeps them apart from later
  // drawing.
  const cv::Mat before = w->view()->picture().clone();
  EXPECT_EQ(w->panelText(2).toStdString(), "broken.cine");
  w->showFrame(-2, true);
  w->updateStatus();
  // NORM_INF is the largest difference of any pixel value, so 0 means the pictures are identical.
  EXPECT_EQ(cv::norm(w->view()->picture(), before, cv::NORM_INF), 0.0);
  // The status says which part of the file is damaged.
  const std::string status = w->panelText(2).toStdString();
  // rfind with position 0 tests for a prefix; the offset that follows in the message is left open.
  EXPECT_EQ(status.rfind("frame -2: damaged cine: image -2 at offset ", 0), 0u) << status;
  EXPECT_NE(status.find("outside the file"), std::string::npos) << status;
  w->showFrame(-1, true);
  w->updateStatus();
  // The bars differ between frames -3 and -1, so a changed picture shows that the window recovered
  // after the bad frame.
  EXPECT_GT(cv::norm(w->view()->picture(), before, cv::NORM_INF), 0.0);
  EXPECT_EQ(w->panelText(2).toStdString(), "broken.cine");
  // One bad image is reported in the status panel only, without a message box.
  EXPECT_TRUE(g.ui.shown.empty());
}

TEST(CameraFilesGui, DamagedFilesGiveOneBoxAndNoWindow) {
  Gui g;
  std::vector<uint8_t> bytes = qkfgen::MakeQkf(Qkf());
  // Stored as 0xFFFFFFFF, which reads as -1 in a signed 32-bit field; hence the "negative size" in
  // the message. The field sits at byte 16 + 16 + 160 + 8 = 200.
  zen::store_le32(&bytes[16 + 16 + 160 + 8], uint32_t(-1));  // the recording chunk's size
  std::ofstream(g.dir / "bad.qkf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_EQ(g.mw->dispatcher().OpenMedia(g.dir / "bad.qkf"), -1);
  ASSERT_EQ(g.ui.shown.size(), 1u);
  EXPECT_EQ(FirstLine(g.ui.shown[0].text), "The QKF cannot be opened due to a corruption.");
  EXPECT_NE(g.ui.shown[0].text.find("negative size"), std::string::npos) << g.ui.shown[0].text;
  EXPECT_TRUE(g.mw->workspace().videos.empty());
  EXPECT_EQ(g.mw->owned().size(), 0);

  // The command line: a cine and a QKF open, a .CCI that is no cine does not.
  qkfgen::WriteQkf(g.dir / "q.qkf", Qkf());
  cinegen::WriteCine(g.dir / "c.cine", Cine());
  std::ofstream(g.dir / "x.CCI") << "not a cine";
  // Cleared so that the count below covers only the three command line opens: two succeed silently
  // and the third gives the one box.
  g.ui.shown.clear();
  g.mw->dispatcher().OpenFromCommandLine(g.dir / "c.cine");
  g.mw->dispatcher().OpenFromCommandLine(g.dir / "q.qkf");
  EXPECT_EQ(g.mw->workspace().videos.size(), 2u);
  g.mw->dispatcher().OpenFromCommandLine(g.dir / "x.CCI");
  EXPECT_EQ(g.mw->workspace().videos.size(), 2u);
  ASSERT_EQ(g.ui.shown.size(), 1u);
  EXPECT_EQ(FirstLine(g.ui.shown[0].text), "The CIN File cannot be opened due to a corruption.");
  EXPECT_NE(g.ui.shown[0].text.find("FAILED to Create From File"), std::string::npos) << g.ui.shown[0].text;

  // A sound cine of a kind that is not read says so, and is not called corrupt.
  std::vector<uint8_t> cine = cinegen::MakeCine(Cine());
  zen::store_le16(&cine[4], 1);  // JPEG images
  std::ofstream(g.dir / "jpeg.cine", std::ios::binary)
      .write(reinterpret_cast<const char*>(cine.data()), std::streamsize(cine.size()));
  g.ui.shown.clear();
  EXPECT_EQ(g.mw->dispatcher().OpenMedia(g.dir / "jpeg.cine"), -1);
  ASSERT_EQ(g.ui.shown.size(), 1u);
  // The whole text is compared, so a heading that speaks of corruption would fail here.
  EXPECT_EQ(g.ui.shown[0].text, "unsupported cine: JPEG compression\nFAILED to Create From File");
  // The failed open leaves the two earlier windows in place.
  EXPECT_EQ(g.mw->workspace().videos.size(), 2u);
}

}  // namespace camera_files_gui_test
