/*
 * Provides the dialogs for saving, batch processing, duplicating and disc burning, and the
 * commands that open them. Most dialogs hold a model that does the work: a handler changes the
 * model, then sync copies its state back to the widgets. Long runs stay on the window thread and
 * call pump, which processes events so that bars move and abort clicks arrive. Because those
 * events can also bring a second start or a close, the two run dialogs keep a running_ flag that
 * blocks both. BurnGroup is shared by these two and follows a burn that goes on after the run.
 */
#include "zen/app/ui/export_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "zen/app/ui/disc_writer.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/avi/writer.h"

namespace zen::app {

namespace fs = std::filesystem;

namespace {
QString S(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- burning --------------------------------------------------------------------

BurnGroup::BurnGroup(burn::DiscBurner* burner, BurnRequest& settings,
                     std::function<void(int64_t, int64_t)>& progressHook,
                     std::function<void(const std::string&)>& statusHook, QWidget* parent)
    : QGroupBox("Burn to CD/DVD", parent) {
  auto* l = new QFormLayout(this);
  auto* drives = new QComboBox(this);
  // Without a burner the list stays empty, and the whole group is disabled further down.
  if (burner)
    for (const std::string& d : burner->DriveNames()) drives->addItem(S(d));
  l->addRow("Drive", drives);
  folder = new QLineEdit(S(settings.folderOnDisc), this);
  l->addRow("Folder on CD", folder);
  importLast = new QCheckBox("Import Last Session", this);
  l->addRow(importLast);
  autoBurn = new QCheckBox("Auto-Burn After Processing", this);
  l->addRow(autoBurn);
  burnNow = new QPushButton("Burn Now", this);
  // Starts disabled; the owning dialog enables it once its model has something to burn.
  burnNow->setEnabled(false);
  l->addRow(burnNow);
  bar = new QProgressBar(this);
  l->addRow(bar);
  status = new QLabel(this);
  l->addRow(status);
  // The two hooks are the model's own callbacks, filled in here so that burn progress and messages
  // end up in this group.
  progressHook = [this](int64_t done, int64_t total) { showProgress(done, total); };
  statusHook = [this](const std::string& t) { showStatus(t); };
  // Connected after the list is filled, so filling it does not write to the settings. An emptied
  // list reports -1, which is stored as 0.
  connect(drives, &QComboBox::currentIndexChanged, this, [&settings](int i) { settings.drive = std::max(0, i); });
  connect(folder, &QLineEdit::textChanged, this, [&settings](const QString& t) { settings.folderOnDisc = t.toStdString(); });
  connect(importLast, &QCheckBox::toggled, this, [&settings](bool on) { settings.importLastSession = on; });
  // The reason is shown in red, and disabling the group disables the controls inside it too.
  if (!burner) {
    status->setText("No CD/DVD writer interface is available");
    setStyleSheet("QGroupBox, QLabel, QCheckBox { color: red; }");
    setEnabled(false);
  }
  connect(&timer_, &QTimer::timeout, this, [this] {
    // A tick that returns true means the burn is over. The pointer is then dropped, not deleted,
    // because the model owns the burn.
    if (!burning_ || burning_->tick()) {
      timer_.stop();
      burning_ = nullptr;
    }
  });
}

void BurnGroup::showProgress(int64_t done, int64_t total) {
  // The maximum goes first, as QProgressBar ignores a value outside its range. It is at least 1: a
  // total of 0 would give the range 0 to 0, which Qt draws as a busy bar. The clamps also keep
  // 64-bit counts within int.
  bar->setMaximum(static_cast<int>(std::clamp<int64_t>(total, 1, INT32_MAX)));
  bar->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, INT32_MAX)));
}

void BurnGroup::showStatus(const std::string& text) { status->setText(S(text)); }

void BurnGroup::clear() {
  // While a burn is followed, the bar and text belong to it and stay.
  if (burning_) return;
  bar->setRange(0, 100);
  bar->setValue(0);
  status->clear();
}

// The pointer is borrowed: the burn must stay alive until its tick reports the end. Null is
// accepted and starts nothing.
void BurnGroup::follow(OutputBurn* burning) {
  // A burn that stopped before writing has said why in its box.
  if (!burning || burning->finished()) return;
  burning_ = burning;
  // The timer ticks the burn twice a second, so the window stays usable while the disc is written.
  timer_.start(500);
}

