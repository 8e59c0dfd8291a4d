// Exports of windows, "Save to Batch", batch runs and duplicate runs over
// headless windows and generated media.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "media_fixture.h"
#include "zen/app/export_jobs.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/batch_file.h"
#include "zen/video/fake_converter.h"
#include "zen/burn/fake_burner.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace export_jobs_test {

using namespace zen;
using namespace zen::app;
using zen::test::FrameIndexOf;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Members are built in the order they are declared, and the later ones hold references to the
// earlier ones: the dispatcher to the workspace, clock and bar, the run context to nearly
// everything. Moving a line up can bind a reference to an object that is not built yet.
struct Program {
  int64_t nowMs = 0;
  shell::Settings settings;
  shell::ScriptedUi ui;
  // The clock reads nowMs through this, so time stands still unless a test writes that field, and
  // a Program must not be copied or moved.
  shell::MasterClock clock{[this] { return nowMs; }};
  shell::ControlBarModel bar{clock};
  Workspace ws;
  HeadlessWindowFactory factory{ws};
  Dispatcher d{ws, clock, bar, settings, ui, factory};
  BatchTextState texts;
  std::function<void()> pump;
  // The context keeps a wrapper that looks up pump at each call. A test can therefore set, replace
  // or clear p.pump after construction and the next run follows it.
  RunContext ctx{d, ws, factory, settings, ui, texts, {}, [this] { if (pump) pump(); }, {}, {}, {}, {}};
  Program() { settings.DefVidFPS = 25; }
  // A medium that fails to open is reported but does not end the test, and the newest window is
  // returned regardless. Callers that depend on the result assert it themselves.
  VideoWindowCore* open(const std::string& p) {
    EXPECT_EQ(d.OpenMedia(p), 0) << p;
    return ws.newestVideo();
  }
};

// Format codes are those of the save filters: 1 for AVI, 2 for TIFF, 4 for BMP. Both marks are
// part of the range, so marks 2 and 4 give three frames.
video::VideoState Job(const std::string& medium, const std::string& out, int format, int in, int outFrame) {
  video::VideoState s = video::VideoState::NewWindow();
  s.fileName = medium;
  s.camera[video::kBatchOutputFile] = out;
  s.batchFormat = format;
  s.markIn = in;
  s.markOut = outFrame;
  s.firstFrame = 0;
  s.lastFrame = 1000;  // the loader's range wins
  return s;
}

}  // namespace

TEST(WindowExport, SaveAsAndTheMovieSet) {
  TempDir t;
  // The movie has 250 frames and its time zero lies at frame 150. Exported from frame 100, the
  // clip has its own zero at 150 - 100 = 50, and both checks for 50 below come from this.
  test::MakeAvi(t.path / "m.avi", 32, 16, 250, 25, 150);
  fs::create_directories(t.path / "out");
  Program p;
  VideoWindowCore* w = p.open(t / "m.avi");
  ASSERT_TRUE(w);
  w->state.markIn = 100;
  w->state.markOut = 200;
  w->state.camera[video::kMiiFileName] = t / "set.mii";
  std::string gotSet;
  video::VideoState gotState;
  // The appender only records what it is given. The movie set is not written by this test, so the
  // set.csv checked below must come from the export itself.
  MovieSetAppender appender = [&](const std::string& set, const video::VideoState& s, std::string*) {
    gotSet = set;
    gotState = s;
    return true;
  };
  p.settings.Defdir = (t.path / "out").string();
  p.ui.answerFile(t / "out/clip.avi");
  p.ui.filterIndexes.push_back(1);
  p.ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 10000));
  WindowExportHost host(*w, p.ui);
  bool closeRefused = false;
  // The pump runs in the middle of the export, the one time when canClose() has to be false. The
  // flag keeps any refusal, and after SaveAs the window must be closable again.
  host.pump = [&] { closeRefused = closeRefused || !w->canClose(); };
  WindowExportResult r = SaveAs(*w, host, p.settings, appender);
  ASSERT_EQ(r.code, 0) << r.reason;
  EXPECT_TRUE(closeRefused) << "the window is busy while it exports";
  EXPECT_TRUE(w->canClose());
  EXPECT_EQ(p.ui.lastDialog.title, "Save As (For Frames 100 To 200)");
  EXPECT_EQ(gotSet, t / "set.mii");
  EXPECT_EQ(gotState.batchFirst, 100);
  EXPECT_EQ(gotState.batchLast, 200);
  EXPECT_EQ(gotState.tzero - gotState.batchFirst, 50);
  EXPECT_EQ(gotState.batchTexts[2], "Windows AVI");
  EXPECT_TRUE(fs::exists(t / "set.csv"));
  EXPECT_EQ(w->state.currentFrame, 100);
  EXPECT_EQ(FrameIndexOf(w->picture), 100);
  // The exported AVI carries its window state in a chunk of its own. Decoding it shows that the
  // zero time was moved to the clip's numbering before it was stored.
  auto chunk = avi::findChunkInFile(t / "out/clip.avi", avi::FourCC("qlzt"));
  ASSERT_TRUE(chunk);
  video::VideoState c;
  ASSERT_TRUE(c.decode(*chunk));
  EXPECT_EQ(c.tzero, 50);

  // Abort pressed after the fourth TIFF: the fifth is finished, then it ends.
  int written = 0;
  host.pump = [&] {
    if (++written == 5) host.abortPressed = true;
  };
  w->state.markIn = 10;
  w->state.markOut = 59;
  p.ui.answerFile(t / "out/s.tif");
  p.ui.filterIndexes.push_back(2);
  r = SaveAs(*w, host, p.settings, appender);
  // An abort gives the code -1 together with the aborted flag. The files finished before it stay
  // listed in written, and the window goes back to its mark-in frame.
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.written.size(), 5u);
  EXPECT_EQ(w->state.currentFrame, 10);
}

