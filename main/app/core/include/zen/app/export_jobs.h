// Exporting video windows: "Save as...", "Save to Batch...", batch runs over
// a batch-job file and "Duplicate and Process", with the models behind their
// dialogs. GUI-free: the widgets in main/app/ui only show these models.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zen/app/video_window_core.h"
#include "zen/base/write_signals.h"
#include "zen/burn/burner.h"
#include "zen/app/workspace.h"
#include "zen/imaging/engine.h"
#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"
#include "zen/video/export.h"

namespace zen::app {

// Appends an exported movie to a movie set (its file name and the state of
// the export). Null until the movie-set code is part of the program.
using MovieSetAppender =
    std::function<bool(const std::string& movieSet, const video::VideoState& state, std::string* error)>;

// The program's appender: the movie-set file of the data-set code.
MovieSetAppender ProgramMovieSetAppender();

struct WindowExportResult : video::ExportResult {
  // What went wrong in the after-export step (movie set, movie list).
  std::string afterExportError;
};

// ExportHost for one window: its tag 99 or an outside abort flag stops the
// export; hooks reach the widgets.
class WindowExportHost : public video::ExportHost {
 public:
  WindowExportHost(VideoWindowCore& w, shell::UiServices& ui) : w_(w), ui_(ui) {}
  std::function<void()> pump;
  std::function<void(int, int)> onProgress;
  std::function<void(bool)> onSaving;
  std::function<void(bool)> onCursor;
  std::function<void()> onSaveSettings;
  // The saving window's Abort button.
  bool abortPressed = false;

  shell::UiServices& ui() override { return ui_; }
  void pumpEvents() override {
    if (pump) pump();
  }
  bool abortRequested() override { return abortPressed || w_.tag == 99; }
  void showSaving(bool v) override {
    if (onSaving) onSaving(v);
  }
  void progress(int p, int m) override {
    if (onProgress) onProgress(p, m);
  }
  void busyCursor(bool on) override {
    if (onCursor) onCursor(on);
  }
  void saveSettings() override {
    if (onSaveSettings) onSaveSettings();
  }

 private:
  VideoWindowCore& w_;
  shell::UiServices& ui_;
};

// Exports first..last of a window under its busy hold; on success the
// after-export step runs with a copy of the state whose batch range is the
// range written.
WindowExportResult ExportWindow(VideoWindowCore& w, int first, int last, bool batch, video::ExportHost& host,
                                shell::Settings& settings, const MovieSetAppender& appender);
// "Save as...": the local marks, with the save dialog.
WindowExportResult SaveAs(VideoWindowCore& w, video::ExportHost& host, shell::Settings& settings,
                          const MovieSetAppender& appender);
// The movie set named in the state (MII file name) gets the movie and its
// CSV a line. Empty, or what failed.
std::string AfterExport(const video::VideoState& exported, const MovieSetAppender& appender);
// Pushes the window's converter settings into its converter recording and
// shows the frame again; nothing for other media.
void ApplyConverterSettings(VideoWindowCore& w);

// The compressor's short name for a FourCC ("Full Frames (Uncompressed)").
std::string CompressorName(uint32_t handler);

// "JPEG Quality": a track bar 0..100 in steps of 5.
struct JpegQualityModel {
  int position = 85;
  void setPosition(int p);
  std::string label() const { return std::to_string(position) + "%"; }
  int quality() const { return position * 100; }  // what OK stores
};

// "Select Save Format..": AVI, TIFF, JPEG, BMP, DPX and the 8-bit box.
struct SaveFormatModel {
  static const std::vector<std::string>& Formats();
  int index = 0;  // into Formats()
  bool eightBit = false;
  std::string codecName;  // the Codec setting
  int quality = 0;        // the AVIQ setting
  void load(const shell::Settings& s, int code);
  bool eightBitVisible() const { return index == 0; }
  bool codecLineVisible() const { return index == 0 && !eightBit; }
  bool groupVisible() const { return (index == 0 && !eightBit) || index == 2; }
  std::string qualityText() const { return std::to_string(quality / 100); }
  // 1 AVI, 2 TIFF, 3 JPEG, 4 BMP, 5 DPX, 6 8-bit AVI.
  int code() const { return index == 0 && eightBit ? 6 : index + 1; }
  // ".AVI", ".TIF", ".JPG", ".BMP", ".DPX", ".AVI[8]".
  static std::string Caption(int code);
  // "Settings" for AVI: the compressor dialog; OK updates Codec, AVIQ and
  // AVIFCC. False on Cancel.
  bool chooseCompressor(shell::UiServices& ui, shell::Settings& s);
  // "Settings" for JPEG: the quality the dialog's OK gave.
  void takeJpegQuality(const JpegQualityModel& q, shell::Settings& s);
};

// "Save to Batch File": where a window's job goes.
class BatchOutModel {
 public:
  BatchOutModel(shell::Settings& s, shell::UiServices& ui, const video::VideoState& state);
  std::string batchFile;
  std::string outputFile;
  int format = 1;
  std::vector<std::string> jobs;  // "Batch File Contents"
  bool aviOptionsEnabled = false;
  std::string compressorName() const { return settings_.Codec; }
  std::string qualityText() const { return std::to_string(settings_.AVIQ / 100); }
  void refreshJobs();
  void chooseBatchFile();
  void chooseOutput();
  // "Settings ...".
  void chooseCompressor();
  const video::VideoState& state() const { return state_; }

