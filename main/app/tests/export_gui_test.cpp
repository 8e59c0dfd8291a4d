// The export windows in the program, offscreen, with a scripted user
// interface and a registry file of the test's own; and one picture of each.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "main_window_fixture.h"
#include "media_fixture.h"
#include "zen/app/ui/export_dialogs.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/batch_file.h"
#include "zen/burn/fake_burner.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace export_gui_test {

using namespace zen;
using namespace zen::app;
using zen::test::FrameIndexOf;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Gui : test::MainWindowRig {
  Gui() : MainWindowRig("zen_app_export_gui_tests") {}
};

// Subfolders are neither counted nor entered. The folder has to exist, as this form of
// directory_iterator throws when it cannot open it.
size_t FilesIn(const fs::path& d) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(d)) n += e.is_regular_file();
  return n;
}

}  // namespace

TEST(ExportGui, SaveAsFromTheWindow) {
  Gui g;
  test::MakeAvi(g.dir.path / "m.avi", 32, 16, 80, 25, 0);
  fs::create_directories(g.dir.path / "out");
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "m.avi"), 0);
  VideoWindow* w = g.mw->videoAt(0);
  w->state.markIn = 10;
  // Both marks belong to the range, so a full export of this 80-frame movie writes 59 - 10 + 1 =
  // 50 files.
  w->state.markOut = 59;
  g.settings.Defdir = g.dir / "out";
  g.settings.LastSave = 3;
  QAction* saveAs = w->action("Save as...");
  ASSERT_TRUE(saveAs);

  // The colon makes the name invalid. The dialog has been shown by then, so its title, folder and
  // filter can be checked, but the export must stop before it creates a file.
  g.ui.answerFile(g.dir / "out/bad:name.tif");
  saveAs->trigger();
  EXPECT_TRUE(g.ui.sawText("Filename not valid"));
  EXPECT_EQ(g.ui.lastDialog.title, "Save As (For Frames 10 To 59)");
  EXPECT_EQ(g.ui.lastDialog.folder, g.dir / "out");
  EXPECT_EQ(g.ui.lastDialog.filterIndex, 3);
  EXPECT_EQ(FilesIn(g.dir.path / "out"), 0u);

  // Cancelling the compressor: nothing is written.
  g.ui.answerFile(g.dir / "out/clip.avi");
  // Filter 1 is AVI, the one format here that goes on to ask for a compressor; filter 2, used
  // further down, is TIFF and takes no compressor answer.
  g.ui.filterIndexes.push_back(1);
  g.ui.answerCompressor(std::nullopt);
  saveAs->trigger();
  EXPECT_EQ(FilesIn(g.dir.path / "out"), 0u);

  // Abort pressed once the bar shows the fourth frame; closing meanwhile is
  // refused. The bar, not the files on disk, says how far the export is: a
  // file may still be in writing on the second thread when the press comes.
  g.ui.answerFile(g.dir / "out/s.tif");
  g.ui.filterIndexes.push_back(2);
  // Once set, this stays set, and the short circuit below then stops further calls of close(). A
  // single refusal during the export is enough.
  bool refused = false;
  // trigger() does not return until the export is over, so the press has to come from a timer that
  // fires while the export handles events. With an interval of 0 it fires each time events are
  // processed.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* s = test::VisibleTopLevel<SavingWindow>();
    // The saving window does not exist at first, and later the bar may still be short of the
    // fourth frame. Both cases simply wait for the next shot.
    if (!s || s->bar()->value() < 3) return;
    refused = refused || !w->close();
    s->abortPressed = true;
  });
  watch.start(0);
  saveAs->trigger();
  // Left running, the timer would press Abort in the whole export further down as well.
  watch.stop();
  EXPECT_TRUE(refused);
  // Four frames were done when the press came and the one in work is still finished, which makes
  // five files, for frames 10 to 14.
  EXPECT_EQ(FilesIn(g.dir.path / "out"), 5u);
  // After an aborted export the window stands on the mark-in frame, in its state and in the
  // picture it shows. The refused close has left it open.
  EXPECT_EQ(w->state.currentFrame, 10);
  EXPECT_EQ(FrameIndexOf(w->picture), 10);
  EXPECT_EQ(g.mw->workspace().videos.size(), 1u);

  // A whole export: the settings go to the registry, "Save Complete.".
  fs::remove_all(g.dir.path / "out");
  fs::create_directories(g.dir.path / "out");
  g.ui.answerFile(g.dir / "out/t.tif");
  g.ui.filterIndexes.push_back(2);
  saveAs->trigger();
  EXPECT_TRUE(g.ui.sawText("Save Complete."));
  EXPECT_EQ(FilesIn(g.dir.path / "out"), 50u);
  // A fresh Settings object is filled from the registry, so the checks see what was stored and not
  // the values the window holds in memory.
  shell::Settings stored;
  shell::LoadSettings(stored);
  EXPECT_EQ(stored.LastSave, 2);
  EXPECT_EQ(stored.Defdir, g.dir / "out");
  EXPECT_EQ(w->state.batchFormat, 2);
  EXPECT_EQ(w->state.camera[video::kBatchOutputFile], g.dir / "out/t.tif");
  EXPECT_EQ(w->state.currentFrame, 10);
}

