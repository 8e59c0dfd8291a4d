/*
 * Exports the frames of video windows to files and hands the written files to a disc writer.
 * RunBatchModel::go takes its jobs from a batch file that SaveToBatch fills, while
 * DuplicateModel::run applies one window's marks and adjustments to a list of sources. Both open a
 * source with OpenForRun, prepare the window's state, write it through ExportWindow and drop the
 * window with CloseAfterRun. They share ctx.batchTexts, which is reset before and after a run so
 * that numbering does not leak into the next one. After the loop the written files can go to
 * OutputBurn, where start must return true before tick has anything to poll.
 */
#include "zen/app/export_jobs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "zen/avi/writer.h"
#include "zen/channels/cd_burn.h"
#include "zen/datasets/movie_set.h"
#include "zen/shell/helpers.h"
#include "zen/video/batch_file.h"
#include "zen/video/converter.h"

namespace zen::app {

namespace fs = std::filesystem;
using video::VideoState;

namespace {

// Lets the exporter drive a window as its source of frames. It keeps a reference, so the window
// must outlive the export.
struct WindowProducer : video::FrameProducer {
  VideoWindowCore& w;
  explicit WindowProducer(VideoWindowCore& win) : w(win) {}
  // Moves the slider as well as the picture, so the window on screen follows the export. The
  // result refers to the window's own picture and is not a copy, so it has to be used before the
  // window shows another frame.
  const cv::Mat& produceFrame(int n) override {
    w.slider.setCurrent(n, false);
    w.showFrame(n, true);
    if (w.statusChanged) w.statusChanged();
    return w.picture;
  }
  VideoState& exportState() override { return w.state; }
  std::string produceError() const override { return w.frameError; }
};

bool IEqual(const std::string& a, const std::string& b) {
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter b. The casts to unsigned char are needed since tolower is undefined for negative char
  // values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Names reserved or written by other jobs may differ from ours in case only.
bool ExistsIgnoringCase(const std::string& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  // The exact test above misses a name differing in case on a case-sensitive file system, so the
  // folder is listed. A bare name such as clip.avi has no parent path and is looked up in the
  // current folder.
  fs::path p(path);
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  const std::string name = p.filename().string();
  // A folder that cannot be listed ends the loop at once and counts as holding no match.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (IEqual(it->path().filename().string(), name)) return true;
  return false;
}

// Accepts a whole decimal number only. stol stops at the first character it cannot use, so "12x"
// gives used = 2 against a size of 3 and is refused. The range test matters where long is wider
// than int; a value too big even for long throws and also gives nullopt.
std::optional<int> ParseInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t used = 0;
  try {
    long v = std::stol(text, &used, 10);
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
  } catch (...) {
    return std::nullopt;
  }
}

// The texts of incrementing batch-text steps move on by one; text k belongs
// to the k-th batch-text step of the list.
void AdvanceBatchTexts(const std::vector<TAdjustmentRec>& steps, BatchTextState& b) {
  // At the first job no answer has been given yet, so there is nothing to advance.
  if (b.texts.empty()) return;
  size_t k = 0;
  for (const TAdjustmentRec& s : steps) {
    // k counts batch-text steps whether or not they increment, which keeps it in line with the
    // texts. With three such steps of which the first and third have Flag set, texts 0 and 2 move
    // on and text 1 stays.
    if (s.OpCode != opBatchText) continue;
    if (s.Flag && k < b.texts.size()) shell::IncrementTrailingNumber(b.texts[k]);
    ++k;
  }
}

// Opens a medium into a new window for a run; null with the reason.
VideoWindowCore* OpenForRun(RunContext& ctx, const std::string& path, std::string& why) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    why = "the medium is not there: " + path;
    return nullptr;
  }
  // OpenMedia returns a code and not the window, so the new window is recognised by the list
  // having grown and is taken from its end. A zero code without a new entry counts as a failure
  // too.
  const size_t before = ctx.ws.videos.size();
  const int rc = ctx.dispatcher.OpenMedia(path);
  if (ctx.pump) ctx.pump();
  if (rc != 0 || ctx.ws.videos.size() <= before) {
    why = "the medium does not open: " + path;
    return nullptr;
  }
  VideoWindowCore* w = ctx.ws.videos.back();
  // The window points into the run's context from here on, so it must be closed before ctx goes
  // away.
  w->adjustContext.batch = &ctx.batchTexts;
  // A window without its own input box gets one that asks through the run's UI. A cancelled box
  // answers with the default text, so a step that asks still receives a value.
  if (!w->adjustContext.inputBox) {
    shell::UiServices* ui = &ctx.ui;
    w->adjustContext.inputBox = [ui](const std::string& title, const std::string& prompt, const std::string& def) {
      auto a = ui->InputBox(title, prompt, def);
      return a ? *a : def;
    };
  }
  return w;
}

// Leaves w dangling. Callers copy whatever they still need, such as names and frame limits, before
// this call.
void CloseAfterRun(RunContext& ctx, VideoWindowCore* w) {
  ctx.ws.removeVideo(w);
  ctx.factory.destroyVideoWindow(w);
}

// The break goes before each line, so the result can be put straight behind a heading, and an
// empty list adds nothing.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n" + l;
  return s;
}