TEST(SaveToBatch, AppendsTheWindowsJob) {
  TempDir t;
  test::MakeAvi(t.path / "m.avi", 16, 8, 20, 25, 0);
  Program p;
  VideoWindowCore* w = p.open(t / "m.avi");
  p.settings.AVIQ = 7500;
  p.settings.AVIFCC = static_cast<int32_t>(avi::FourCC("MJPG"));
  p.settings.LastBatch = t / "b.qpb";
  p.settings.Defdir = t.path.string();
  TAdjustmentRec step;
  step.OpCode = 1;
  w->addAdjustment(step);

  BatchOutModel dlg(p.settings, p.ui, w->state);
  p.ui.answerFile(t / "clip.avi");
  p.ui.filterIndexes.push_back(1);
  dlg.chooseOutput();
  EXPECT_EQ(dlg.outputFile, t / "clip.avi");
  EXPECT_TRUE(dlg.aviOptionsEnabled);
  // Choosing an output reserves its name at once with a "~" file beside it, before the job is
  // saved. That is how a second job for the same output is noticed although the output itself does
  // not exist yet.
  EXPECT_TRUE(fs::exists(t / "clip~.AVI"));
  ASSERT_TRUE(SaveToBatch(*w, dlg, p.settings, p.ui));
  video::VideoState s;
  std::vector<TAdjustmentRec> steps;
  ASSERT_TRUE(video::ReadBatchJob(t / "b.qpb", s, 0, steps));
  EXPECT_EQ(s.camera[video::kBatchOutputFile], t / "clip.avi");
  EXPECT_EQ(s.batchFormat, 1);
  EXPECT_EQ(s.batchQuality, 7500);
  EXPECT_EQ(s.batchCodec, static_cast<int32_t>(avi::FourCC("MJPG")));
  EXPECT_EQ(steps.size(), 1u);

  // The same output again: its reservation exists (in any case).
  fs::rename(t / "clip~.AVI", t / "clip~.avi");
  p.ui.answerFile(t / "clip.avi");
  dlg.chooseOutput();
  EXPECT_TRUE(p.ui.sawText("The chosen filename has already or about to be used, please choose another."));
  EXPECT_TRUE(dlg.outputFile.empty());

  // An unwritable batch file: a message and nothing changes.
  p.ui.answerFile(t / "other.tif");
  p.ui.filterIndexes.push_back(2);
  dlg.chooseOutput();
  // The parent folders are missing. Saving has to fail without creating them, which the last line
  // of the test checks.
  dlg.batchFile = t / "no/such/b.qpb";
  // Comparing the whole encoded state catches a change in any stored field, not just in the ones a
  // successful save would set.
  const auto before = w->state.encode();
  EXPECT_FALSE(SaveToBatch(*w, dlg, p.settings, p.ui));
  EXPECT_EQ(p.ui.shown.back().kind, "error");
  EXPECT_EQ(w->state.encode(), before);
  EXPECT_FALSE(fs::exists(t / "no"));
}

// The batch file keeps its texts in code page 1252, in fields of 255 bytes:
// an output name it cannot keep is refused when chosen ("Filename not
// valid", then what the file cannot hold), before any reservation is made;
// a job holding another such text is refused on OK, and no batch file is
// written.
TEST(SaveToBatch, RefusesTextsTheBatchFileCannotKeep) {
  TempDir t;
  test::MakeAvi(t.path / "m.avi", 16, 8, 4, 25, 0);
  Program p;
  VideoWindowCore* w = p.open(t / "m.avi");
  ASSERT_TRUE(w);
  p.settings.LastBatch = t / "b.qpb";
  p.settings.Defdir = t.path.string();
  BatchOutModel dlg(p.settings, p.ui, w->state);
  // With the folder, the slash and the extension the path comes to 265 bytes whatever the length
  // of the temporary folder, provided that it is no longer than 260.
  const std::string longName = std::string(260 - t.path.string().size(), 'a') + ".avi";
  // One byte past the limit, and the limit itself further down.
  const std::string dir = t.path.string() + "/";
  // dir ends in its slash, so dir, the run of letters and the four bytes of ".avi" make exactly
  // 256, one more than a field holds.
  const std::string name256 = std::string(256 - dir.size() - 4, 'a') + ".avi";
  const struct {
    std::string name, box;
  } refused[] = {
      {"Prüfung_čšž_日本語_Ωμέγα.avi",
       "Filename not valid\nThe batch file (code page 1252) cannot hold the characters č 日 本 語 Ω μ έ γ α"},
      // A byte that starts no character is named by its value; what follows
      // it is read on its own.
      {"x\xc3日.avi", "Filename not valid\nThe batch file (code page 1252) cannot hold the characters \\xC3 日"},
      {longName, "Filename not valid\nThe batch file keeps 255 bytes of a text, this one has " +
                     std::to_string(t.path.string().size() + 1 + longName.size())},
      {name256, "Filename not valid\nThe batch file keeps 255 bytes of a text, this one has 256"},
  };
  for (const auto& r : refused) {
    p.ui.shown.clear();
    p.ui.answerFile(t / r.name);
    dlg.chooseOutput();
    // Clearing the list at the start of each round makes the positions fixed: entry 0 is the file
    // dialog and entry 1 the refusal.
    ASSERT_EQ(p.ui.shown.size(), 2u) << r.name;  // the dialog, then the box
    EXPECT_EQ(p.ui.shown[1].kind, "message");
    EXPECT_EQ(p.ui.shown[1].text, r.box);
    EXPECT_TRUE(dlg.outputFile.empty());
    std::vector<std::string> names;
    // The movie is the only file expected, so the order of the directory listing does not matter.
    // A leftover "~" file from a refused name would show up here.
    for (const auto& e : fs::directory_iterator(t.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"m.avi"}) << "nothing is reserved for " << r.name;
  }
  // What the file keeps is taken: š and ž are in code page 1252.
  p.ui.answerFile(t / "Prüfung_šž.avi");
  dlg.chooseOutput();
  EXPECT_EQ(dlg.outputFile, t / "Prüfung_šž.avi");

  // A text step the file cannot keep, on OK: the job is refused.
  TAdjustmentRec text;
  text.OpCode = opBatchText;
  text.Text = "日本 1";
  w->addAdjustment(text);
  p.ui.shown.clear();
  EXPECT_FALSE(SaveToBatch(*w, dlg, p.settings, p.ui));
  ASSERT_EQ(p.ui.shown.size(), 1u);
  // The slash binds before the plus, so the batch file's path is joined first and then set into
  // the sentence.
  EXPECT_EQ(p.ui.shown[0].text, "The job was not added to the batch file " + t / "b.qpb" +
                                    "\nstep 1's text: the batch file (code page 1252) cannot hold the characters 日 本");
  EXPECT_FALSE(fs::exists(t / "b.qpb"));
  // With the step gone the same dialog succeeds. The refusal has therefore kept the chosen output,
  // and its reservation does not count against the job it was made for.
  w->adjustments.clear();
  ASSERT_TRUE(SaveToBatch(*w, dlg, p.settings, p.ui));
  std::vector<std::string> names;
  video::ReadBatchJobNames(t / "b.qpb", names);
  EXPECT_EQ(names, std::vector<std::string>{t / "Prüfung_šž.avi"});

  // 255 bytes are kept, counted as the file keeps them: ü is one byte of
  // code page 1252 (two of UTF-8).
  const std::string at255 = dir + std::string(255 - dir.size() - 4, 'b') + ".avi";
  // Ten umlauts and ".avi" take 14 bytes in code page 1252, which fills the field to 255. In UTF-8
  // the same name has 265 bytes, so a check on the length of the std::string would wrongly refuse
  // it.
  const std::string umlauts = dir + std::string(255 - dir.size() - 14, 'c') + "üüüüüüüüüü.avi";
  for (const std::string& name : {at255, umlauts}) {
    p.ui.shown.clear();
    p.ui.answerFile(name);
    dlg.chooseOutput();
    EXPECT_EQ(dlg.outputFile, name);
    ASSERT_EQ(p.ui.shown.size(), 1u) << "no box after the dialog for " << name;
    EXPECT_TRUE(SaveToBatch(*w, dlg, p.settings, p.ui)) << name;
  }
  // The vector still holds the name from the earlier call. Three entries are expected, so reading
  // replaces the list and does not extend it.
  video::ReadBatchJobNames(t / "b.qpb", names);
  EXPECT_EQ(names, (std::vector<std::string>{t / "Prüfung_šž.avi", at255, umlauts}));
}

