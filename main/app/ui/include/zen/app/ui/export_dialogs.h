// The export windows: "Saving...", the save-format, JPEG quality and
// compression dialogs, "Save to Batch File", "Process Batch File" and
// "Duplicate and Process". Thin widgets over the models of export_jobs.h.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QTimer>
#include <memory>

#include "zen/app/export_jobs.h"

class QLabel;
class QProgressBar;
class QListWidget;
class QTreeWidget;
class QCheckBox;
class QPushButton;
class QLineEdit;
class QSlider;
class QGroupBox;
class QRadioButton;
class QTableWidget;

namespace zen::app {

class MainWindow;
class VideoWindow;

// "Burn to CD/DVD" of the batch and duplicate windows: disabled, its text
// red, without a disc writer.
class BurnGroup : public QGroupBox {
 public:
  // The model's `progressHook` and `statusHook` are set to show every burn
  // on the group's bar and status line.
  BurnGroup(burn::DiscBurner* burner, BurnRequest& settings, std::function<void(int64_t, int64_t)>& progressHook,
            std::function<void(const std::string&)>& statusHook, QWidget* parent);
  QCheckBox* autoBurn = nullptr;
  QPushButton* burnNow = nullptr;
  QLineEdit* folder = nullptr;
  QCheckBox* importLast = nullptr;
  QProgressBar* bar = nullptr;
  QLabel* status = nullptr;
  // The bar and the status line as a burn reports them.
  void showProgress(int64_t done, int64_t total);
  void showStatus(const std::string& text);
  // Serves a started burn until it ends.
  void follow(OutputBurn* burning);
  // An empty bar and status line, unless a burn is being followed.
  void clear();

 private:
  QTimer timer_;
  OutputBurn* burning_ = nullptr;
};

// "Saving...": progress and an Abort button; stays on top.
class SavingWindow : public QDialog {
 public:
  explicit SavingWindow(QWidget* parent);
  QProgressBar* bar() const { return bar_; }
  bool abortPressed = false;

 private:
  QProgressBar* bar_;
};

// ExportHost for the program: the saving window, the event loop, the
// hourglass and the settings saver.
class QtExportHost : public WindowExportHost {
 public:
  QtExportHost(VideoWindowCore& w, shell::UiServices& ui, shell::Settings& s, QWidget* owner,
               QProgressBar* batchBar = nullptr);
  ~QtExportHost() override;
  bool abortRequested() override;
  SavingWindow* savingWindow() const { return saving_.get(); }

 private:
  std::unique_ptr<SavingWindow> saving_;
  bool cursor_ = false;
};

class JpegQualityDialog : public QDialog {
 public:
  JpegQualityDialog(int position, QWidget* parent);
  JpegQualityModel model;
  QSlider* slider() const { return slider_; }

 private:
  QSlider* slider_;
  QLabel* label_;
};

// Our own compressor choice: the codecs of the AVI writer and a quality.
class CompressorDialog : public QDialog {
 public:
  CompressorDialog(uint32_t handler, int quality, QWidget* parent);
  uint32_t handler() const;
  int quality() const;

 private:
  QListWidget* list_;
  QSlider* quality_;
  QLabel* qualityText_;
};

class SaveFormatDialog : public QDialog {
 public:
  SaveFormatDialog(shell::Settings& s, shell::UiServices& ui, int code, QWidget* parent);
  SaveFormatModel model;
  void sync();

 private:
  shell::Settings& settings_;
  shell::UiServices& ui_;
  QListWidget* list_;
  QCheckBox* eightBit_;
  QGroupBox* group_;
  QLabel* codecCaption_;
  QLabel* codec_;
  QLabel* quality_;
};

class BatchOutDialog : public QDialog {
 public:
  BatchOutDialog(shell::Settings& s, shell::UiServices& ui, const video::VideoState& state, QWidget* parent);
  BatchOutModel model;
  void sync();

 private:
  QLineEdit* batch_;
  QLineEdit* output_;
  QListWidget* jobs_;
  QGroupBox* avi_;
  QLabel* codec_;
  QLabel* quality_;
};

class RunBatchDialog : public QDialog {
 public:
  RunBatchDialog(MainWindow& mw, QWidget* parent, burn::DiscBurner* burner = nullptr);
  RunBatchModel model;
  void sync();
  void go();
  QProgressBar* fileBar() const { return fileBar_; }
  // Not while a run is going.
  void reject() override;

 private:
  bool running_ = false;
  MainWindow& mw_;
  QLineEdit* batch_;
  QListWidget* jobs_;
  QCheckBox* deleteAfter_;
  BurnGroup* burn_;
  QLabel* status_;
  QLabel* output_;
  QProgressBar* batchBar_;
  QProgressBar* fileBar_;
};

class DuplicateDialog : public QDialog {
 public:
  DuplicateDialog(MainWindow& mw, const VideoWindowCore& current, QWidget* parent,
                  burn::DiscBurner* burner = nullptr);
  DuplicateModel model;
  void sync();
  void start();
  void reject() override;

 private:
  bool running_ = false;
  MainWindow& mw_;
  QTableWidget* files_;
  QTreeWidget* actions_;
  QLineEdit* folder_;
  QPushButton* format_;
  QCheckBox* push_;
  QRadioButton* all_;
  QRadioButton* same_;
  QRadioButton* specify_;
  QLabel* range_;
  QLabel* progressText_;
  QProgressBar* allBar_;
  QProgressBar* fileBar_;
  QPushButton* close_;
  BurnGroup* burn_;
  QLabel* preview_;
};

// The window's "Save as..." and "Save to Batch..." and the main window's
// File commands.
void VideoWindowSaveAs(VideoWindow& w, shell::UiServices& ui, shell::Settings& s);
void VideoWindowSaveToBatch(VideoWindow& w, shell::UiServices& ui, shell::Settings& s);
void ProcessBatchFileCommand(MainWindow& mw);
void DuplicateAndProcess(MainWindow& mw);

}  // namespace zen::app