std::string Capitalised(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

// ---- one window -----------------------------------------------------------------

MovieSetAppender ProgramMovieSetAppender() { return datasets::AppendMovieToMIIFile; }

// Records a finished export in the movie set and in the list beside it. The second step is tried
// even when the first fails, and both errors come back joined by a line break; an empty result
// means that all went well or that the window names no movie set.
std::string AfterExport(const VideoState& exported, const MovieSetAppender& appender) {
  const std::string& mii = exported.camera[video::kMiiFileName];
  if (mii.empty()) return {};
  std::string errors;
  // An empty appender leaves out the movie set entry but not the list line below.
  if (appender) {
    std::string e;
    if (!appender(mii, exported, &e)) errors = "The movie was not added to " + mii + (e.empty() ? "" : ": " + e);
  }
  std::string e;
  if (!video::AppendMovieListLine(mii, exported, &e))
    errors += (errors.empty() ? "" : "\n") + std::string("The movie list beside ") + mii + " was not updated: " + e;
  return errors;
}

// Writes frames first to last of the window and, on code 0, updates the movie set. A failing
// update does not change the code: the frames are on disk, so the trouble is returned apart in
// afterExportError.
WindowExportResult ExportWindow(VideoWindowCore& w, int first, int last, bool batch, video::ExportHost& host,
                                shell::Settings& settings, const MovieSetAppender& appender) {
  // Held until the function returns, so the window stays marked busy during the movie set update
  // as well.
  BusyHold hold(w);
  WindowProducer producer(w);
  video::ExportRequest rq;
  rq.batch = batch;
  rq.first = first;
  rq.last = last;
  rq.loadedFirst = w.state.firstFrame;
  rq.loadedLast = w.state.lastFrame;
  rq.fps = w.localPlay.speed();
  WindowExportResult r;
  // SaveFrames returns the base type. Assigning through a base reference fills that part of r and
  // leaves afterExportError empty.
  static_cast<video::ExportResult&>(r) = video::SaveFrames(rq, producer, host, settings);
  if (r.code == 0) {
    // The movie set's Time Zero must name the picture the chunk names: the
    // batch range is the range written.
    VideoState exported = w.state;
    // The range is changed in a copy, so the window keeps its own batch range.
    exported.batchFirst = r.first;
    exported.batchLast = r.last;
    r.afterExportError = AfterExport(exported, appender);
    // In batch mode no box is shown, as it would hold up the run; go and run put the text into
    // their report instead.
    if (!batch && !r.afterExportError.empty()) host.ui().Error(r.afterExportError);
  }
  return r;
}

WindowExportResult SaveAs(VideoWindowCore& w, video::ExportHost& host, shell::Settings& settings,
                          const MovieSetAppender& appender) {
  return ExportWindow(w, w.state.markIn, w.state.markOut, false, host, settings, appender);
}

// Reads the settings from w.state, so a caller must have copied them there first. For a source
// that is not a converter nothing happens; otherwise the frame is drawn again with the new
// settings.
void ApplyConverterSettings(VideoWindowCore& w) {
  auto* conv = dynamic_cast<video::ConverterSource*>(w.source.get());
  if (!conv) return;
  conv->applySettings(w.state);
  w.refreshFrame();
}

std::string CompressorName(uint32_t handler) {
  // Handler 0 is looked up as uncompressed DIB. A code that no listed codec has is shown as its
  // four characters.
  if (handler == 0) handler = avi::FourCC("DIB ");
  for (const auto& [fcc, name] : avi::listCodecs())
    if (fcc == handler) return name;
  return avi::FourCCText(handler);
}

// ---- small dialogs --------------------------------------------------------------

void JpegQualityModel::setPosition(int p) { position = std::clamp((p + 2) / 5 * 5, 0, 100); }

const std::vector<std::string>& SaveFormatModel::Formats() {
  static const std::vector<std::string> f = {"AVI", "TIFF", "JPEG", "BMP", "DPX"};
  return f;
}

void SaveFormatModel::load(const shell::Settings& s, int code) {
  codecName = s.Codec;
  quality = s.AVIQ;
  // Code 6 is AVI with the eight-bit box set, so it has no index of its own and falls to 0 below.
  // Code 3, for instance, gives index 2, which is JPEG.
  eightBit = code == 6;
  // The multi-page format is not offered here: anything else starts at AVI.
  index = code >= 1 && code <= 5 ? code - 1 : 0;
}

std::string SaveFormatModel::Caption(int code) {
  switch (code) {
    case 2: return ".TIF";
    case 3: return ".JPG";
    case 4: return ".BMP";
    case 5: return ".DPX";
    case 6: return ".AVI[8]";
    default: return ".AVI";
  }
}

// A cancelled dialog changes neither the settings nor the model. The settings hold the code as a
// signed number, and the casts carry its bits over unchanged.
bool SaveFormatModel::chooseCompressor(shell::UiServices& ui, shell::Settings& s) {
  auto c = ui.ChooseCompressor(static_cast<uint32_t>(s.AVIFCC), s.AVIQ);
  if (!c) return false;
  s.AVIFCC = static_cast<int32_t>(c->first);
  s.AVIQ = c->second;
  s.Codec = CompressorName(c->first);
  codecName = s.Codec;
  quality = s.AVIQ;
  return true;
}

void SaveFormatModel::takeJpegQuality(const JpegQualityModel& q, shell::Settings& s) {
  // The JPEG quality shares AVIQ with the compressor's quality, so whichever dialog was confirmed
  // last decides the value for both.
  s.AVIQ = q.quality();
  quality = s.AVIQ;
}

// ---- Save to Batch --------------------------------------------------------------

BatchOutModel::BatchOutModel(shell::Settings& s, shell::UiServices& ui, const VideoState& state)
    : settings_(s), ui_(ui), state_(state) {
  batchFile = s.LastBatch;
  refreshJobs();
}

void BatchOutModel::refreshJobs() {
  jobs.clear();
  std::error_code ec;
  // A batch file that does not exist yet is no error: it is a new one, with an empty job list.
  if (batchFile.empty() || !fs::exists(batchFile, ec)) return;
  std::string err;
  video::ReadBatchJobNames(batchFile, jobs, &err);
  if (!err.empty()) ui_.Error(err);
}

void BatchOutModel::chooseBatchFile() {
  shell::FileDialog d;
  d.title = "Select Batch File";
  d.filter = "Zentaro Batch File (*.qpb)|*.qpb";
  d.fileName = batchFile;
  d.folder = settings_.Defdir;
  auto name = ui_.SaveFile(d);
  if (!name) return;
  std::string n = *name;
  // Only a name without any extension is completed: jobs becomes jobs.qpb, while jobs.txt stays as
  // typed.
  if (!fs::path(n).has_extension()) n += ".qpb";
  if (!shell::IsValidFileName(n, false)) {
    ui_.Message("Filename not valid");
    return;
  }
  batchFile = n;
  settings_.LastBatch = n;
  refreshJobs();
}

// Checks a chosen name and reserves it for the job. A cancelled dialog or an invalid name leaves
// the previous choice standing, whereas a name that is taken or cannot be reserved clears
// outputFile, which makes SaveToBatch refuse.
void BatchOutModel::chooseOutput() {
  shell::FileDialog d;
  d.title = "Save as";
  d.filter = "Video File|*.AVI|Tagged Image File Format|*.tif|Joint Photographics Experts Group|*.jpg|Windows "
             "Bitmap|*.bmp";
  d.folder = settings_.Defdir;
  d.filterIndex = std::clamp(settings_.LastSave, 1, 4);
  auto name = ui_.SaveFile(d);
  if (!name) return;
  if (!shell::IsValidFileName(*name, false)) {
    ui_.Message("Filename not valid");
    return;
  }
  // The job would run and write a name of the batch file's making.
  if (const std::string loss = video::BatchTextLoss(*name); !loss.empty()) {
    ui_.Message("Filename not valid\n" + Capitalised(loss));
    return;
  }
  // A queued job has written no output yet, so the name's scratch file is what shows that another
  // job has claimed it. RunBatchModel::go removes that file once the job's export has been tried.
  const std::string scratch = video::BatchScratchName(*name);
  if (ExistsIgnoringCase(scratch)) {
    ui_.Error("The chosen filename has already or about to be used, please choose another.");
    outputFile.clear();
    return;
  }
  {
    // The empty scratch file reserves the name until the job has run.
    std::ofstream reserve(scratch, std::ios::binary);
    if (!reserve) {
      ui_.Error("Cannot create " + scratch);
      outputFile.clear();
      return;
    }
  }
  outputFile = *name;
  aviOptionsEnabled = IEqual(fs::path(*name).extension().string(), ".avi");
  // The filters above stand in the order of the format codes, so filter 3, *.jpg, is format 3. An
  // index outside 1 to 4 falls back to the last used format.
  format = d.filterIndex >= 1 && d.filterIndex <= 4 ? d.filterIndex : std::clamp(settings_.LastSave, 1, 4);
}

void BatchOutModel::chooseCompressor() {
  auto c = ui_.ChooseCompressor(static_cast<uint32_t>(settings_.AVIFCC), settings_.AVIQ);
  if (!c) return;
  settings_.AVIFCC = static_cast<int32_t>(c->first);
  settings_.AVIQ = c->second;
  settings_.Codec = CompressorName(c->first);
}

// Adds the window's state and adjustments to the batch file as one job. False means that nothing
// was queued; when no output was chosen this happens without a message.
bool SaveToBatch(VideoWindowCore& w, const BatchOutModel& dialog, shell::Settings& settings, shell::UiServices& ui) {
  if (dialog.outputFile.empty()) return false;
  // The job is built in a copy, so a refused or failed append leaves the window's state as it was.
  // The four output fields are copied back at the end, after the append has succeeded.
  VideoState job = w.state;
  job.camera[video::kBatchOutputFile] = dialog.outputFile;
  job.batchQuality = settings.AVIQ;
  job.batchCodec = settings.AVIFCC;
  job.batchFormat = dialog.format;
  // A text the batch file cannot keep would come back changed when the job
  // runs (another medium, another output name): the job is refused.
  if (const std::vector<std::string> lost = video::BatchJobTextLosses(job, w.adjustments); !lost.empty()) {
    ui.Error("The job was not added to the batch file " + dialog.batchFile + JoinLines(lost));
    return false;
  }
  std::string err;
  if (!video::AppendBatchJob(dialog.batchFile, job, w.adjustments, &err)) {
    ui.Error("The job was not added to the batch file " + dialog.batchFile + "\n" + err);
    return false;
  }
  w.state.camera[video::kBatchOutputFile] = job.camera[video::kBatchOutputFile];
  w.state.batchQuality = job.batchQuality;
  w.state.batchCodec = job.batchCodec;
  w.state.batchFormat = job.batchFormat;
  return true;
}

// ---- headless windows -----------------------------------------------------------

VideoWindowCore* HeadlessWindowFactory::createVideoWindow() {
  // The windows are held by unique_ptr, so the returned pointer stays valid when the vector grows
  // and moves its elements.
  windows_.push_back(std::make_unique<VideoWindowCore>());
  return windows_.back().get();
}

// The window leaves the workspace and is detached before the erase frees it, so w must not be used
// afterwards.
void HeadlessWindowFactory::destroyVideoWindow(VideoWindowCore* w) {
  ws_.removeVideo(w);
  w->detachAll();
  std::erase_if(windows_, [&](const auto& p) { return p.get() == w; });
}

// ---- burning --------------------------------------------------------------------

std::string OutputBurn::DiscFolder(const std::string& folder) {
  // Brings a folder into the form the writer is given, with a backslash at both ends: movies/run1
  // becomes \movies\run1\. An empty name becomes a single backslash, the root, since the inserted
  // front is then also the back.
  std::string f = folder;
  std::replace(f.begin(), f.end(), '/', '\\');
  if (f.empty() || f.front() != '\\') f.insert(f.begin(), '\\');
  if (f.back() != '\\') f.push_back('\\');
  return f;
}

std::string OutputBurn::OneLine(const std::string& text) { return burn::OneLine(text); }

// Prepares the image and starts the write. True means that writing is under way and tick must be
// called until it returns true; on false the burn is already finished and the user has been told
// why.
bool OutputBurn::start(const BurnRequest& r) {
  // A burn object can be started again, so the state of the last burn is cleared first.
  started_ = finished_ = succeeded_ = false;
  failure_.clear();
  left_.clear();
  // The bar shows this burn from its start, not what the last one reached.
  if (progress) progress(0, 0);
  // Ends a burn that found no drive or no disc. It shows the bare reason in an error box and does
  // not go through finish, so there is no log line and no closing message.
  auto stop = [this](const std::string& box) {
    failure_ = box;
    finished_ = true;
    ui_.Error(box);
    return false;
  };
  if (!b_.SelectDrive(r.drive)) return stop("No CD/DVD writer found");
  drive_ = b_.DriveAddress();
  // The writer keeps its image between burns: each burn starts from an
  // empty one.
  b_.ClearImage();
  const std::string folder = DiscFolder(r.folderOnDisc);
  b_.SetVolumeId(r.volumeId);
  if (r.importLastSession) {
    if (!b_.TestUnitReady(5000)) return stop(r.noDiscText);
    // The project is empty here: the import leaves none of it out.
    const int n = b_.SessionCount();
    // With n = 0 there is nothing to import and the image stays empty. Otherwise session n, the
    // last one, is taken.
    if (n > 0 && !b_.ImportSession(n)) {
      // A session written without the disc's tree would hide every file
      // the disc holds.
      const std::string why = channels::CdBurnCore::ImportRefusalReason(n, writersReason());
      finish(false, "its last session could not be imported" + (why.empty() ? "" : ": " + why));
      return false;
    }
  }
  // The root is there already and needs no creating.
  if (folder != "\\") b_.CreateFolder(folder);
  // The writer replaces nothing the disc holds: an output whose name is
  // already in the folder stays off the disc, and the user is told which.
  size_t added = 0;
  for (const std::string& f : r.files) {
    std::vector<burn::NotAdded> why;
    if (b_.AddFile(folder, f, &why)) {
      ++added;
      continue;
    }
    // A file that is refused does not end the burn; it is listed in finalText even when the rest
    // is written.
    left_.push_back({f, why.empty() ? "the writer did not take it" : why.front().reason});
    say("not added: " + f + " (" + left_.back().reason + ")");
  }
  // A session holding nothing new would cost room on a write-once disc and
  // be told as a success.
  if (added == 0) {
    finish(false, r.files.empty() ? "there is no output file to write"
                                  : "not one of the " + std::to_string(r.files.size()) +
                                        (r.files.size() == 1 ? " output" : " outputs") + " could be put on it");
    return false;
  }
  if (status) status("Preparing CD ... Please Wait");
  blocks_ = b_.ImageBlocks();
  if (progress) progress(0, blocks_);
  say(">>> STARTING BURNCD ON " + drive_);
  // The hold carries the way to abort this burn and is taken before the write starts. finish
  // releases it on every path from here, a failed start included. It captures this, so the object
  // must not move, and the models keep it behind a unique_ptr.
  hold_.emplace([this] { b_.Abort(); });
  if (!b_.StartWrite()) {
    const std::string why = writersReason();
    finish(false, why.empty() ? "the write could not start" : why);
    return false;
  }
  if (status) status("Writing CD ... Please Wait");
  // Set only once the write runs: finish ejects the disc for a started burn and merely logs an
  // error for one that never started.
  started_ = true;
  return true;
}

std::string OutputBurn::writersReason() {
  // The writer queues the libraries' messages (warnings, hints, by the
  // hundred on a damaged disc) before its own reason, which comes last:
  // every line goes to the log, the last alone is the reason.
  std::string why;
  for (const burn::BurnEvent& e : b_.Poll()) {
    say(e.text);
    if (e.kind == burn::BurnEvent::DebugMessage && !e.text.empty()) why = e.text;
  }
  return why;
}

// Called again and again while a burn runs; true means that it is over. For a burn that never
// started it touches no hardware and just returns finished_.
bool OutputBurn::tick() {
  if (!started_ || finished_) return finished_;
  // Bytes are turned into blocks of 2048 to match blocks_, the end of the bar: 1048576 bytes are
  // shown as block 512.
  if (progress) progress(b_.BytesWritten() / 2048, blocks_);
  for (const burn::BurnEvent& e : b_.Poll()) {
    switch (e.kind) {
      case burn::BurnEvent::DebugMessage:
      case burn::BurnEvent::ProjectCleared: say(e.text); break;
      case burn::BurnEvent::FinalizingTrack:
        say(">>> Finalizing Track " + drive_);
        if (status) status("Finalizing ... Please Wait");
        break;
      case burn::BurnEvent::EraseDone: break;
      case burn::BurnEvent::WriteDone:
        say((e.success ? ">>> BURN Complete " : ">>> BURN ERROR ") + drive_ + (e.text.empty() ? "" : " " + e.text));
        // Fills the bar on success, since the last byte count polled may lie short of the end.
        if (e.success && progress) progress(blocks_, blocks_);
        // The drive is waited for here because finish sends the eject command next.
        b_.WaitForDrive(300000);
        finish(e.success, e.success ? std::string() : e.text.empty() ? "the write failed" : e.text);
        break;
    }
  }
  return finished_;
}

// The common end of a burn that got past the drive and disc checks. It releases the hold, records
// the outcome, ejects if anything was started, and tells the user.
void OutputBurn::finish(bool written, const std::string& why) {
  hold_.reset();
  succeeded_ = written;
  // The box and zbatch's "burn:" line give the reason on one line.
  failure_ = written ? std::string() : OneLine(why);
  if (started_) {
    say(b_.Eject() ? ">>> EJECT MEDIUM COMMAND DONE." : ">>> EJECT MEDIUM COMMAND FAILED.");
    for (const burn::BurnEvent& e : b_.Poll()) say(e.text);
  } else {
    say(">>> BURN ERROR " + drive_ + " " + failure_);
  }
  if (status) status("");
  // Set before the message is shown, so a tick arriving while the box is open returns true at once
  // and does not poll again.
  finished_ = true;
  ui_.Message(finalText());
}

// Files left out are named whether or not the write succeeded, so a disc that lacks some outputs
// is not reported as complete.
std::string OutputBurn::finalText() const {
  std::string text = "Processing Complete";
  if (!succeeded_ && !failure_.empty()) text += "\nThe disc was not written: " + failure_;
  for (const LeftOut& l : left_) text += "\nNot put on the disc: " + l.file + " (" + l.reason + ")";
  return text;
}

// ---- Process Batch File ---------------------------------------------------------

RunBatchModel::RunBatchModel(shell::Settings& s, shell::UiServices& ui) : settings_(s), ui_(ui) {
  batchFile = s.LastBatch;
  refresh();
}

// Reads the job list anew. checked and notes run parallel to jobs and are resized with it, so old
// ticks and notes are lost. A missing file gives an empty list without an error; a read error
// stays in listError for the caller to report.
void RunBatchModel::refresh() {
  jobs.clear();
  listError.clear();
  std::error_code ec;
  if (!batchFile.empty() && fs::exists(batchFile, ec)) video::ReadBatchJobNames(batchFile, jobs, &listError);
  checked.assign(jobs.size(), false);
  notes.assign(jobs.size(), {});
}

// Burns the files of the last run and replaces any earlier burn object. False means that no write
// is under way, either for want of a burner or because start gave up.
bool RunBatchModel::startBurn() {
  if (!burner) return false;
  burning = std::make_unique<OutputBurn>(*burner, ui_);
  // The log writes into this model's memo, so the model must outlive the burn.
  burning->log = [this](const std::string& l) { memo.push_back(l); };
  burning->progress = burnProgress;
  burning->status = burnStatus;
  // A copy is filled in, so the stored settings keep neither this run's files nor its text.
  BurnRequest r = burnSettings;
  r.files = written;
  r.noDiscText = "no get session";
  // A burn that stopped stays, finished, for what it tells.
  return burning->start(r);
}

void RunBatchModel::chooseBatchFile() {
  shell::FileDialog d;
  d.title = "Select Batch File";
  d.filter = "QelIE Player Batch File (*.qpb)|*.qpb";
  d.fileName = batchFile;
  d.folder = settings_.Defdir;
  // A cancelled dialog keeps the old name, but the list is read again either way.
  if (auto name = ui_.OpenFile(d)) batchFile = *name;
  refresh();
  if (!listError.empty()) ui_.Error(listError);
}

void RunBatchModel::removeOutputFile(int selected) {
  std::error_code ec;
  if (batchFile.empty() || !fs::exists(batchFile, ec)) return;
  // With fewer than two jobs the selection is ignored and the whole batch file is deleted after
  // the question, so no file without jobs is left.
  if (jobs.size() < 2) {
    if (!ui_.Question("Only One Batch Job - This will delete the Batch file!\n\rDo you want to continue?")) return;
    fs::remove(batchFile, ec);
    if (ec) {
      ui_.Error("Cannot delete " + batchFile + ": " + ec.message());
      return;
    }
    jobs.clear();
    checked.clear();
    notes.clear();
    batchFile.clear();
    return;
  }
  if (selected < 0 || selected >= static_cast<int>(jobs.size())) return;
  if (!ui_.Question("Are you sure you wish to remove : " + jobs[static_cast<size_t>(selected)] + "\n\r" +
                    " From the batch file : " + "\n\r" + batchFile))
    return;
  std::string err;
  if (!video::DeleteBatchJob(batchFile, selected, &err)) ui_.Error(err);
  // Done even after an error, so the list shows what the file really holds.
  refresh();
}

// Runs the jobs of the batch file in order. A job that fails or is skipped is noted and the run
// goes on to the next. Counts, written files and problems are gathered in the report, which is
// also shown as a message.
RunReport RunBatchModel::go(RunContext& ctx) {
  RunReport rep;
  status = "Processing Batch File .. Please Wait";
  abort = false;
  burnReady_ = false;
  // The file may have gained or lost jobs since it was last listed, and notes and checked must
  // have one entry for each job before the loop indexes them.
  refresh();
  BatchTextState& bt = ctx.batchTexts;
  bt.batchMode = true;
  bt.texts.clear();
  bt.counter = 0;
  const int count = static_cast<int>(jobs.size());
  // Notes a problem on the job's row and in the report, where jobs count from 1. It leaves the
  // counters to the caller, because a job whose movie set update failed has a problem and is still
  // counted as written.
  auto problem = [&](int j, const std::string& why) {
    notes[static_cast<size_t>(j)] = why;
    rep.problems.push_back("Job " + std::to_string(j + 1) + " (" + jobs[static_cast<size_t>(j)] + "): " + why);
    if (ctx.rowChanged) ctx.rowChanged(j);
  };
  for (int j = 0; j < count; ++j) {
    // Looked at between jobs. With five jobs and an abort seen at j = 2, jobs 3 to 5 are noted and
    // skipped grows by 5 - 2 = 3.
    if (abort) {
      rep.aborted = true;
      for (int k = j; k < count; ++k) problem(k, "skipped: the run was aborted");
      rep.skipped += count - j;
      break;
    }
    if (ctx.overallProgress) ctx.overallProgress(j, count);
    VideoState job;
    std::vector<TAdjustmentRec> steps;
    std::string err;
    if (!video::ReadBatchJob(batchFile, job, j, steps, &err)) {
      problem(j, "cannot be read: " + err);
      ++rep.failed;
      continue;
    }
    VideoWindowCore* w = OpenForRun(ctx, job.fileName, err);
    if (!w) {
      problem(j, "skipped: " + err);
      ++rep.skipped;
      continue;
    }
    // Copying the job's state overwrites the file name and the loaded range with those saved in
    // the batch file. The values of the medium just opened are kept here and put back, since the
    // export must go by the frames really loaded.
    const int lf = w->state.firstFrame, ll = w->state.lastFrame;
    const std::string opened = w->state.fileName;  // absolute, see OpenMedia
    video::CopyVideoState(job, w->state);
    w->state.fileName = opened;
    w->state.firstFrame = lf;
    w->state.lastFrame = ll;
    // A range wholly outside the medium is skipped, and one that overlaps is cut to fit. On a
    // medium of 0 to 99, a job for 50 to 150 writes 50 to 99, while 120 to 150 is skipped.
    if (job.markIn > ll || job.markOut < lf) {
      CloseAfterRun(ctx, w);
      problem(j, "skipped: frames " + std::to_string(job.markIn) + " to " + std::to_string(job.markOut) +
                     " lie outside the medium's " + std::to_string(lf) + " to " + std::to_string(ll));
      ++rep.skipped;
      continue;
    }
    w->state.markIn = std::clamp(job.markIn, lf, ll);
    w->state.markOut = std::clamp(job.markOut, lf, ll);
    w->slider.setSubRange(w->state.markIn, w->state.markOut);
    const std::string output = job.camera[video::kBatchOutputFile];
    if (ctx.outputShown) ctx.outputShown(fs::path(output).filename().string());
    // Must follow CopyVideoState, as the converter takes its settings from the window's state.
    ApplyConverterSettings(*w);
    // The texts move on before the steps are shown: the first job's answer
    // is drawn as given.
    AdvanceBatchTexts(steps, bt);
    w->AppendAdjustments(steps);
    if (ctx.pump) ctx.pump();
    WindowExportHost host(*w, ctx.ui);
    host.pump = ctx.pump;
    host.onProgress = ctx.fileProgress;
    WindowExportResult r = ExportWindow(*w, w->state.markIn, w->state.markOut, true, host, ctx.settings, ctx.appender);
    CloseAfterRun(ctx, w);
    std::error_code ec;
    // The reservation made by chooseOutput is lifted whether or not the export succeeded, and the
    // name can be chosen again.
    fs::remove(video::BatchScratchName(output), ec);
    if (r.code == 0) {
      checked[static_cast<size_t>(j)] = true;
      ++rep.written;
      rep.files.insert(rep.files.end(), r.written.begin(), r.written.end());
      if (!r.afterExportError.empty()) problem(j, r.afterExportError);
      else if (ctx.rowChanged) ctx.rowChanged(j);
    } else {
      ++rep.failed;
      problem(j, r.reason.empty() ? "not written" : r.reason);
    }
  }
  // A job list that was read only in part counts as a failure, which also keeps the batch file
  // from being deleted below.
  if (!listError.empty()) {
    rep.problems.push_back(listError);
    ++rep.failed;
  }
  if (ctx.overallProgress) ctx.overallProgress(count, count);
  // The batch file goes only when no job failed, was skipped or was cut off by an abort, since
  // those jobs would be lost with it. A failed movie set update alone does not keep it.
  if (!rep.aborted && deleteAfter && rep.failed == 0 && rep.skipped == 0) {
    std::error_code ec;
    rep.batchFileDeleted = fs::remove(batchFile, ec);
  }
  // Windows opened after the run must not find batch mode on or reuse its answers.
  bt.texts.clear();
  bt.batchMode = false;
  bt.counter = 0;
  status.clear();
  // Only files of jobs that were written go to the disc.
  written = rep.files;
  rep.finalMessage = "Batch Processing Completed" + JoinLines(rep.problems);
  if (autoBurn && burner) {
    // When a burn follows, the run's message is shown just for problems, because the burn ends
    // with a message of its own.
    if (!rep.problems.empty()) ui_.Message(rep.finalMessage);
    startBurn();
  } else {
    ui_.Message(rep.finalMessage);
  }
  burnReady_ = true;
  return rep;
}

// ---- Duplicate and Process ------------------------------------------------------

DuplicateModel::DuplicateModel(shell::Settings& s, shell::UiServices& ui) : settings_(s), ui_(ui) {
  outputFolder = s.Defdir;
  formatCode = s.LastSave >= 1 && s.LastSave <= 6 ? s.LastSave : 1;
}

std::string DuplicateModel::sameAsCaption() const {
  return "Same as " + (rows.empty() ? std::string() : fs::path(rows.front().source).filename().string());
}

// Takes copies of the window's adjustments, marks and settings, so later changes in the window do
// not reach the run. The window's own medium becomes row 0, which run treats apart from the added
// files.
void DuplicateModel::setSource(const VideoWindowCore& current) {
  adjustments = current.adjustments;
  rows.clear();
  rows.push_back({current.state.fileName, fs::path(current.state.fileName).stem().string(), {}});
  sameStart = start = current.state.markIn;
  sameEnd = end = current.state.markOut;
  range = Range::SameAs;
  settingsCopy = VideoState::NewWindow();
  video::CopyStateSettings(current.state, settingsCopy);
  pushVisible = current.state.sourceType == video::kSourceVsf;
}

void DuplicateModel::addFiles() {
  shell::FileDialog d;
  d.title = "Open File";
  d.filter = "Supported Media|*.AVI;*.VSF;*.QKF;*.TIF;*.JPG;*.BMP;*.BAY;*.MII;*.CIN;*.CINE; *.CCI|Video "
             "File|*.AVI|VEM Vistrom File|*.VSF|VEM Quickarn File|*.QKF|Tagged Image File Format|*.tif|Joint "
             "Photographics Experts Group|*.jpg|Windows Bitmap|*.bmp|Bayer File (Kodak)|*.bay|";
  d.folder = settings_.Defdir;
  d.filterIndex = settings_.LastLoad;
  // Two sources may share a stem, as a/clip.avi and b/clip.avi do; outputNameFor keeps their
  // outputs apart.
  for (const std::string& f : ui_.OpenFiles(d)) rows.push_back({f, fs::path(f).stem().string(), {}});
}

void DuplicateModel::enterStart() {
  auto a = ui_.InputBox("Enter Start Frame", "Start", std::to_string(start));
  if (!a) return;
  // Text that is not a whole number is dropped, leaving both the old value and the range choice.
  if (auto v = ParseInt(*a)) {
    start = *v;
    range = Range::Specify;
  }
}

void DuplicateModel::enterEnd() {
  auto a = ui_.InputBox("Enter End Frame", "End", std::to_string(end));
  if (!a) return;
  if (auto v = ParseInt(*a)) {
    end = *v;
    range = Range::Specify;
  }
}

// Returns to the marks that setSource took from the window, so typed values are lost.
void DuplicateModel::chooseSameAs() {
  range = Range::SameAs;
  start = sameStart;
  end = sameEnd;
}

// Finds an output name that overwrites nothing, ignoring case. It looks at the disk, so it must be
// called after the earlier sources are written and not for all rows in advance.
std::string DuplicateModel::outputNameFor(const Row& r, int first, int last, int loadedFirst, int loadedLast) const {
  const std::string caption = formatCaption();
  // Appending an empty part gives the folder a trailing separator if it has none.
  const std::string folder = (fs::path(outputFolder) / "").string();
  // A reversed range would let the loop below test no name at all; this way the first frame is
  // always tested.
  last = std::max(first, last);
  // Every file the export would write is tested, not the name with the
  // caption: a second source must not overwrite any frame of the first.
  auto taken = [&](const std::string& candidate) {
    // An AVI export is tested by a single name, while the picture formats are tested frame by
    // frame: frames 10 to 12 mean up to three names for each candidate.
    if (formatCode == video::kExportAvi || formatCode == video::kExportAvi8)
      return ExistsIgnoringCase(video::FirstOutputName(candidate, formatCode, first, loadedFirst, loadedLast));
    for (int d = first; d <= last; ++d)
      if (ExistsIgnoringCase(video::FirstOutputName(candidate, formatCode, d, loadedFirst, loadedLast))) return true;
    return false;
  };
  std::string candidate = folder + r.destination + caption;
  // The plain name is tried first, then numbers from 0: clip.AVI, clip_0000.AVI, clip_0001.AVI and
  // so on until one is free.
  for (int n = 0; taken(candidate); ++n) {
    char num[16];
    std::snprintf(num, sizeof num, "%04d", n);
    candidate = folder + r.destination + "_" + num + caption;
  }
  return candidate;
}

bool DuplicateModel::startBurn() {
  if (!burner) return false;
  burning = std::make_unique<OutputBurn>(*burner, ui_);
  burning->progress = burnProgress;
  burning->status = burnStatus;
  BurnRequest r = burnSettings;
  r.files = written;
  r.noDiscText = "NO Disk!";
  return burning->start(r);
}

// Stops the run before its next source and marks the window being exported, if there is one.
void DuplicateModel::cancel(Workspace& ws) {
  cancelNow = true;
  // exporting_ is null outside an export, and a window that has left the workspace is not touched.
  if (exporting_ && ws.videoIndexOf(exporting_) >= 0) exporting_->tag = 99;
}

// Exports the listed sources one after another with the adjustments taken by setSource. As in a
// batch run, a source that fails or does not open is noted and the next one follows.
RunReport DuplicateModel::run(RunContext& ctx) {
  RunReport rep;
  cancelNow = false;
  BatchTextState& bt = ctx.batchTexts;
  bt.texts.clear();
  bt.counter = 0;
  bt.batchMode = true;
  std::error_code ec;
  const int n = static_cast<int>(rows.size());
  auto problem = [&](int i, const std::string& why) {
    rows[static_cast<size_t>(i)].note = why;
    rep.problems.push_back(fs::path(rows[static_cast<size_t>(i)].source).filename().string() + ": " + why);
    if (ctx.rowChanged) ctx.rowChanged(i);
  };
  if (!fs::is_directory(outputFolder, ec)) {
    rep.problems.push_back("The output folder does not exist: " + outputFolder);
    // Without the folder no source is opened; all rows count as failed, with one problem for the
    // lot.
    rep.failed = n;
  } else {
    for (int i = 0; i < n; ++i) {
      if (cancelNow) {
        rep.aborted = true;
        for (int k = i; k < n; ++k) problem(k, "skipped: cancelled");
        rep.skipped += n - i;
        break;
      }
      // Done before the source is opened, so once texts exist, a source that does not open uses up
      // a number as well, unlike in RunBatchModel::go.
      AdvanceBatchTexts(adjustments, bt);
      if (ctx.overallProgress) ctx.overallProgress(i, n);
      Row& row = rows[static_cast<size_t>(i)];
      std::string why;
      VideoWindowCore* w = OpenForRun(ctx, row.source, why);
      if (!w) {
        problem(i, "skipped: " + why);
        ++rep.skipped;
        continue;
      }
      w->tag = 1;
      if (ctx.rowChanged) ctx.rowChanged(i);
      // Range::All applies to the added sources; row 0 keeps start and end whatever the choice.
      if (range != Range::All || i == 0) {
        w->slider.setSubRange(start, end);
        // Start and end may come in either order. With 80 and 20 on a medium of 0 to 49, the marks
        // become 20 and 49.
        w->state.markIn = std::clamp(std::min(start, end), w->state.firstFrame, w->state.lastFrame);
        w->state.markOut = std::clamp(std::max(start, end), w->state.firstFrame, w->state.lastFrame);
      } else {
        w->state.markIn = w->state.firstFrame;
        w->state.markOut = w->state.lastFrame;
      }
      // Row 0 gets back the converter settings of the window it was taken from. Later rows receive
      // them only when the user asked for it and the source is itself of that type.
      const bool firstVsf = i == 0 && settingsCopy.sourceType == video::kSourceVsf;
      const bool pushed = i > 0 && pushVsfSettings && w->state.sourceType == video::kSourceVsf;
      if (firstVsf || pushed) {
        video::CopyConverterSettings(settingsCopy, w->state);
        ApplyConverterSettings(*w);
      }
      w->AppendAdjustments(adjustments);
      // The marks must be final by now, because the name is tested for the frames between them.
      const std::string out = outputNameFor(row, w->state.markIn, w->state.markOut, w->state.firstFrame, w->state.lastFrame);
      progressText = "Conversion Progress : " + fs::path(out).filename().string();
      // The export request has no output name set, so name, format, codec and quality travel in
      // the window's state, in the same fields that SaveToBatch fills for a queued job.
      w->state.camera[video::kBatchOutputFile] = out;
      w->state.batchFormat = formatCode;
      w->state.batchCodec = ctx.settings.AVIFCC;
      w->state.batchQuality = ctx.settings.AVIQ;
      WindowExportHost host(*w, ctx.ui);
      host.pump = ctx.pump;
      host.onProgress = ctx.fileProgress;
      // Set just for the length of the export, so that cancel can reach this window and never one
      // already closed.
      exporting_ = w;
      WindowExportResult r =
          ExportWindow(*w, w->state.markIn, w->state.markOut, true, host, ctx.settings, ctx.appender);
      exporting_ = nullptr;
      CloseAfterRun(ctx, w);
      if (r.code == 0) {
        ++rep.written;
        rep.files.insert(rep.files.end(), r.written.begin(), r.written.end());
        if (!r.afterExportError.empty()) problem(i, r.afterExportError);
      } else {
        ++rep.failed;
        // The source cut short counts as failed, while those not yet begun are counted as skipped
        // at the top of the loop.
        if (r.aborted) rep.aborted = true;
        problem(i, r.aborted ? "cancelled" : r.reason);
      }
    }
  }
  progressText = "Conversion Progress : FINISHED";
  if (ctx.overallProgress) ctx.overallProgress(n, n);
  bt.batchMode = false;
  bt.texts.clear();
  bt.counter = 0;
  // Must be set before startBurn, which takes its files from here.
  written = rep.files;
  rep.finalMessage = "Duplicate Conversion Completed" + JoinLines(rep.problems);
  if (autoBurn && burner) {
    if (!rep.problems.empty()) ui_.Message(rep.finalMessage);
    startBurn();
  } else {
    ui_.Message(rep.finalMessage);
  }
  return rep;
}

}  // namespace zen::app