// Every text a job stores is checked, and named when the batch file cannot
// keep it.
TEST(SaveToBatch, EveryTextOfAJobIsChecked) {
  using video::VideoState;
  // One lost character is reported in the singular; the test above shows the plural for several.
  const std::string lost = "the batch file (code page 1252) cannot hold the character 日";
  // Each row spoils one field and gives the words by which the message must name it. Messages
  // count from 1 and the arrays from 0, so camera[15] is "camera text 16" and steps[1] is "step
  // 2". A new text field in the job needs a row here.
  const std::vector<std::pair<std::string, std::function<void(VideoState&, TAdjustmentRec&)>>> fields = {
      {"the output file name", [](VideoState& s, TAdjustmentRec&) { s.camera[video::kBatchOutputFile] = "日"; }},
      {"the medium's file name", [](VideoState& s, TAdjustmentRec&) { s.fileName = "日"; }},
      {"the medium's sequence name", [](VideoState& s, TAdjustmentRec&) { s.sequenceBase = "日"; }},
      {"the description", [](VideoState& s, TAdjustmentRec&) { s.description = "日"; }},
      {"the frame-number text at 520", [](VideoState& s, TAdjustmentRec&) { s.paddedFrameText = "日"; }},
      {"the frame-number text at 1048", [](VideoState& s, TAdjustmentRec&) { s.frameNumberText = "日"; }},
      {"camera text 1", [](VideoState& s, TAdjustmentRec&) { s.camera[0] = "日"; }},
      {"camera text 16", [](VideoState& s, TAdjustmentRec&) { s.camera[15] = "日"; }},
      {"batch text 1", [](VideoState& s, TAdjustmentRec&) { s.batchTexts[0] = "日"; }},
      {"batch text 9", [](VideoState& s, TAdjustmentRec&) { s.batchTexts[8] = "日"; }},
      {"step 2's file name", [](VideoState&, TAdjustmentRec& r) { r.FileName = "日"; }},
      {"step 2's text", [](VideoState&, TAdjustmentRec& r) { r.Text = "日"; }},
      {"step 2's caption", [](VideoState&, TAdjustmentRec& r) { r.Caption = "日"; }},
      {"step 2's font name", [](VideoState&, TAdjustmentRec& r) { r.FontName = "日"; }},
  };
  for (const auto& [what, set] : fields) {
    VideoState s = VideoState::NewWindow();
    s.fileName = "/m.avi";
    s.camera[video::kBatchOutputFile] = "/o/Prüfung_šž.avi";
    std::vector<TAdjustmentRec> steps(2);
    // The untouched job must have no losses, otherwise the single loss expected after set() could
    // not be put down to the field just changed.
    EXPECT_TRUE(video::BatchJobTextLosses(s, steps).empty()) << what;
    set(s, steps[1]);
    EXPECT_EQ(video::BatchJobTextLosses(s, steps), std::vector<std::string>{what + ": " + lost});
  }
}

TEST(RunBatch, AbortMissingMediaAndDeletion) {
  TempDir t;
  test::MakeAvi(t.path / "m.avi", 16, 8, 30, 25, 0);
  fs::create_directories(t.path / "o");
  Program p;
  const std::string batch = t / "b.qpb";
  // Each job covers frames 2 to 4 and so writes three BMP files. Two finished jobs explain the six
  // files expected after the abort.
  for (int k = 0; k < 5; ++k)
    ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / ("o/j" + std::to_string(k) + ".bmp"), 4, 2, 4), {}));
  p.settings.LastBatch = batch;
  RunBatchModel run(p.settings, p.ui);
  ASSERT_EQ(run.jobs.size(), 5u);
  run.deleteAfter = true;
  int job = 0;
  // The pump is not told which job is running, so the overall progress notes it in a variable that
  // both lambdas share.
  p.ctx.overallProgress = [&](int j, int) { job = j; };
  p.pump = [&] {
    // The abort is raised during the second job, number 1. That job is still completed, so two are
    // written and the remaining three count as skipped.
    if (job == 1) run.abort = true;
  };
  RunReport r = run.go(p.ctx);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.written, 2);
  EXPECT_EQ(r.skipped, 3);
  EXPECT_EQ(r.files.size(), 6u);
  EXPECT_TRUE(fs::exists(batch)) << "an aborted run keeps its batch file";
  // The check marks show which jobs were done, in the order of the batch file.
  EXPECT_EQ(run.checked, (std::vector<bool>{true, true, false, false, false}));
  // An abort has to clean up like a normal end: the run's windows are closed, none is left alive
  // in the factory, and the texts are out of batch mode.
  EXPECT_TRUE(p.ws.videos.empty());
  EXPECT_EQ(p.factory.alive(), 0u);
  EXPECT_FALSE(p.texts.batchMode);

  // A deleted medium is skipped and named; the batch file stays.
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "gone.avi", t / "o/g.bmp", 4, 0, 1), {}));
  // Left in place, the pump would abort this run too as soon as it reached job 1.
  p.pump = {};
  // The sixth job was added straight to the file, so the model has to read its list again before
  // it can run it.
  run.refresh();
  r = run.go(p.ctx);
  EXPECT_EQ(r.written, 5);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_NE(r.finalMessage.find("gone.avi"), std::string::npos) << r.finalMessage;
  // deleteAfter is still on. A skipped job is enough to keep the batch file, so that the work left
  // undone is not lost.
  EXPECT_TRUE(fs::exists(batch));

  // Without the bad job, the run deletes the batch file.
  p.ui.answerQuestion(true);
  // Positions count from 0, so 5 is the sixth job, the one whose medium is gone.
  run.removeOutputFile(5);
  EXPECT_TRUE(p.ui.sawText("Are you sure you wish to remove : " + t / "o/g.bmp" + "\n\r" +
                           " From the batch file : \n\r" + batch));
  ASSERT_EQ(run.jobs.size(), 5u);
  r = run.go(p.ctx);
  EXPECT_EQ(r.written, 5);
  EXPECT_TRUE(r.batchFileDeleted);
  EXPECT_FALSE(fs::exists(batch));
}

