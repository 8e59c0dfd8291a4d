/*
 * Lets the user pick an image source, scans a picture from it and opens the result, and also runs
 * the HSV control window. The chosen source's name is kept in the settings registry and read back
 * for each scan, where acquire::ChooseSource settles on a device from that name and the sources
 * present. The scan runs on a worker thread while a local event loop keeps the window live; its
 * picture reaches the program as a temporary BMP opened like any other medium.
 */
#include "zen/app/ui/acquire_commands.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "zen/app/ui/hsv_control.h"
#include "zen/app/ui/main_window.h"
#include "zen/imagefile/imagefile.h"
#include "zen/shell/nt_registry.h"
#include "zen/shell/settings.h"

namespace zen::app {

std::string LoadAcquireSource() {
  shell::NTRegistry reg;
  if (reg.OpenKey(shell::kSettingsKey, false) != 0 || !reg.valueExists("AcquireSource")) return {};
  // ReadString may throw even though the value exists, so the presence test above does not replace
  // this handler.
  try {
    return reg.ReadString("AcquireSource");
  } catch (const std::exception&) {
    return {};  // another type under that name: as if none were stored
  }
}

void SaveAcquireSource(const std::string& name) {
  shell::NTRegistry reg;
  if (reg.OpenKey(shell::kSettingsKey, true) == 0) reg.WriteString("AcquireSource", name);
}

SelectSourceDialog::SelectSourceDialog(const std::vector<acquire::Source>& sources, const std::string& current,
                                       QWidget* parent)
    : QDialog(parent), sources_(sources) {
  setWindowTitle("Select Source");
  setObjectName("SelectSource");
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel("Sources:"));
  list_ = new QListWidget;
  // The preselected row follows the same rule as a scan, so the dialog opens on the device that
  // acquireImage() would use.
  const std::string pick = acquire::ChooseSource(sources, current);
  for (const acquire::Source& s : sources) {
    QString text = QString::fromStdString(s.vendor + " " + s.model).trimmed();
    if (text.isEmpty()) text = QString::fromStdString(s.name);
    // Passing list_ appends the item, so row n stays sources_[n], which chosen() relies on;
    // sorting or skipping rows would break that. An empty vendor with model "M1" and name "dev0"
    // reads "M1  (dev0)".
    auto* item = new QListWidgetItem(text + "  (" + QString::fromStdString(s.name) + ")", list_);
    if (s.name == pick) list_->setCurrentItem(item);
  }
  lay->addWidget(list_, 1);
  auto* bb = new QDialogButtonBox;
  bb->addButton("Select", QDialogButtonBox::AcceptRole);
  bb->addButton(QDialogButtonBox::Cancel);
  lay->addWidget(bb);
  connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(380, 240);
}

std::string SelectSourceDialog::chosen() const {
  // currentRow() is -1 when nothing is selected; the result is then empty and
  // selectAcquireSource() stores nothing.
  const int row = list_->currentRow();
  return row >= 0 && row < static_cast<int>(sources_.size()) ? sources_[static_cast<size_t>(row)].name : std::string();
}

// --- The main window's commands -------------------------------------------

namespace {
// Ends a local event loop when the watched window hides (it was closed).
class QuitOnHide : public QObject {
 public:
  explicit QuitOnHide(QEventLoop& loop) : loop_(loop) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Hide) loop_.quit();
    return QObject::eventFilter(o, e);
  }

 private:
  QEventLoop& loop_;
};
}  // namespace

void MainWindow::showHsvControl() {
  // Modal: one window at a time holds the recorder's port, and it is freed
  // (letting the port go) before the next can be opened.
  HsvControlWindow w(ui_, this);
  w.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QuitOnHide quit(loop);
  w.installEventFilter(&quit);
  w.show();
  // A quit() sent before exec() is lost, so a window already hidden by now must not start the
  // loop, which would then wait for a Hide that has passed.
  if (w.isVisible()) loop.exec();
}

void MainWindow::selectAcquireSource() {
  std::string error;
  const auto sources = acquire::ListSources(&error);
  if (sources.empty()) {
    ui_.Message("No image source found");
    return;
  }
  SelectSourceDialog d(sources, LoadAcquireSource(), this);
  if (d.exec() == QDialog::Accepted && !d.chosen().empty()) SaveAcquireSource(d.chosen());
}

void MainWindow::acquireImage() {
  const auto sources = acquire::ListSources();
  const std::string device = acquire::ChooseSource(sources, LoadAcquireSource());
  if (device.empty()) {
    ui_.Message("No image source found");
    return;
  }
  // The scan runs on its own thread; the window stays live and Cancel stops
  // the scanner.
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  acquire::AcquireResult result;
  // A range of 0 to 0 shows a busy bar without a percentage.
  QProgressDialog progress("Acquiring image...", "Cancel", 0, 0, this);
  progress.setWindowTitle("Acquire Image");
  progress.setMinimumDuration(500);
  QEventLoop loop;
  // Cancel just raises the flag; the loop goes on until AcquireImage returns, and
  // result.cancelled, not this flag, decides what follows.
  connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
  std::thread worker([&] {
    result = acquire::AcquireImage(device, cancel);
    done = true;
    // Queued, so that the quit runs on the loop's own thread. If the worker ends between the test
    // of done and exec(), the call waits in the queue and still ends the loop.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  if (!done) loop.exec();
  // result is read without a lock, which is valid only after this join; it also keeps the locals
  // captured by reference alive until the worker has finished with them.
  worker.join();
  progress.reset();
  if (result.cancelled) return;
  if (!result.error.empty()) {
    ui_.Error(result.error);
    return;
  }
  const std::filesystem::path file = shell::NextTempFile(settings_, ".bmp");
  std::string error;
  if (file.empty() || !imagefile::saveBmp24(file.string(), result.image, &error)) {
    ui_.Error("Cannot write " + file.string() + (error.empty() ? "" : ": " + error));
    return;
  }
  if (!std::filesystem::exists(file)) return;
  dispatcher_->OpenMedia(file.string());
}

}  // namespace zen::app