// ---- saving ---------------------------------------------------------------------

SavingWindow::SavingWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Saving...");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* l = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  l->addWidget(new QLabel("Saving frames ...", this));
  l->addWidget(bar_);
  auto* abort = new QPushButton("Abort", this);
  l->addWidget(abort);
  // The button merely sets a flag, which QtExportHost::abortRequested reads. Nothing here clears
  // it, so one window serves one export.
  connect(abort, &QPushButton::clicked, this, [this] { abortPressed = true; });
  resize(320, 110);
}

QtExportHost::QtExportHost(VideoWindowCore& w, shell::UiServices& ui, shell::Settings& s, QWidget* owner,
                           QProgressBar* batchBar)
    : WindowExportHost(w, ui) {
  // With a batch bar the progress goes to the calling dialog, and no saving window is made.
  // Otherwise the window is created now but stays hidden until onSaving(true).
  if (!batchBar) saving_ = std::make_unique<SavingWindow>(owner);
  QProgressBar* bar = batchBar ? batchBar : saving_->bar();
  // The export runs on the window thread; without this, neither repaints nor the Abort click would
  // get through.
  pump = [] { QApplication::processEvents(); };
  onProgress = [bar](int p, int m) {
    // The maximum is kept at 1 or more, so an export with no frames does not turn the bar into a
    // busy indicator.
    bar->setMaximum(std::max(1, m));
    bar->setValue(p);
  };
  onSaving = [this](bool v) {
    if (!saving_) return;
    if (v) saving_->show();
    else saving_->hide();
  };
  // Qt stacks override cursors, so each one set needs one restore. cursor_ makes repeated calls
  // harmless: on, on, off sets the cursor once and restores it once.
  onCursor = [this](bool on) {
    if (on && !cursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on && cursor_) QApplication::restoreOverrideCursor();
    cursor_ = on;
  };
  // The settings are captured by reference and must outlive this host.
  onSaveSettings = [&s] { shell::SaveSettings(s); };
}

QtExportHost::~QtExportHost() {
  // An export that ended with the wait cursor still on would otherwise leave it set for the whole
  // program.
  if (cursor_) QApplication::restoreOverrideCursor();
}

bool QtExportHost::abortRequested() {
  // Either source is enough: the base class's own test or the Abort button. In batch use there is
  // no saving window, so the base test decides alone.
  return WindowExportHost::abortRequested() || (saving_ && saving_->abortPressed);
}

// ---- small dialogs --------------------------------------------------------------

JpegQualityDialog::JpegQualityDialog(int position, QWidget* parent) : QDialog(parent) {
  setWindowTitle("JPEG Quality");
  model.setPosition(position);
  auto* l = new QVBoxLayout(this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, 100);
  slider_->setSingleStep(5);
  slider_->setPageStep(5);
  slider_->setTickInterval(5);
  slider_->setTickPosition(QSlider::TicksBelow);
  // Taken back from the model rather than from the argument, so slider and label start from the
  // position the model accepted.
  slider_->setValue(model.position);
  label_ = new QLabel(S(model.label()), this);
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    model.setPosition(v);
    // The model may settle on another position than the slider's. Moving the slider there calls
    // this handler again, and the call ends once the two agree.
    if (slider_->value() != model.position) slider_->setValue(model.position);
    label_->setText(S(model.label()));
  });
  l->addWidget(slider_);
  l->addWidget(label_);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
  l->addWidget(bb);
}