TEST(RunBatch, RemoveTheOnlyJob) {
  TempDir t;
  Program p;
  const std::string batch = t / "b.qpb";
  // Neither of these files exists. Removing a job works on the batch file alone and does not open
  // the medium.
  ASSERT_TRUE(video::AppendBatchJob(batch, Job("x.avi", "o.avi", 1, 0, 1), {}));
  p.settings.LastBatch = batch;
  RunBatchModel run(p.settings, p.ui);
  p.ui.answerQuestion(true);
  run.removeOutputFile(0);
  // An empty batch file is not kept. The question therefore warns that the file itself goes, and
  // after a yes the model has neither jobs nor a file name.
  EXPECT_EQ(p.ui.shown.back().text, "Only One Batch Job - This will delete the Batch file!\n\rDo you want to continue?");
  EXPECT_FALSE(fs::exists(batch));
  EXPECT_TRUE(run.jobs.empty());
  EXPECT_TRUE(run.batchFile.empty());
}

TEST(RunBatch, IncrementingBatchTexts) {
  TempDir t;
  test::MakeAvi(t.path / "m.avi", 16, 8, 10, 25, 0);
  Program p;
  TAdjustmentRec text;
  // The step's own text, "prompt", is not what gets drawn: the user is asked for a text when the
  // batch runs.
  text.OpCode = opBatchText;
  text.Flag = 1;
  text.Text = "prompt";
  const std::string batch = t / "b.qpb";
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / "a.bmp", 4, 0, 1), {text}));
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / "b.bmp", 4, 0, 1), {text}));
  p.settings.LastBatch = batch;
  RunBatchModel run(p.settings, p.ui);
  p.ui.answerInput("clip007");
  std::vector<std::string> drawn;
  // The text is read from the window while a file is being written, which is when the step holds
  // its final value. The workspace can be empty between jobs, hence the test before the access.
  p.ctx.fileProgress = [&](int, int) {
    if (!p.ws.videos.empty()) drawn.push_back(p.ws.newestVideo()->adjustments.at(0).Text);
  };
  run.go(p.ctx);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), "clip007");
  // One answer serves both jobs: the second counts the number at its end up by one, and the
  // leading zeros are lost, so clip007 becomes clip8. The last check confirms that the single
  // answer was used.
  EXPECT_EQ(drawn.back(), "clip8");
  EXPECT_EQ(p.ui.pending(), 0u);
}

TEST(Duplicate, NamesRangesAndCancel) {
  TempDir t;
  // Two sources in different folders share the name a.avi. Written to one output folder their
  // frames would collide, so the second needs another destination name.
  test::MakeAvi(t.path / "a.avi", 16, 8, 40, 25, 0);
  fs::create_directories(t.path / "x");
  fs::create_directories(t.path / "o");
  test::MakeAvi(t.path / "x/a.avi", 16, 8, 30, 25, 0);
  test::MakeAvi(t.path / "b.avi", 16, 8, 20, 25, 0);
  Program p;
  VideoWindowCore* cur = p.open(t / "a.avi");
  cur->state.markIn = 5;
  cur->state.markOut = 7;
  TAdjustmentRec step;
  step.OpCode = 1;
  cur->addAdjustment(step);
  DuplicateModel dup(p.settings, p.ui);
  dup.setSource(*cur);
  EXPECT_EQ(dup.sameAsCaption(), "Same as a.avi");
  EXPECT_EQ(dup.rangeText(), "5 :: 7");
  EXPECT_FALSE(dup.pushVisible);
  p.ui.answerFiles({t / "x/a.avi", t / "b.avi"});
  dup.addFiles();
  // The current window fills the first row by itself, and the two chosen files follow it.
  ASSERT_EQ(dup.rows.size(), 3u);
  dup.outputFolder = (t.path / "o").string();
  dup.formatCode = 2;
  dup.range = DuplicateModel::Range::All;
  // The answer is taken from the queue but changes nothing: start keeps the 5 from the window's
  // mark, and the range stays on All.
  p.ui.answerInput("abc");  // not an integer: ignored
  dup.enterStart();
  EXPECT_EQ(dup.start, 5);
  EXPECT_EQ(dup.range, DuplicateModel::Range::All);

  const size_t windowsBefore = p.ws.videos.size();
  RunReport r = dup.run(p.ctx);
  EXPECT_EQ(r.written, 3) << r.finalMessage;
  // Each source is opened in a window of the run's own, which is closed again. The user's window
  // is still there.
  EXPECT_EQ(p.ws.videos.size(), windowsBefore);
  // The first keeps 5..7; the second (same destination) becomes a_0000, in full.
  EXPECT_TRUE(fs::exists(t / "o/a05.tif"));
  EXPECT_TRUE(fs::exists(t / "o/a07.tif"));
  EXPECT_FALSE(fs::exists(t / "o/a08.tif"));
  EXPECT_FALSE(fs::exists(t / "o/a00.tif"));
  // The frame number follows the destination directly: a_0000 and 00 give a_000000. A number has
  // as many digits as the movie's last frame needs, two for 30 frames and one for the 10-frame
  // movies in other tests.
  EXPECT_TRUE(fs::exists(t / "o/a_000000.tif"));
  EXPECT_TRUE(fs::exists(t / "o/a_000029.tif"));
  EXPECT_TRUE(fs::exists(t / "o/b19.tif"));
  EXPECT_EQ(dup.progressText, "Conversion Progress : FINISHED");

  // 8-bit AVI: ".AVI[8]" names, format code 6, one "x.AVI" per source.
  dup.formatCode = 6;
  EXPECT_EQ(dup.formatCaption(), ".AVI[8]");
  // Only the two sources named a.avi are kept. An AVI export gives one file per row and not one
  // per frame, so two files are expected.
  dup.rows.resize(2);
  r = dup.run(p.ctx);
  EXPECT_EQ(r.written, 2);
  EXPECT_TRUE(fs::exists(t / "o/a.AVI"));
  EXPECT_TRUE(fs::exists(t / "o/a_0000.AVI"));

  // "Cancel NOW" during the export stops it and the run.
  dup.formatCode = 4;
  // Cancelling from the pump reaches the run while its first export is under way. That row does
  // not count as written, and the report is marked as aborted.
  p.pump = [&] { dup.cancel(p.ws); };
  r = dup.run(p.ctx);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.written, 0);
}

