// Desktops in the real main window (offscreen): save, load into a fresh
// window and save again; the export dialog, snapping and its picture.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <fstream>

#include "main_window_fixture.h"
#include "zen/app/ui/desktop_ui.h"
#include "zen/avi/avi.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/shell/desktop_size.h"

using namespace zen;
using namespace zen::app;
namespace fs = std::filesystem;

namespace {

// Reads the file in binary mode, so no byte is translated on the way. A file that does not open
// gives an empty vector instead of an error.
std::vector<char> Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Makes n samples 0.001 apart on X, with Y climbing from -3 to 3 and starting again: i = 0 gives
// -3, i = 6 gives 3, i = 7 gives -3. With n = 0 both vectors stay empty, which is how the test
// gets a channel without samples.
std::unique_ptr<TABChannel> Channel(const std::string& name, int n) {
  std::vector<float> x, y;
  for (int i = 0; i < n; ++i) {
    x.push_back(0.001f * static_cast<float>(i));
    y.push_back(static_cast<float>(i % 7) - 3.f);
  }
  auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(std::move(x), std::move(y)));
  c->Header.setName(name);
  c->Header.setSampleCount(n);
  return c;
}

}  // namespace

TEST(DesktopInProgram, SaveLoadIntoAFreshWindowAndSaveAgainIsByteIdentical) {
  test::TempDir media;
  // A non-ASCII folder travels through the file's code page.
  fs::create_directories(media.path / "M\xC3\xBCller");
  const fs::path a = media.path / "M\xC3\xBCller" / "a.avi", b = media.path / "b.avi";
  test::MakeAvi(a, 64, 48, 50, 1000, 10);
  test::MakeAvi(b, 48, 32, 30, 1000, 0);
  const fs::path first = media.path / "first.zdt", second = media.path / "second.zdt";
  {
    // This rig ends with its block, before the second one is built, so the windows can reach the
    // second program only through first.zdt.
    test::MainWindowRig rig("desktop_gui");
    Dispatcher& d = rig.mw->dispatcher();
    ASSERT_EQ(d.OpenMedia(a.string()), 0);
    ASSERT_EQ(d.OpenMedia(b.string()), 0);
    VideoWindow* va = rig.mw->videoAt(0);
    TAdjustmentRec step;
    step.OpCode = opInvert;
    va->AppendAdjustments({step, step});
    // Wholly inside the screen, frames included, so that they come back
    // where they were.
    va->move(40, 60);
    va->resize(740, 420);
    rig.mw->videoAt(1)->move(50, 70);
    TABgraph* g = NewChannelGraph(*rig.mw, Channel("Chest X", 3));
    g->AddChannel(Channel("Empty", 0));
    // The samples of "Chest X" end at X = 0.002, so a range of 0.1 to 0.5 cannot be mistaken for
    // one worked out from the data.
    g->plotView()->setXRange(0.1, 0.5);
    g->move(340, 90);
    g->resize(420, 300);
    TABgraph* auto_ = NewChannelGraph(*rig.mw, Channel("Pelvis Y", 25));
    EXPECT_FALSE(auto_->plotView()->manualXRange().has_value());
    // Windows show the master time, as loaded windows will.
    rig.mw->setTime(0.f);
    QCoreApplication::processEvents();
    // The answer is queued ahead of the command, since saveDesktop asks for the file name while it
    // runs.
    rig.ui.answerFile(first.string());
    rig.mw->saveDesktop();
    EXPECT_TRUE(rig.ui.sawText("Desktop Saved"));
  }
  {
    test::MainWindowRig rig("desktop_gui");
    rig.ui.answerFile(first.string());
    rig.mw->loadDesktop();
    QCoreApplication::processEvents();
    // An ASSERT, because the lines below index into the list and must not run when a window is
    // missing.
    ASSERT_EQ(rig.mw->workspace().videos.size(), 2u);
    VideoWindow* va = rig.mw->videoAt(0);
    EXPECT_EQ(va->pos(), QPoint(40, 60));
    EXPECT_EQ(va->size(), QSize(740, 420));
    EXPECT_EQ(va->adjustments.size(), 2u);
    EXPECT_EQ(va->state.fileName, a.string());
    ASSERT_EQ(rig.mw->workspace().graphs.size(), 2u);
    TABgraph* g = rig.mw->workspace().graphs[0];
    EXPECT_EQ(g->pos(), QPoint(340, 90));
    ASSERT_EQ(g->model().Channels.size(), 2u);
    EXPECT_EQ(g->model().Channels[1]->XValues.size(), 0u);
    auto r = g->plotView()->manualXRange();
    ASSERT_TRUE(r.has_value());
    // The range is stored as 32-bit floats: 0.1 comes back as about 0.10000000149, which equals
    // 0.1f but not the double 0.1.
    EXPECT_FLOAT_EQ(static_cast<float>(r->first), 0.1f);
    EXPECT_FALSE(rig.mw->workspace().graphs[1]->plotView()->manualXRange().has_value());
    EXPECT_EQ(rig.mw->desktop().commands().SaveDesktopTo(second.string()), 0);
  }
  const auto b1 = Bytes(first), b2 = Bytes(second);
  ASSERT_EQ(b1.size(), b2.size());
  // The size check above keeps b2[i] in range. ASSERT ends the test at the first differing byte,
  // so one shifted field does not print a failure for each byte after it.
  for (std::size_t i = 0; i < b1.size(); ++i) ASSERT_EQ(b1[i], b2[i]) << "offset " << i;
}