TEST(ExportGui, SaveToBatchAndProcessBatchFile) {
  Gui g;
  test::MakeAvi(g.dir.path / "m.avi", 32, 16, 20, 25, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "m.avi"), 0);
  VideoWindow* w = g.mw->videoAt(0);
  g.settings.LastBatch = g.dir / "b.qpb";
  g.settings.AVIQ = 9000;
  g.settings.AVIFCC = static_cast<int32_t>(avi::FourCC("MJPG"));
  g.ui.answerFile(g.dir / "job.tif");
  g.ui.filterIndexes.push_back(2);
  // The dialog is modal and trigger() blocks until it closes. The shot is therefore queued
  // beforehand and runs in the dialog's own event loop. ASSERT_TRUE leaves only this lambda, so if
  // no dialog is found the test itself goes on.
  QTimer::singleShot(0, [] {
    auto* d = test::VisibleTopLevel<BatchOutDialog>();
    ASSERT_TRUE(d);
    // The button's click uses up the scripted file name and filter index; accept() then stands for
    // OK, which adds the job.
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == "Output File ...") b->click();
    d->accept();
  });
  w->action("Save to Batch...")->trigger();
  std::vector<std::string> names;
  ASSERT_EQ(video::ReadBatchJobNames(g.dir / "b.qpb", names), 1);
  video::VideoState s;
  std::vector<TAdjustmentRec> steps;
  ASSERT_TRUE(video::ReadBatchJob(g.dir / "b.qpb", s, 0, steps));
  EXPECT_EQ(s.camera[video::kBatchOutputFile], g.dir / "job.tif");
  EXPECT_EQ(s.batchFormat, 2);
  // Quality and codec are copied from the settings even though this job writes TIFF files, which
  // do not go through a compressor.
  EXPECT_EQ(s.batchQuality, 9000);
  EXPECT_EQ(s.batchCodec, static_cast<int32_t>(avi::FourCC("MJPG")));

  // The action is found by its visible text, one menu level deep, so renaming the entry makes the
  // ASSERT below fail instead of leading to a null call.
  QAction* process = nullptr;
  for (QAction* a : g.mw->menuBar()->actions())
    if (a->menu())
      for (QAction* b : a->menu()->actions())
        if (b->text() == "Process Batch File ...") process = b;
  ASSERT_TRUE(process);
  process->trigger();
  ASSERT_FALSE(g.ui.shown.empty());
  EXPECT_EQ(g.ui.shown.back().kind, "information");
  EXPECT_EQ(g.ui.shown.back().text, "Please close all Video Windows before processing a batch file");
  EXPECT_FALSE(test::VisibleTopLevel<RunBatchDialog>());
  // With no window open, the window comes up, not modal, with the last batch file.
  g.mw->closeAllWindows();
  // Events posted by the closing windows are handled first, so that the action finds none of them
  // open.
  QCoreApplication::processEvents();
  process->trigger();
  // Since this window is not modal, trigger() has already returned and the window can be looked up
  // directly, without a timer.
  auto* run = test::VisibleTopLevel<RunBatchDialog>();
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->isModal());
  EXPECT_EQ(run->model.batchFile, g.dir / "b.qpb");
  EXPECT_EQ(run->model.jobs.size(), 1u);
  run->close();
}

TEST(ExportGui, ExportScreenshots) {
  Gui g;
  test::MakeAvi(g.dir.path / "m.avi", 32, 16, 20, 25, 0);
  ASSERT_EQ(g.mw->OpenMedia(g.dir / "m.avi"), 0);
  VideoWindow* w = g.mw->videoAt(0);
  g.settings.Codec = "Full Frames (Uncompressed)";
  g.settings.AVIQ = 8500;
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots";
  fs::create_directories(out);
  // Events are processed between show() and grab() so that the layout has settled when the widget
  // is drawn. Hiding it afterwards keeps one dialog from staying up behind the next.
  auto shoot = [&](QWidget& wid, const char* name) {
    wid.show();
    QCoreApplication::processEvents();
    QPixmap p = wid.grab();
    EXPECT_FALSE(p.isNull()) << name;
    EXPECT_TRUE(p.save(QString::fromStdString((out / name).string()))) << name;
    wid.hide();
  };
  SavingWindow saving(w);
  saving.bar()->setMaximum(100);
  saving.bar()->setValue(40);
  shoot(saving, "export_saving.png");
  SaveFormatDialog format(g.settings, g.ui, 1, w);
  shoot(format, "export_save_format.png");
  JpegQualityDialog jpeg(85, w);
  shoot(jpeg, "export_jpeg_quality.png");
  CompressorDialog comp(avi::FourCC("MJPG"), 8500, w);
  shoot(comp, "export_compressor.png");
  BatchOutDialog batchOut(g.settings, g.ui, w->state, w);
  shoot(batchOut, "export_save_to_batch.png");
  RunBatchDialog run(*g.mw, g.mw.get());
  shoot(run, "export_process_batch.png");
  DuplicateDialog dup(*g.mw, *w, g.mw.get());
  shoot(dup, "export_duplicate.png");
  // The size is a coarse floor that catches missing or empty images; what they show is not
  // compared with anything.
  for (const char* n : {"export_saving.png", "export_save_format.png", "export_jpeg_quality.png",
                        "export_compressor.png", "export_save_to_batch.png", "export_process_batch.png",
                        "export_duplicate.png"})
    EXPECT_GT(fs::file_size(out / n), 500u) << n;
}