TEST(ExportDialogs, SaveFormatAndJpegQuality) {
  shell::Settings s;
  s.Codec = "Motion JPEG";
  s.AVIQ = 8500;
  SaveFormatModel m;
  m.load(s, 1);
  struct Row {
    int index;
    bool eight;
    bool eightVisible, codecLine, group;
  };
  // The 8-bit choice is offered for AVI alone, index 0, and ticking it hides the codec line and
  // the group. Index 2 shows the group without the codec line.
  for (Row r : std::vector<Row>{{0, false, true, true, true},
                                {0, true, true, false, false},
                                {1, false, false, false, false},
                                {2, false, false, false, true},
                                {3, false, false, false, false},
                                {4, false, false, false, false}}) {
    m.index = r.index;
    m.eightBit = r.eight;
    EXPECT_EQ(m.eightBitVisible(), r.eightVisible) << r.index;
    EXPECT_EQ(m.codecLineVisible(), r.codecLine) << r.index;
    EXPECT_EQ(m.groupVisible(), r.group) << r.index;
  }
  // Codes 1 to 5 map to the index one below. Code 6 is AVI with the 8-bit box ticked, and codes
  // outside 1 to 6, here 7 and 0, fall back to plain AVI.
  for (auto [code, index, eight] : std::vector<std::tuple<int, int, bool>>{
           {1, 0, false}, {3, 2, false}, {5, 4, false}, {6, 0, true}, {7, 0, false}, {0, 0, false}}) {
    m.load(s, code);
    EXPECT_EQ(m.index, index) << code;
    EXPECT_EQ(m.eightBit, eight) << code;
  }
  EXPECT_EQ(SaveFormatModel::Caption(6), ".AVI[8]");
  EXPECT_EQ(SaveFormatModel::Caption(2), ".TIF");
  m.index = 0;
  m.eightBit = true;
  // The way back follows the same rule: index 0 with the box ticked is 6, otherwise the code is
  // the index plus one.
  EXPECT_EQ(m.code(), 6);
  m.eightBit = false;
  EXPECT_EQ(m.code(), 1);
  m.index = 4;
  EXPECT_EQ(m.code(), 5);
  EXPECT_EQ(m.qualityText(), "85");
  JpegQualityModel q;
  // Settings keep quality in hundredths of a percent while the slider works in whole percent, so
  // 8500 becomes 85 here and is multiplied again when it is taken over.
  q.setPosition(s.AVIQ / 100);
  EXPECT_EQ(q.label(), "85%");
  q.setPosition(63);
  // Positions snap to steps of five, so 63 becomes 65, and values above the range are held at 100.
  EXPECT_EQ(q.position, 65);
  q.setPosition(140);
  EXPECT_EQ(q.position, 100);
  q.setPosition(85);
  m.takeJpegQuality(q, s);
  EXPECT_EQ(s.AVIQ, 8500);
  shell::ScriptedUi ui;
  ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 10000));
  // A chosen compressor has to update both the readable name and the four-character code, or the
  // dialog would show one codec and the export use another.
  EXPECT_TRUE(m.chooseCompressor(ui, s));
  EXPECT_EQ(s.Codec, "Full Frames (Uncompressed)");
  EXPECT_EQ(s.AVIFCC, static_cast<int32_t>(avi::FourCC("DIB ")));
}