CompressorDialog::CompressorDialog(uint32_t handler, int quality, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Video Compression");
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel("Compressor:", this));
  list_ = new QListWidget(this);
  // A handler of 0 means none was chosen yet and is treated as the "DIB " entry. The trailing
  // space matters, as the code is four characters long.
  if (handler == 0) handler = avi::FourCC("DIB ");
  for (const auto& [fcc, name] : avi::listCodecs()) {
    auto* item = new QListWidgetItem(S(name), list_);
    // The code travels with the list item, so handler() reads it back without depending on the
    // order of the list.
    item->setData(Qt::UserRole, fcc);
    if (fcc == handler) list_->setCurrentItem(item);
  }
  // A handler that is not in the codec list falls back to the first entry.
  if (!list_->currentItem()) list_->setCurrentRow(0);
  l->addWidget(list_);
  quality_ = new QSlider(Qt::Horizontal, this);
  quality_->setRange(0, 100);
  // Callers use 0 to 10000, the slider 0 to 100. 7550 shows as 75 and comes back from quality() as
  // 7500; 12000 is first cut to 10000 and shows as 100.
  quality_->setValue(std::clamp(quality, 0, 10000) / 100);
  qualityText_ = new QLabel(this);
  auto show = [this] { qualityText_->setText("Compression Quality: " + QString::number(quality_->value())); };
  connect(quality_, &QSlider::valueChanged, this, show);
  // Called once by hand, since the slider got its value before the connection was made.
  show();
  l->addWidget(quality_);
  l->addWidget(qualityText_);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
  l->addWidget(bb);
}

uint32_t CompressorDialog::handler() const {
  // With no row selected, as with an empty codec list, the answer is "DIB ".
  return list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toUInt() : avi::FourCC("DIB ");
}
int CompressorDialog::quality() const { return quality_->value() * 100; }

SaveFormatDialog::SaveFormatDialog(shell::Settings& s, shell::UiServices& ui, int code, QWidget* parent)
    : QDialog(parent), settings_(s), ui_(ui) {
  setWindowTitle("Select Save Format..");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Must come before the widgets are built, as they take their first state from the model.
  model.load(s, code);
  auto* l = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  // The rows follow the order of Formats(), so a row number is also the model's index.
  for (const auto& f : SaveFormatModel::Formats()) list_->addItem(S(f));
  list_->setCurrentRow(model.index);
  l->addWidget(list_);
  eightBit_ = new QCheckBox("8 Bit {mono} Uncompressed AVI", this);
  eightBit_->setChecked(model.eightBit);
  l->addWidget(eightBit_);
  group_ = new QGroupBox("Compression Settings", this);
  auto* g = new QFormLayout(group_);
  codecCaption_ = new QLabel("AVI Codec :", group_);
  codec_ = new QLabel(group_);
  quality_ = new QLabel(group_);
  g->addRow(codecCaption_, codec_);
  g->addRow("Compress Quality :", quality_);
  auto* settings = new QPushButton("Settings", group_);
  g->addRow(settings);
  l->addWidget(group_);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
  l->addWidget(bb);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
    // Qt reports -1 when no row is current; it is stored as 0 so the index stays usable.
    model.index = std::max(0, r);
    sync();
  });
  connect(eightBit_, &QCheckBox::toggled, this, [this](bool on) {
    model.eightBit = on;
    sync();
  });
  connect(settings, &QPushButton::clicked, this, [this] {
    // Row 2 has a quality slider of its own; the other rows go through the compressor choice.
    if (model.index == 2) {
      // The model keeps quality on the scale to 10000, the dialog takes 0 to 100: 8000 opens at
      // 80. Cancel leaves the stored value alone.
      JpegQualityDialog d(model.quality / 100, this);
      if (d.exec() == QDialog::Accepted) model.takeJpegQuality(d.model, settings_);
    } else {
      model.chooseCompressor(ui_, settings_);
    }
    sync();
  });
  sync();
}

// Sets each widget's visibility and text from the model, so a handler need only change the model
// and call this.
void SaveFormatDialog::sync() {
  eightBit_->setVisible(model.eightBitVisible());
  codecCaption_->setVisible(model.codecLineVisible());
  codec_->setVisible(model.codecLineVisible());
  group_->setVisible(model.groupVisible());
  codec_->setText(S(model.codecName));
  quality_->setText(S(model.qualityText()));
}

// ---- Save to Batch File --------------------------------------------------------