TEST(ExportGui, BurnGroupFollowsTheWriter) {
  Gui g;
  test::MakeAvi(g.dir.path / "m.avi", 32, 16, 10, 25, 0);
  // The lambda is called on the spot and builds the job inside the assertion. Marks 0 and 1 with
  // format 4, BMP, give the two files that the burner is expected to receive.
  ASSERT_TRUE(video::AppendBatchJob(g.dir / "b.qpb", [&] {
    video::VideoState s = video::VideoState::NewWindow();
    s.fileName = g.dir / "m.avi";
    s.camera[video::kBatchOutputFile] = g.dir / "o.bmp";
    s.batchFormat = 4;
    s.markIn = 0;
    s.markOut = 1;
    return s;
  }(), {}));
  g.settings.LastBatch = g.dir / "b.qpb";
  {
    // Without a burner passed in, the group has to be disabled. The inner scope destroys this
    // dialog before the one with a burner is made.
    RunBatchDialog none(*g.mw, g.mw.get());
    none.show();
    EXPECT_FALSE(none.findChild<BurnGroup*>()->isEnabled());
  }
  // Declared ahead of the dialog, the burner is destroyed after it, so the pointer handed over
  // stays valid for the dialog's whole life.
  burn::FakeBurner burner;
  RunBatchDialog run(*g.mw, g.mw.get(), &burner);
  run.show();
  auto* group = run.findChild<BurnGroup*>();
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->isEnabled());
  group->folder->setText("out");
  group->autoBurn->setChecked(true);
  // With auto-burn ticked the run starts the burn itself, so the manual button is off.
  EXPECT_FALSE(group->burnNow->isEnabled());
  run.go();
  // The burn goes on after the run through the event loop, hence the polling. The 60 seconds only
  // bound a run that hangs; the check after the loop then reports it.
  QElapsedTimer t;
  t.start();
  while (!g.ui.sawText("Processing Complete") && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(g.ui.sawText("Processing Complete"));
  // The written session leaves the bar full.
  EXPECT_GT(group->bar->maximum(), 1);
  EXPECT_EQ(group->bar->value(), group->bar->maximum());
  ASSERT_EQ(burner.files.size(), 2u);
  EXPECT_EQ(burner.files[0].first, "\\out\\");
  EXPECT_EQ(run.model.memo.front(), ">>> STARTING BURNCD ON stdio:/tmp/disc.iso");

  // Another batch file chosen: the window shows nothing of that run, no
  // output's name and empty bars.
  auto outputLine = [&] {
    // The label is recognised by its beginning, since a file name is appended during a run and has
    // to vanish when another batch file is chosen.
    for (QLabel* l : run.findChildren<QLabel*>())
      if (l->text().startsWith("Output File")) return l->text().toStdString();
    return std::string();
  };
  auto filledBars = [&] {
    int filled = 0;
    // A bar counts as filled as soon as it stands above its minimum, however little that is.
    for (QProgressBar* b : run.findChildren<QProgressBar*>()) filled += b->value() > b->minimum();
    return filled;
  };
  EXPECT_EQ(outputLine(), "Output File : o.bmp");
  EXPECT_EQ(filledBars(), 3);
  // This job is listed but not run, so it needs no marks.
  ASSERT_TRUE(video::AppendBatchJob(g.dir / "c.qpb", [&] {
    video::VideoState s = video::VideoState::NewWindow();
    s.fileName = g.dir / "m.avi";
    s.camera[video::kBatchOutputFile] = g.dir / "p.bmp";
    s.batchFormat = 4;
    return s;
  }(), {}));
  g.ui.answerFile(std::string(g.dir / "c.qpb"));
  QPushButton* choose = nullptr;
  for (QPushButton* b : run.findChildren<QPushButton*>())
    if (b->text() == "Batch File ...") choose = b;
  ASSERT_TRUE(choose);
  // click() calls the connected slots directly, so the new state can be checked on the next line.
  choose->click();
  EXPECT_EQ(run.model.batchFile, g.dir / "c.qpb");
  EXPECT_EQ(outputLine(), "Output File");
  EXPECT_EQ(filledBars(), 0);
}

}  // namespace export_gui_test