TEST(DesktopInProgram, ExportDialogSnapsAndExportsWithAnInjectedCapture) {
  test::MainWindowRig rig("desktop_gui");
  test::TempDir media;
  test::MakeAvi(media / "a.avi", 64, 48, 50, 1000, 0);
  ASSERT_EQ(rig.mw->dispatcher().OpenMedia(media / "a.avi"), 0);
  DesktopUi& desk = rig.mw->desktop();
  rig.mw->exportDesktop();
  ExportDesktopDialog* dlg = desk.dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->windowTitle(), "Export Desktop");
  // The expected size comes from SnapSize on the rig's own screen, so the check holds whatever
  // size the offscreen platform reports.
  const QSize screen = rig.mw->screen()->size();
  const shell::PixelSize snap = shell::SnapSize(screen.width(), screen.height());
  EXPECT_EQ(rig.mw->frameGeometry().size(), QSize(snap.width, snap.height));
  EXPECT_EQ(rig.mw->pos(), QPoint(0, 0));
  dlg->desktopSize()->button(4)->click();  // 640 x 480
  EXPECT_EQ(rig.mw->frameGeometry().size(), QSize(640, 480));

  // GO with "320 x 240": frames of the marked range while the clock moves.
  rig.mw->clock().setInMark(0);
  // Both marks belong to the range: 0 to 0.009 s in steps of a millisecond is ten frames.
  rig.mw->clock().setOutMark(0.009f);
  std::vector<int> shown;
  // Stands in for the screen grab. It notes which frame the video window shows at that moment and
  // returns a 400 x 300 picture carrying that number, for FrameIndexOf to read back from the
  // exported file.
  desk.exporter().capture = [&] {
    shown.push_back(rig.mw->videoAt(0)->state.currentFrame);
    return test::IndexFrame(rig.mw->videoAt(0)->state.currentFrame, 400, 300);
  };
  std::string caption;
  // Overwritten at each frame, so after the export it holds the title as it stood while the last
  // frame was written.
  desk.exporter().frameWritten = [&](long long) { caption = rig.mw->windowTitle().toStdString(); };
  rig.ui.answerFile(media / "out.avi");
  rig.ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  dlg->outputSize()->button(8)->click();
  dlg->findChild<QPushButton*>("BitBtn1")->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(rig.ui.sawText("Desktop Capture Complete"));
  EXPECT_NE(caption.find(" .. DESKTOP EXPORTING ...[ESC] to Abort!"), std::string::npos);
  EXPECT_EQ(rig.mw->windowTitle().toStdString().find("EXPORTING"), std::string::npos);
  // One capture for the size, then frames 0..9.
  ASSERT_EQ(shown.size(), 11u);
  // Entry 0 is the capture taken for the size, hence the shift by one: shown[1] is frame 0 and
  // shown[10] is frame 9.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(shown[static_cast<std::size_t>(k) + 1], k);
  avi::AviReader r;
  ASSERT_EQ(r.open(media / "out.avi"), 0u);
  EXPECT_EQ(r.info().frameCount, 10);
  // The captures were 400 x 300, so 320 x 240 shows that the chosen output size was applied.
  EXPECT_EQ(r.info().width, 320);
  EXPECT_EQ(r.info().height, 240);
  cv::Mat m;
  ASSERT_TRUE(r.readFrame(9, m));
  EXPECT_EQ(test::FrameIndexOf(m), 9);
}

// The export dialog's picture, for a person to look at.
TEST(DesktopInProgram, ExportDesktopScreenshot) {
  test::MainWindowRig rig("desktop_gui");
  rig.mw->exportDesktop();
  ExportDesktopDialog* dlg = rig.mw->desktop().dialog();
  ASSERT_NE(dlg, nullptr);
  QCoreApplication::processEvents();
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots";
  fs::create_directories(out);
  const QImage img = dlg->grab().toImage();
  ASSERT_FALSE(img.isNull());
  // Looks for one pixel unlike the top left one and stops there. A dialog painted in a single
  // colour leaves this false.
  bool varied = false;
  for (int y = 0; y < img.height() && !varied; ++y)
    for (int x = 0; x < img.width() && !varied; ++x) varied = img.pixel(x, y) != img.pixel(0, 0);
  EXPECT_TRUE(varied);
  EXPECT_TRUE(img.save(QString::fromStdString((out / "export_desktop.png").string())));
  dlg->findChild<QPushButton*>("BitBtn2")->click();
  EXPECT_FALSE(dlg->isVisible());
}