BatchOutDialog::BatchOutDialog(shell::Settings& s, shell::UiServices& ui, const video::VideoState& state,
                               QWidget* parent)
    : QDialog(parent), model(s, ui, state) {
  setWindowTitle("Save to Batch File");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* l = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  batch_ = new QLineEdit(this);
  // Read-only, because the path comes from the model's file choice and typed text would not reach
  // the model. The output field works the same way.
  batch_->setReadOnly(true);
  auto* batchButton = new QPushButton("Batch File ...", this);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(batch_);
  row1->addWidget(batchButton);
  form->addRow("Batch File", row1);
  output_ = new QLineEdit(this);
  output_->setReadOnly(true);
  auto* outButton = new QPushButton("Output File ...", this);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(output_);
  row2->addWidget(outButton);
  form->addRow("Output File", row2);
  l->addLayout(form);
  l->addWidget(new QLabel("Batch File Contents", this));
  jobs_ = new QListWidget(this);
  l->addWidget(jobs_);
  avi_ = new QGroupBox("AVI Save Options", this);
  auto* af = new QFormLayout(avi_);
  codec_ = new QLabel(avi_);
  quality_ = new QLabel(avi_);
  af->addRow("Compression Type", codec_);
  af->addRow("Compression Quality", quality_);
  auto* settings = new QPushButton("Settings ...", avi_);
  af->addRow(settings);
  l->addWidget(avi_);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
  l->addWidget(bb);
  connect(batchButton, &QPushButton::clicked, this, [this] {
    // The model runs the file choice itself. The refresh follows whatever the answer was, so the
    // fields show what the model holds now.
    model.chooseBatchFile();
    sync();
  });
  connect(outButton, &QPushButton::clicked, this, [this] {
    model.chooseOutput();
    sync();
  });
  connect(settings, &QPushButton::clicked, this, [this] {
    model.chooseCompressor();
    sync();
  });
  sync();
  resize(460, 380);
}

void BatchOutDialog::sync() {
  batch_->setText(S(model.batchFile));
  output_->setText(S(model.outputFile));
  // The list is cleared and filled again, so it matches the model's jobs after another batch file
  // is chosen.
  jobs_->clear();
  for (const auto& j : model.jobs) jobs_->addItem(S(j));
  // Disabling the box also disables its Settings button, so the compressor cannot be changed while
  // the options do not apply.
  avi_->setEnabled(model.aviOptionsEnabled);
  avi_->setStyleSheet(model.aviOptionsEnabled ? "" : "color: grey;");
  codec_->setText(S(model.compressorName()));
  quality_->setText(S(model.qualityText()));
}

// ---- Process Batch File --------------------------------------------------------

RunBatchDialog::RunBatchDialog(MainWindow& mw, QWidget* parent, burn::DiscBurner* burner)
    : QDialog(parent), model(mw.AppSettings(), mw.Ui()), mw_(mw) {
  model.burner = burner;
  setWindowTitle("Process Batch File");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* l = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  batch_ = new QLineEdit(this);
  batch_->setReadOnly(true);
  auto* choose = new QPushButton("Batch File ...", this);
  row->addWidget(batch_);
  row->addWidget(choose);
  l->addLayout(row);
  l->addWidget(new QLabel("Batch File Outputs", this));
  jobs_ = new QListWidget(this);
  l->addWidget(jobs_);
  auto* remove = new QPushButton("Remove Output File", this);
  l->addWidget(remove);
  deleteAfter_ = new QCheckBox("Delete Batch File After Processing", this);
  l->addWidget(deleteAfter_);
  // The group writes straight into the model's burn settings and sets the model's two hooks.
  burn_ = new BurnGroup(burner, model.burnSettings, model.burnProgress, model.burnStatus, this);
  l->addWidget(burn_);
  output_ = new QLabel("Output File", this);
  l->addWidget(output_);
  fileBar_ = new QProgressBar(this);
  batchBar_ = new QProgressBar(this);
  l->addWidget(fileBar_);
  l->addWidget(batchBar_);
  status_ = new QLabel(this);
  l->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  auto* goButton = new QPushButton("GO", this);
  auto* abort = new QPushButton("ABORT", this);
  auto* close = new QPushButton("Close", this);
  buttons->addWidget(goButton);
  buttons->addWidget(abort);
  buttons->addWidget(close);
  l->addLayout(buttons);
  connect(choose, &QPushButton::clicked, this, [this] {
    // Remembered so that a cancelled choice, or the same file again, leaves the last results on
    // show.
    const std::string before = model.batchFile;
    model.chooseBatchFile();
    // Another batch file: nothing of the last run's output and bars stays.
    if (model.batchFile != before && !running_) {
      output_->setText("Output File");
      for (QProgressBar* b : {fileBar_, batchBar_}) {
        // A run leaves its own maximum in the bar, so the range is reset along with the value.
        b->setRange(0, 100);
        b->setValue(0);
      }
      burn_->clear();
    }
    sync();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    // Rows stand in the order of model.jobs, so the row number is the job number; it is -1 when
    // nothing is selected.
    model.removeOutputFile(jobs_->currentRow());
    sync();
  });
  connect(deleteAfter_, &QCheckBox::toggled, this, [this](bool on) { model.deleteAfter = on; });
  connect(burn_->autoBurn, &QCheckBox::toggled, this, [this](bool on) {
    model.autoBurn = on;
    // Needed because the state of Burn Now is worked out again in sync.
    sync();
  });
  connect(burn_->burnNow, &QPushButton::clicked, this, [this] {
    // The model keeps the burn it starts, and the group just watches it. If nothing was started,
    // there is nothing to follow.
    if (model.startBurn()) burn_->follow(model.burning.get());
  });
  connect(goButton, &QPushButton::clicked, this, [this] { go(); });
  // This just raises a flag for the run to notice. The click arrives during a run because ctx.pump
  // processes events.
  connect(abort, &QPushButton::clicked, this, [this] { model.abort = true; });
  // Goes to the override below, which refuses to close during a run.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  sync();
  resize(480, 460);
}