TEST(Duplicate, PushVsfSettingsAndFramesThatDoNotConvert) {
  TempDir t;
  // The recordings hold a single letter. Their frames come from the fake converter, so the content
  // of the files plays no part.
  std::ofstream(t / "r1.vsf") << "x";
  std::ofstream(t / "r2.vsf") << "x";
  test::MakeAvi(t.path / "a.avi", 16, 8, 10, 25, 0);
  fs::create_directories(t.path / "o");
  // Each converter leaves its calls behind when its window closes; the logs
  // outlive the program's windows.
  struct Logged : video::FakeConverter {
    std::vector<std::string>* sink = nullptr;
    // A converter dies with its window, before the test can look at it, so the destructor hands
    // its calls over. It writes through sink without a test, which means the factory must set sink
    // on every object.
    ~Logged() override { *sink = calls; }
  };
  // The sinks point at elements of this container. A deque keeps such pointers valid when
  // emplace_back adds more, whereas a vector would move its elements. Being declared ahead of the
  // program, it also outlives every converter.
  std::deque<std::vector<std::string>> logs;
  Program p;
  p.d.converterFactory = [&](std::string*) {
    auto f = std::make_unique<Logged>();
    f->recordedEnd = 4;
    logs.emplace_back();
    f->sink = &logs.back();
    return std::unique_ptr<video::ConverterBinding>(std::move(f));
  };
  VideoWindowCore* cur = p.open(t / "r1.vsf");
  ASSERT_TRUE(cur);
  // These values are set on the open window only. The run has to carry them to the other
  // recording, because pushVsfSettings is turned on below.
  cur->state.gain = 7;
  cur->state.rgbMatrix = 1;
  DuplicateModel dup(p.settings, p.ui);
  dup.setSource(*cur);
  EXPECT_TRUE(dup.pushVisible);
  dup.rows.push_back({t / "r2.vsf", "r2", {}});
  dup.rows.push_back({t / "a.avi", "a", {}});
  dup.pushVsfSettings = true;
  dup.outputFolder = (t.path / "o").string();
  dup.formatCode = 4;
  dup.range = DuplicateModel::Range::All;
  RunReport r = dup.run(p.ctx);
  EXPECT_EQ(r.written, 3) << r.finalMessage;
  // Converters are made in the order in which recordings are opened, so log 0 belongs to the
  // current window, 1 to r1 opened again by the run, and 2 to r2. The AVI row needs none.
  ASSERT_EQ(logs.size(), 3u);  // the current window's and one per VSF row
  // The second recording got the first one's settings, in the converter's order.
  const auto& calls = logs[2];
  // This gives the position of the first matching call, or the number of calls when there is none.
  // That is why "Gain 7" is first checked to be there at all before the order is compared.
  auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  ASSERT_LT(at("Gain 7"), static_cast<long>(calls.size()));
  EXPECT_LT(at("Gamma 0"), at("Gain 7"));
  EXPECT_LT(at("Gain 7"), at("RGBMatrixCorrect 1"));

  // A recording whose frames stop converting: the export fails and says why.
  dup.rows.resize(1);
  dup.rows[0].source = t / "r2.vsf";
  dup.rows[0].destination = "bad";
  // Media opened from here on get a converter that opens normally and then delivers no frames. The
  // factory is asked anew for each recording, so replacing it is enough.
  p.d.converterFactory = [&](std::string*) {
    auto f = std::make_unique<video::FakeConverter>();
    f->recordedEnd = 4;
    f->deliver = false;
    return std::unique_ptr<video::ConverterBinding>(std::move(f));
  };
  r = dup.run(p.ctx);
  // A source that opens but cannot be exported counts as failed; the skipped count in the batch
  // tests stands for media that could not be found.
  EXPECT_EQ(r.failed, 1);
  EXPECT_NE(r.finalMessage.find("could not be produced"), std::string::npos) << r.finalMessage;
}

TEST(RunBatch, BurnTheWrittenFiles) {
  TempDir t;
  test::MakeAvi(t.path / "m.avi", 16, 8, 10, 25, 0);
  fs::create_directories(t.path / "o");
  Program p;
  const std::string batch = t / "b.qpb";
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / "o/a.bmp", 4, 0, 1), {}));
  // This job's medium does not exist. It adds nothing to the list of written files and must not
  // keep the files of the other two jobs from being burned.
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "gone.avi", t / "o/g.bmp", 4, 0, 1), {}));
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / "o/c.avi", 1, 2, 3), {}));
  p.settings.LastBatch = batch;
  burn::FakeBurner burner;
  RunBatchModel run(p.settings, p.ui);
  // No burner is attached yet, and that alone keeps the button off.
  EXPECT_FALSE(run.burnNowEnabled());
  run.burner = &burner;
  run.autoBurn = true;
  run.burnSettings.folderOnDisc = "out";
  run.burnSettings.volumeId = "ARCHIVE";
  RunReport r = run.go(p.ctx);
  EXPECT_FALSE(run.burnNowEnabled()) << "auto-burn leaves Burn Now off";
  ASSERT_TRUE(run.burning);
  // tick() returns true once the burn has ended. The limit of five keeps a burn that does not end
  // from hanging the test; the checks below then fail.
  for (int i = 0; i < 5 && !run.burning->tick(); ++i) {
  }
  EXPECT_TRUE(run.burning->finished());
  EXPECT_TRUE(run.burning->succeeded());
  std::vector<std::string> added;
  for (const auto& [folder, file] : burner.files) {
    EXPECT_EQ(folder, "\\out\\");
    added.push_back(file);
  }
  // The burner gets what the run wrote, in the order of the jobs: two pictures for frames 0 and 1,
  // then one movie for frames 2 and 3.
  EXPECT_EQ(added, (std::vector<std::string>{t / "o/a0.bmp", t / "o/a1.bmp", t / "o/c.avi"}));
  EXPECT_EQ(added, r.files);
  auto logged = [&](const std::string& line) {
    return std::find(run.memo.begin(), run.memo.end(), line) != run.memo.end();
  };
  EXPECT_TRUE(logged(">>> STARTING BURNCD ON stdio:/tmp/disc.iso"));
  EXPECT_TRUE(logged(">>> Finalizing Track stdio:/tmp/disc.iso"));
  EXPECT_TRUE(logged(">>> BURN Complete stdio:/tmp/disc.iso ok"));
  EXPECT_TRUE(logged(">>> EJECT MEDIUM COMMAND DONE."));
  EXPECT_TRUE(p.ui.sawText("Processing Complete"));
  EXPECT_NE(std::find(burner.calls.begin(), burner.calls.end(), "SetVolumeId ARCHIVE"), burner.calls.end());

  // "Burn Now" without auto-burn, importing the last session of no disc.
  run.autoBurn = false;
  EXPECT_TRUE(run.burnNowEnabled());
  // The writer now reports no usable disc. Importing its last session must fail before anything is
  // written, so StartWrite must be missing from the cleared call list.
  burner.ready = false;
  burner.calls.clear();
  run.burnSettings.importLastSession = true;
  EXPECT_FALSE(run.startBurn());
  EXPECT_EQ(p.ui.shown.back().text, "no get session");
  EXPECT_EQ(std::count(burner.calls.begin(), burner.calls.end(), "StartWrite"), 0);

  DuplicateModel dup(p.settings, p.ui);
  dup.burner = &burner;
  dup.burnSettings.importLastSession = true;
  // No duplicate run has taken place; the list is filled by hand because it is all that startBurn
  // takes its files from.
  dup.written = {t / "o/c.avi"};
  EXPECT_FALSE(dup.startBurn());
  // The two dialogs word the same refusal differently: the batch dialog says "no get session",
  // this one "NO Disk!".
  EXPECT_EQ(p.ui.shown.back().text, "NO Disk!");
  EXPECT_EQ(OutputBurn::DiscFolder("\\"), "\\");
  // Slashes are turned into backslashes and one is put at either end, while the root stays a
  // single backslash and is not doubled.
  EXPECT_EQ(OutputBurn::DiscFolder("/a/b"), "\\a\\b\\");
}