 private:
  shell::Settings& settings_;
  shell::UiServices& ui_;
  video::VideoState state_;
};

// OK of "Save to Batch File": the window's state takes the output settings
// and the job is appended. False (with a message, nothing changed) when the
// batch file cannot be written or no output was chosen.
bool SaveToBatch(VideoWindowCore& w, const BatchOutModel& dialog, shell::Settings& settings, shell::UiServices& ui);

// Windows the dispatcher opens without widgets (tests, zbatch).
class HeadlessWindowFactory : public VideoWindowFactory {
 public:
  explicit HeadlessWindowFactory(Workspace& ws) : ws_(ws) {}
  VideoWindowCore* createVideoWindow() override;
  void showVideoWindow(VideoWindowCore*) override {}
  void destroyVideoWindow(VideoWindowCore* w) override;
  size_t alive() const { return windows_.size(); }

 private:
  Workspace& ws_;
  std::vector<std::unique_ptr<VideoWindowCore>> windows_;
};

// What a batch or duplicate run needs around it.
struct RunContext {
  Dispatcher& dispatcher;
  Workspace& ws;
  VideoWindowFactory& factory;
  shell::Settings& settings;
  shell::UiServices& ui;
  BatchTextState& batchTexts;
  MovieSetAppender appender;
  std::function<void()> pump;                     // serves events between steps
  std::function<void(int, int)> overallProgress;  // job, count
  std::function<void(int, int)> fileProgress;     // frame, frames
  std::function<void(int)> rowChanged;            // a row's check or note changed
  std::function<void(const std::string&)> outputShown;  // "Output File"
};

struct RunReport {
  int written = 0, failed = 0, skipped = 0;
  bool aborted = false;
  std::vector<std::string> files;     // every file written, for burning
  std::vector<std::string> problems;  // one line per job that failed or was skipped
  bool batchFileDeleted = false;
  std::string finalMessage;
};

// Writing the files of a run to a disc (batch and duplicate runs).
struct BurnRequest {
  std::vector<std::string> files;
  std::string folderOnDisc = "\\";
  std::string volumeId;
  bool importLastSession = false;
  int drive = 0;
  std::string noDiscText = "no get session";
};

class OutputBurn {
 public:
  OutputBurn(burn::DiscBurner& b, shell::UiServices& ui) : b_(b), ui_(ui) {}
  std::function<void(const std::string&)> log;       // the writer's log lines
  std::function<void(const std::string&)> status;
  std::function<void(int64_t, int64_t)> progress;    // blocks written, blocks
  // An output the burn did not put on the disc, and why.
  struct LeftOut {
    std::string file;
    std::string reason;
  };
  // Everything up to the start of the write; false when it stopped (its box
  // was shown and the burn is finished). The progress starts at 0 of 0.
  // Outputs whose names the disc's folder already holds are left out; when
  // not one output is left to write, or the disc's last session could not
  // be imported, no session is written.
  bool start(const BurnRequest& r);
  // One timer tick: progress and the writer's events; true once finished.
  bool tick();
  bool finished() const { return finished_; }
  // The session was written (outputs may still have been left out).
  bool succeeded() const { return succeeded_; }
  // Why the disc was not written; empty when it was, or while writing.
  const std::string& failure() const { return failure_; }
  const std::vector<LeftOut>& left() const { return left_; }
  // The box that ends the burn: "Processing Complete", then why the disc
  // was not written, then every output left off the disc.
  std::string finalText() const;
  // "\out\" from "out", "/out" or "\\out\\".
  static std::string DiscFolder(const std::string& folder);
  // A reason of several lines (the writer's messages) as one line: a line
  // ending in ':' runs on with a space, any other with "; ".
  static std::string OneLine(const std::string& text);