void RunBatchDialog::sync() {
  batch_->setText(S(model.batchFile));
  jobs_->clear();
  for (size_t i = 0; i < model.jobs.size(); ++i) {
    QString text = S(model.jobs[i]);
    // notes and checked may be shorter than jobs, hence the bounds tests. A job "a.avi" with the
    // note "done" reads "a.avi  -  done".
    if (i < model.notes.size() && !model.notes[i].empty()) text += "  -  " + S(model.notes[i]);
    auto* item = new QListWidgetItem(text, jobs_);
    item->setCheckState(i < model.checked.size() && model.checked[i] ? Qt::Checked : Qt::Unchecked);
  }
  burn_->burnNow->setEnabled(model.burnNowEnabled());
  status_->setText(S(model.status));
}

// Runs the whole batch before returning. texts and ctx live on this stack frame, which is enough
// because model.go uses them during the call, and the callbacks update this dialog as jobs
// proceed.
void RunBatchDialog::go() {
  BatchTextState texts;
  RunContext ctx{mw_.dispatcher(), mw_.workspace(), mw_, mw_.AppSettings(), mw_.Ui(), texts, ProgramMovieSetAppender(), {}, {}, {}, {}, {}};
  ctx.pump = [] { QApplication::processEvents(); };
  ctx.overallProgress = [this](int j, int n) {
    batchBar_->setMaximum(std::max(1, n));
    batchBar_->setValue(j);
  };
  ctx.fileProgress = [this](int p, int m) {
    fileBar_->setMaximum(std::max(1, m));
    fileBar_->setValue(p);
  };
  // The row number is not used: the whole list is rebuilt, so notes and marks come from the model
  // together.
  ctx.rowChanged = [this](int) { sync(); };
  ctx.outputShown = [this](const std::string& name) { output_->setText("Output File : " + S(name)); };
  status_->setText("Processing Batch File .. Please Wait");
  // ctx.pump lets clicks through, so GO can be pressed again inside a run; the inner call must end
  // here or two runs would nest.
  if (running_) return;
  running_ = true;
  model.go(ctx);
  running_ = false;
  // A burn begun by the run itself goes on after it, and the group's timer takes over from here.
  if (model.burning) burn_->follow(model.burning.get());
  sync();
}

// Escape, the Close button and the window's own close button lead here. Closing during a run would
// delete the dialog while go() still uses it, so the request is dropped.
void RunBatchDialog::reject() {
  if (!running_) QDialog::reject();
}

// ---- Duplicate and Process ------------------------------------------------------