// The box that ends a burn of the batch and the duplicate dialogs says what
// the disc holds: "Processing Complete", then why the disc was not written,
// then every output kept off it. No session is started when no output is
// left to write; a written session leaves the burn bar full. A refused
// import or write gives the writer's reason, its last line, once; the
// libraries' messages before it go to the log alone.
TEST(RunBatch, TheBurnsLastBoxSaysWhatTheDiscHolds) {
  const std::string clash = "a file of that name is already in that folder on the disc";
  const std::string past = "1 of its files lies past the end of what the disc can give (block 40): /sub/b.bin";
  const std::string damaged =
      "The disc's table of sessions is damaged: its head gives the disc's size as 100 blocks, yet session 1 ends "
      "at block 114";
  // wrote is what startBurn must return. The members after it have defaults, so most rows stop
  // there, and a row that changes a later one has to spell out those before it in order.
  const struct {
    const char* what;
    std::vector<std::string> files;
    bool writeSucceeds;
    std::string box;
    bool wrote;
    bool importFails = false;
    bool startWriteFails = false;
    std::string importRefusal = "Session 1 could not be read";
  } cases[] = {
      {"all written", {"/o/a.avi", "/o/b.avi"}, true, "Processing Complete", true},
      {"the write failed", {"/o/a.avi"}, false, "Processing Complete\nThe disc was not written: write failed", true},
      {"one kept off the disc", {"/o/a.avi", "/o/c.avi"}, true,
       "Processing Complete\nNot put on the disc: /o/c.avi (" + clash + ")", true},
      {"the only one kept off the disc", {"/o/c.avi"}, true,
       "Processing Complete\nThe disc was not written: not one of the 1 output could be put on it\n"
       "Not put on the disc: /o/c.avi (" + clash + ")",
       false},
      {"no output", {}, true, "Processing Complete\nThe disc was not written: there is no output file to write", false},
      // A session written without the disc's tree would hide what it holds.
      {"the import failed", {"/o/a.avi"}, true,
       "Processing Complete\nThe disc was not written: its last session could not be imported: Session 1 could "
       "not be read",
       false, true},
      {"the write was refused", {"/o/a.avi"}, true,
       "Processing Complete\nThe disc was not written: The session could not be prepared: no room on the disc",
       false, false, true},
      // The writer's refusal of an import begins with words the box has
      // said already: they are said once.
      {"the import was refused in the writer's words", {"/o/a.avi"}, true,
       "Processing Complete\nThe disc was not written: its last session could not be imported: " + past, false, true,
       false, "Session 1 was not imported: " + past},
      {"the writer's refusal over two lines", {"/o/a.avi"}, true,
       "Processing Complete\nThe disc was not written: its last session could not be imported: " + past, false, true,
       false, "Session 1 was not imported:\n  " + past + "\n"},
      {"the table is damaged", {"/o/a.avi"}, true,
       "Processing Complete\nThe disc was not written: its last session could not be imported: " + damaged, false,
       true, false, damaged},
  };
  // The double, telling why an import or a write was refused as the writer
  // does: the libraries' messages first (a damaged disc gives hundreds, some
  // of them again), then its own reason.
  struct Burner : burn::FakeBurner {
    bool startWriteFails = false;
    std::string importRefusal;
    std::vector<std::string> queued, told;
    // The base class decides whether the import succeeds and logs the call; only a refusal adds
    // lines to the queue.
    bool ImportSession(int session, std::vector<burn::NotAdded>* left) override {
      const bool ok = FakeBurner::ImportSession(session, left);
      if (!ok) refuse(importRefusal);
      return ok;
    }
    bool StartWrite() override {
      if (!startWriteFails) return FakeBurner::StartWrite();
      // The base class is not called in this branch, so the attempt is logged by hand. The test
      // counts one StartWrite for a refused write as well.
      calls.push_back("StartWrite");
      refuse("The session could not be prepared: no room on the disc");
      return false;
    }
    void refuse(const std::string& reason) {
      // The reason has to come last, because the box quotes only the final line. One warning is
      // there twice so that repeated lines are covered too. told keeps a copy, since queued is
      // emptied by the next Poll.
      queued = {"WARNING : Chain of ISO session headers broken at #3, LBA 224s",
                "HINT : Ignoring Volume descriptor at LBA 240s",
                "WARNING : Chain of ISO session headers broken at #3, LBA 224s", reason};
      told.insert(told.end(), queued.begin(), queued.end());
    }
    std::vector<burn::BurnEvent> Poll() override {
      // Events of the base class come first, then the queued lines, each handed out a single time.
      std::vector<burn::BurnEvent> out = FakeBurner::Poll();
      for (const std::string& line : queued) out.push_back({burn::BurnEvent::DebugMessage, true, line});
      queued.clear();
      return out;
    }
  };
  for (const auto& c : cases) {
    for (const bool duplicate : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (duplicate ? " (duplicate)" : " (batch)"));
      Program p;
      Burner burner;
      burner.writeSucceeds = c.writeSucceeds;
      burner.importFails = c.importFails;
      burner.startWriteFails = c.startWriteFails;
      burner.importRefusal = c.importRefusal;
      // The folder on the disc is "arch", so an output called c.avi meets a file of that name
      // there, while a.avi and b.avi do not.
      burner.onDisc = {"/arch/c.avi"};
      RunBatchModel run(p.settings, p.ui);
      DuplicateModel dup(p.settings, p.ui);
      // Both dialogs are built in every round, and this reference picks the one under test, so one
      // body checks the same rules for both.
      BurnRequest& settings = duplicate ? dup.burnSettings : run.burnSettings;
      settings.folderOnDisc = "arch";
      settings.importLastSession = true;
      (duplicate ? dup.written : run.written) = c.files;
      run.burner = dup.burner = &burner;
      const bool started = duplicate ? dup.startBurn() : run.startBurn();
      OutputBurn* b = (duplicate ? dup.burning : run.burning).get();
      // The burn object is there even when startBurn returns false. It still has to reach its end
      // and hold the outcome that the checks below read.
      ASSERT_TRUE(b);
      int64_t shownDone = -1, shownTotal = -1;
      b->progress = [&](int64_t done, int64_t total) {
        shownDone = done;
        shownTotal = total;
      };
      EXPECT_EQ(started, c.wrote);
      EXPECT_EQ(std::count(burner.calls.begin(), burner.calls.end(), "StartWrite"),
                c.wrote || c.startWriteFails ? 1 : 0);
      for (int i = 0; i < 5 && !b->tick(); ++i) {
      }
      // The batch dialog's hidden log holds every line the writer gave (the
      // duplicate dialog keeps none).
      for (const std::string& line : duplicate ? std::vector<std::string>{} : burner.told)
        EXPECT_NE(std::find(run.memo.begin(), run.memo.end(), line), run.memo.end()) << line;
      EXPECT_TRUE(b->finished());
      EXPECT_EQ(b->succeeded(), c.wrote && c.writeSucceeds);
      ASSERT_FALSE(p.ui.shown.empty());
      EXPECT_EQ(p.ui.shown.back().kind, "message");
      EXPECT_EQ(p.ui.shown.back().text, c.box);
      // The closing box must appear exactly once, whichever way the burn ended. A start that fails
      // and a tick that ends the burn must not both show it.
      EXPECT_EQ(std::count_if(p.ui.shown.begin(), p.ui.shown.end(),
                              [](const auto& s) { return s.text.rfind("Processing Complete", 0) == 0; }),
                1);
      if (c.wrote && c.writeSucceeds) {
        EXPECT_EQ(shownDone, shownTotal);
        // Both values start at -1 and would be equal if progress were not reported at all; a total
        // above zero rules that out.
        EXPECT_GT(shownTotal, 0);
      }
    }
  }
}