 private:
  void say(const std::string& line) {
    if (log) log(line);
  }
  // After the writer refused an operation: logs every line it queued and
  // returns the last debug line, its reason ("" when it gave none).
  std::string writersReason();
  // Ends the burn: the log line, the status cleared and the final box.
  void finish(bool written, const std::string& why);
  burn::DiscBurner& b_;
  shell::UiServices& ui_;
  std::string drive_;
  int64_t blocks_ = 0;
  bool started_ = false, finished_ = false, succeeded_ = false;
  std::string failure_;
  std::vector<LeftOut> left_;
  // From just before the write may change the disc until its end is seen:
  // SIGINT and SIGTERM then abort it rather than end the process.
  std::optional<WriteHold> hold_;
};

// "Process Batch File".
class RunBatchModel {
 public:
  RunBatchModel(shell::Settings& s, shell::UiServices& ui);
  std::string batchFile;
  std::vector<std::string> jobs;
  std::vector<bool> checked;
  std::vector<std::string> notes;  // why a job did not run
  std::string listError;           // a damaged job ended the listing
  bool deleteAfter = false;
  bool autoBurn = false;
  bool abort = false;  // "ABORT": the job in progress finishes
  std::string status;
  // The disc writer, or none ("Burn to CD/DVD" is then disabled).
  burn::DiscBurner* burner = nullptr;
  BurnRequest burnSettings;          // folder on the disc, volume, import
  std::vector<std::string> written;  // the files of the last run
  std::vector<std::string> memo;     // the writer's messages (hidden)
  std::unique_ptr<OutputBurn> burning;
  // The burn bar and status of the dialog, handed to every burn from its
  // start on.
  std::function<void(int64_t, int64_t)> burnProgress;
  std::function<void(const std::string&)> burnStatus;
  bool burnerAvailable() const { return burner != nullptr; }
  bool burnNowEnabled() const { return burner && !autoBurn && burnReady_; }
  // "Burn Now" (and the auto-burn after a run): starts writing `written`.
  bool startBurn();
  void refresh();
  void chooseBatchFile();
  // "Remove Output File" for the selected row.
  void removeOutputFile(int selected);
  // "GO".
  RunReport go(RunContext& ctx);

 private:
  shell::Settings& settings_;
  shell::UiServices& ui_;
  bool burnReady_ = false;
};

// "Duplicate and Process".
class DuplicateModel {
 public:
  DuplicateModel(shell::Settings& s, shell::UiServices& ui);
  struct Row {
    std::string source;
    std::string destination;  // base name, editable
    std::string note;
  };
  std::vector<Row> rows;
  std::vector<TAdjustmentRec> adjustments;  // the current window's list
  video::VideoState settingsCopy;
  std::string outputFolder;
  int formatCode = 1;
  enum class Range { All, SameAs, Specify } range = Range::SameAs;
  int sameStart = 0, sameEnd = 0;
  int start = 0, end = 0;
  bool pushVsfSettings = false;
  bool pushVisible = false;
  bool autoBurn = false;
  bool cancelNow = false;
  burn::DiscBurner* burner = nullptr;
  BurnRequest burnSettings;
  std::vector<std::string> written;
  std::unique_ptr<OutputBurn> burning;
  // As RunBatchModel's.
  std::function<void(int64_t, int64_t)> burnProgress;
  std::function<void(const std::string&)> burnStatus;
  bool startBurn();
  std::string progressText;
  std::string sameAsCaption() const;
  std::string rangeText() const { return std::to_string(start) + " :: " + std::to_string(end); }
  std::string formatCaption() const { return SaveFormatModel::Caption(formatCode); }

  void setSource(const VideoWindowCore& current);
  void addFiles();
  void enterStart();
  void enterEnd();
  void chooseSameAs();
  // The output name for a row, as the run forms it: folder/destination +
  // caption, with _0000, _0001, ... while a file to be written exists.
  // The range and the loaded range fix the frame files' names.
  std::string outputNameFor(const Row& r, int first, int last, int loadedFirst, int loadedLast) const;
  // "Conversion Start".
  RunReport run(RunContext& ctx);
  // "Cancel NOW": stops the export in progress.
  void cancel(Workspace& ws);

 private:
  shell::Settings& settings_;
  shell::UiServices& ui_;
  VideoWindowCore* exporting_ = nullptr;
};

}  // namespace zen::app