DuplicateDialog::DuplicateDialog(MainWindow& mw, const VideoWindowCore& current, QWidget* parent,
                                 burn::DiscBurner* burner)
    : QDialog(parent), model(mw.AppSettings(), mw.Ui()), mw_(mw) {
  model.burner = burner;
  setWindowTitle("Duplicate and Process");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Comes before the widgets are built: they read the model's adjustments, output folder and
  // captions as they stand at that moment.
  model.setSource(current);
  // Two columns over the buttons: what to convert and how on the left, the
  // progress, the preview and the burn on the right. One column stood 828
  // px tall at least, taller than a 1280 x 800 screen, and put "Conversion
  // Start" and "Close" below its edge.
  auto* whole = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  whole->addLayout(columns, 1);
  auto* l = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(l, 3);
  columns->addLayout(right, 2);
  files_ = new QTableWidget(0, 2, this);
  files_->setHorizontalHeaderLabels({"Source", "Destination"});
  files_->horizontalHeader()->setStretchLastSection(true);
  l->addWidget(files_);
  auto* add = new QPushButton("Add Files", this);
  l->addWidget(add);
  actions_ = new QTreeWidget(this);
  actions_->setHeaderHidden(true);
  auto* root = new QTreeWidgetItem(actions_, {"Original Image"});
  // A step without a caption is shown by its code, so OpCode 12 reads "Step 12". Each item belongs
  // to root, which deletes it.
  for (const TAdjustmentRec& r : model.adjustments)
    new QTreeWidgetItem(root, {r.Caption.empty() ? "Step " + QString::number(r.OpCode) : S(r.Caption)});
  actions_->expandAll();
  l->addWidget(actions_);
  auto* form = new QFormLayout;
  folder_ = new QLineEdit(S(model.outputFolder), this);
  form->addRow("Output Folder", folder_);
  format_ = new QPushButton(this);
  form->addRow("Output Format", format_);
  l->addLayout(form);
  push_ = new QCheckBox("Push VSF Settings", this);
  l->addWidget(push_);
  auto* rangeBox = new QGroupBox("Frame Range", this);
  auto* rl = new QVBoxLayout(rangeBox);
  all_ = new QRadioButton("All Frame", rangeBox);
  same_ = new QRadioButton(S(model.sameAsCaption()), rangeBox);
  specify_ = new QRadioButton("Specify", rangeBox);
  auto* startB = new QPushButton("Start", rangeBox);
  auto* endB = new QPushButton("End", rangeBox);
  range_ = new QLabel(rangeBox);
  rl->addWidget(all_);
  rl->addWidget(same_);
  auto* sr = new QHBoxLayout;
  sr->addWidget(specify_);
  sr->addWidget(startB);
  sr->addWidget(endB);
  sr->addWidget(range_);
  rl->addLayout(sr);
  l->addWidget(rangeBox);
  progressText_ = new QLabel("Conversion Progress : ALL", this);
  allBar_ = new QProgressBar(this);
  fileBar_ = new QProgressBar(this);
  right->addWidget(progressText_);
  right->addWidget(allBar_);
  right->addWidget(fileBar_);
  preview_ = new QLabel(this);
  // The fixed size is also the box that fileProgress scales the frames into.
  preview_->setFixedSize(160, 120);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setStyleSheet("background: black;");
  right->addWidget(preview_, 0, Qt::AlignHCenter);
  burn_ = new BurnGroup(burner, model.burnSettings, model.burnProgress, model.burnStatus, this);
  right->addWidget(burn_);
  right->addStretch(1);
  connect(burn_->autoBurn, &QCheckBox::toggled, this, [this](bool on) {
    model.autoBurn = on;
    // Burning by hand needs a burner, automatic burning switched off and at least one written
    // file. start() applies the same test after a run.
    burn_->burnNow->setEnabled(model.burner && !on && !model.written.empty());
  });
  connect(burn_->burnNow, &QPushButton::clicked, this, [this] {
    if (model.startBurn()) burn_->follow(model.burning.get());
  });
  auto* buttons = new QHBoxLayout;
  auto* startRun = new QPushButton("Conversion Start", this);
  auto* cancelNow = new QPushButton("Cancel NOW", this);
  auto* cancel = new QPushButton("Cancel", this);
  close_ = new QPushButton("&Close", this);
  for (QPushButton* b : {startRun, cancelNow, cancel, close_}) buttons->addWidget(b);
  whole->addLayout(buttons);

  connect(add, &QPushButton::clicked, this, [this] {
    model.addFiles();
    sync();
  });
  connect(folder_, &QLineEdit::textChanged, this, [this](const QString& t) { model.outputFolder = t.toStdString(); });
  connect(format_, &QPushButton::clicked, this, [this] {
    SaveFormatDialog d(mw_.AppSettings(), mw_.Ui(), model.formatCode, this);
    // The format changes on OK alone; Cancel keeps the earlier code.
    if (d.exec() == QDialog::Accepted) model.formatCode = d.model.code();
    sync();
  });
  connect(push_, &QCheckBox::toggled, this, [this](bool on) { model.pushVsfSettings = on; });
  // clicked is used for the range buttons because sync calls setChecked, which emits toggled but
  // not clicked. The handlers thus do not set each other off.
  connect(all_, &QRadioButton::clicked, this, [this] {
    model.range = DuplicateModel::Range::All;
    sync();
  });
  connect(same_, &QRadioButton::clicked, this, [this] {
    model.chooseSameAs();
    sync();
  });
  connect(specify_, &QRadioButton::clicked, this, [this] {
    model.range = DuplicateModel::Range::Specify;
    sync();
  });
  connect(startB, &QPushButton::clicked, this, [this] {
    model.enterStart();
    sync();
  });
  connect(endB, &QPushButton::clicked, this, [this] {
    model.enterEnd();
    sync();
  });
  connect(startRun, &QPushButton::clicked, this, [this] { start(); });
  // Works during a run because ctx.pump processes events. The model is given the workspace whose
  // windows the run uses.
  connect(cancelNow, &QPushButton::clicked, this, [this] { model.cancel(mw_.workspace()); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  sync();
  resize(820, 560);
}

// Rebuilds the table from the model. setItem hands the item to the table, which deletes the one it
// replaces.
void DuplicateDialog::sync() {
  files_->setRowCount(static_cast<int>(model.rows.size()));
  for (int i = 0; i < files_->rowCount(); ++i) {
    const auto& r = model.rows[static_cast<size_t>(i)];
    // The folder is left out to keep the column short: "/data/run1.avi" with the note "done" reads
    // "run1.avi  -  done".
    auto* src = new QTableWidgetItem(S(fs::path(r.source).filename().string() + (r.note.empty() ? "" : "  -  " + r.note)));
    // The source cell cannot be edited. The destination cell keeps its default flags, and start()
    // reads its text back.
    src->setFlags(src->flags() & ~Qt::ItemIsEditable);
    files_->setItem(i, 0, src);
    auto* dst = new QTableWidgetItem(S(r.destination));
    dst->setBackground(QColor(255, 200, 200));
    files_->setItem(i, 1, dst);
  }
  format_->setText(S(model.formatCaption()));
  push_->setVisible(model.pushVisible);
  all_->setChecked(model.range == DuplicateModel::Range::All);
  same_->setChecked(model.range == DuplicateModel::Range::SameAs);
  specify_->setChecked(model.range == DuplicateModel::Range::Specify);
  range_->setText(S(model.rangeText()));
  progressText_->setText(S(model.progressText.empty() ? "Conversion Progress : ALL" : model.progressText));
}

void DuplicateDialog::start() {
  // Edited destinations go back into the model first.
  for (int i = 0; i < files_->rowCount() && i < static_cast<int>(model.rows.size()); ++i)
    if (auto* it = files_->item(i, 1)) model.rows[static_cast<size_t>(i)].destination = it->text().toStdString();
  // texts and ctx live on this stack frame for the length of model.run, which does not return
  // until the run is over.
  BatchTextState texts;
  RunContext ctx{mw_.dispatcher(), mw_.workspace(), mw_, mw_.AppSettings(), mw_.Ui(), texts, ProgramMovieSetAppender(), {}, {}, {}, {}, {}};
  ctx.pump = [this] {
    // The text is set before events are processed, so it is painted in the same pass.
    progressText_->setText(S(model.progressText));
    QApplication::processEvents();
  };
  ctx.overallProgress = [this](int i, int n) {
    allBar_->setMaximum(std::max(1, n));
    allBar_->setValue(i);
  };
  ctx.fileProgress = [this](int p, int m) {
    fileBar_->setMaximum(std::max(1, m));
    fileBar_->setValue(p);
    // The window being exported is nearly transparent; its frames show here.
    VideoWindowCore* w = mw_.workspace().newestVideo();
    // 5 / 255 is about 0.02, below the limit of 0.03, so each window is dimmed once and later
    // calls leave it alone. A null core, or one that is no VideoWindow, gives a null vw and is
    // skipped.
    if (auto* vw = dynamic_cast<VideoWindow*>(w); vw && vw->windowOpacity() > 0.03) vw->setWindowOpacity(5 / 255.0);
    // Just 8-bit pictures with three channels fit the BGR888 format used below; for others the
    // last preview stays.
    if (w && !w->picture.empty() && w->picture.type() == CV_8UC3) {
      // The image borrows the picture's pixels, and its row step covers rows with padding. The
      // pixmap made from it holds its own copy, so the picture may change afterwards.
      QImage img(w->picture.data, w->picture.cols, w->picture.rows, static_cast<int>(w->picture.step[0]),
                 QImage::Format_BGR888);
      // The shape is kept: 640 x 480 fills the 160 x 120 label, while 1920 x 1080 becomes 160 x 90
      // and is centred.
      preview_->setPixmap(QPixmap::fromImage(img.scaled(preview_->size(), Qt::KeepAspectRatio)));
    }
  };
  // A click that arrives through ctx.pump can call start again; the inner call ends here.
  if (running_) return;
  running_ = true;
  // Closing and editing destinations are blocked for the run, as the rows were copied to the model
  // above and later edits would not count.
  close_->setEnabled(false);
  files_->setEnabled(false);
  model.run(ctx);
  files_->setEnabled(true);
  close_->setEnabled(true);
  running_ = false;
  if (model.burning) burn_->follow(model.burning.get());
  // The run may have written the first files, so the Burn Now test is made again here.
  burn_->burnNow->setEnabled(model.burner && !model.autoBurn && !model.written.empty());
  sync();
}

// Holds the dialog open during a run. It stands on the stack of DuplicateAndProcess, so letting
// exec() end early would pull it away from under start().
void DuplicateDialog::reject() {
  if (!running_) QDialog::reject();
}

// ---- commands -------------------------------------------------------------------

void VideoWindowSaveAs(VideoWindow& w, shell::UiServices& ui, shell::Settings& s) {
  // Without a batch bar the host makes its own saving window. Both go away on return, and the
  // host's destructor puts the cursor back if needed.
  QtExportHost host(w, ui, s, &w);
  SaveAs(w, host, s, ProgramMovieSetAppender());
  w.updateStatus();
}

void VideoWindowSaveToBatch(VideoWindow& w, shell::UiServices& ui, shell::Settings& s) {
  BatchOutDialog d(s, ui, w.state, &w);
  d.model.format = 1;
  if (d.exec() != QDialog::Accepted) return;
  // The settings are written to disk only when the job was really added to the batch file.
  if (SaveToBatch(w, d.model, s, ui)) shell::SaveSettings(s);
}

void ProcessBatchFileCommand(MainWindow& mw) {
  // A batch run works with the main window's own workspace, so open videos are refused before the
  // dialog is made.
  if (!mw.workspace().videos.empty()) {
    mw.Ui().Information("Please close all Video Windows before processing a batch file");
    return;
  }
  // Not modal: the main window stays usable while the list is prepared.
  auto* d = new RunBatchDialog(mw, &mw, ProgramDiscBurner());
  // Made with new and shown without waiting, so the dialog must delete itself when it closes.
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->show();
}

void DuplicateAndProcess(MainWindow& mw) {
  Workspace& ws = mw.workspace();
  // With no current video, or an index outside the list, nothing happens, and the lookup below
  // stays within bounds.
  if (ws.currentVideo < 0 || ws.currentVideo >= static_cast<int>(ws.videos.size())) return;
  DuplicateDialog d(mw, *ws.videos[static_cast<size_t>(ws.currentVideo)], &mw, ProgramDiscBurner());
  // exec() blocks until the dialog closes, so a local object is enough here.
  d.exec();
}

// Cancel gives nullopt, so the caller can keep its earlier choice. The quality returned runs from
// 0 to 10000 in steps of 100.
std::optional<std::pair<uint32_t, int>> QtUiServices::ChooseCompressor(uint32_t handler, int quality) {
  CompressorDialog d(handler, quality, owner());
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(d.handler(), d.quality());
}

}  // namespace zen::app