// The dialogs' burn bar and status follow every burn from its start: a
// burn that writes nothing after one that wrote leaves no full bar behind.
TEST(RunBatch, EveryBurnStartsItsBarAtZero) {
  for (const bool duplicate : {false, true}) {
    SCOPED_TRACE(duplicate ? "duplicate" : "batch");
    Program p;
    burn::FakeBurner burner;
    // No folder on the disc is set in this test, so the clash is arranged in the root.
    burner.onDisc = {"/c.avi"};
    RunBatchModel run(p.settings, p.ui);
    DuplicateModel dup(p.settings, p.ui);
    run.burner = dup.burner = &burner;
    std::vector<std::pair<int64_t, int64_t>> bar;
    // The starting value differs from the empty text that is expected later, so the check also
    // proves that the status callback was called.
    std::string status = "none";
    auto& progress = duplicate ? dup.burnProgress : run.burnProgress;
    progress = [&](int64_t done, int64_t total) { bar.emplace_back(done, total); };
    (duplicate ? dup.burnStatus : run.burnStatus) = [&](const std::string& t) { status = t; };
    // The bar's history is cleared before each burn, so a later entry must come from that burn.
    // tick() is called only when the start succeeded; otherwise the burn must be finished already.
    auto burnOf = [&](const std::vector<std::string>& files) {
      bar.clear();
      (duplicate ? dup.written : run.written) = files;
      const bool started = duplicate ? dup.startBurn() : run.startBurn();
      OutputBurn* b = (duplicate ? dup.burning : run.burning).get();
      for (int i = 0; started && i < 5 && !b->tick(); ++i) {
      }
      EXPECT_TRUE(b->finished());
      return started;
    };
    ASSERT_TRUE(burnOf({"/o/a.avi"}));
    ASSERT_FALSE(bar.empty());
    EXPECT_GT(bar.back().second, 0);
    EXPECT_EQ(bar.back().first, bar.back().second);
    EXPECT_EQ(status, "");
    // Its only output is on the disc: nothing is written, the bar is empty.
    EXPECT_FALSE(burnOf({"/o/c.avi"}));
    ASSERT_FALSE(bar.empty());
    // An empty history would not do: the burn that writes nothing has to report a done value of 0
    // itself, or the dialog would go on showing the full bar of the burn before it.
    EXPECT_EQ(bar.back().first, 0);
    EXPECT_EQ(status, "");
  }
}

// The writer's reasons reach the box and zbatch's lines as one line each.
TEST(RunBatch, AReasonOfSeveralLinesIsOneLine) {
  // Lines are joined with "; ", except after a colon, where a space is enough. Blank lines,
  // carriage returns and indentation are dropped, and a text made only of a line break becomes
  // empty.
  const std::pair<std::string, std::string> cases[] = {
      {"Failed to find a suitable write type:\nNo suitable media detected",
       "Failed to find a suitable write type: No suitable media detected"},
      {"Cannot write\r\n\r\n  (File too large)\n", "Cannot write; (File too large)"},
      {"one line", "one line"},
      {"\n", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(OutputBurn::OneLine(in), out) << in;
}

TEST(RunBatch, LogoStepsAndABatchFileDeletedMidRun) {
  TempDir t;
  test::MakeAvi(t.path / "m.avi", 16, 8, 10, 25, 0);
  cv::Mat logo(4, 4, CV_8UC3, cv::Scalar(0, 0, 255));
  ASSERT_TRUE(imagefile::saveBmp24(t / "logo.bmp", logo));
  Program p;
  TAdjustmentRec step;
  // The step has IParam1 set to 2 and the test looks for the file name in logo slot 2, so the logo
  // must have been loaded into the window before the first frame is written.
  step.OpCode = opLogo;
  step.IParam1 = 2;
  step.IParam2 = 3;
  step.IParam4 = 50;
  step.FileName = t / "logo.bmp";
  const std::string batch = t / "b.qpb";
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / "a.bmp", 4, 0, 0), {step}));
  ASSERT_TRUE(video::AppendBatchJob(batch, Job(t / "m.avi", t / "b.bmp", 4, 0, 0), {}));
  p.settings.LastBatch = batch;
  RunBatchModel run(p.settings, p.ui);
  std::string slotFile;
  // Progress can be reported more than once for a file. Removing a path that is already gone does
  // not throw, so repeated calls do no harm.
  p.ctx.fileProgress = [&](int, int) {
    if (p.ws.videos.empty()) return;
    slotFile = p.ws.newestVideo()->logoSlots[2].fileName;
    fs::remove(batch);  // gone while the first job is written
  };
  RunReport r = run.go(p.ctx);
  EXPECT_EQ(slotFile, t / "logo.bmp");
  // The first job was read before the file vanished and is finished. The second is read only when
  // its turn comes, so it fails, and its reason stands in the note at its own position.
  EXPECT_EQ(r.written, 1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_NE(run.notes[1].find("cannot be read"), std::string::npos) << run.notes[1];
  EXPECT_TRUE(fs::exists(t / "a0.bmp"));
}

}  // namespace export_jobs_test
