/*
 * Runs a window that controls a recorder over a serial port, previews a video source and captures
 * it to an AVI file. Button clicks go to the recorder control rc_, whose callbacks update the
 * memo, the buttons and the capture state; port replies are queued from the receive thread to the
 * window's thread before rc_ sees them. A timer polls cap_ for preview pictures, and the same cap_
 * feeds both kinds of capture. The port must exist before rc_ and outlive it, because rc_ is built
 * on a reference to it.
 */
#include "zen/app/ui/hsv_control.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "zen/avi/avi.h"

namespace zen::app {

using video::RecorderCommand;

// Passing context_ ties the call to that object: fn runs in its thread and is dropped if the
// object is destroyed first.
void QtScheduler::After(int ms, std::function<void()> fn) { QTimer::singleShot(ms, context_, std::move(fn)); }

CapturePreview::CapturePreview(QWidget* parent) : QWidget(parent) {
  setMinimumSize(320, 240);
  setAutoFillBackground(false);
}

void CapturePreview::setFrame(const cv::Mat& bgr) {
  // Assigning a cv::Mat shares the pixels and does not copy them, so whoever supplied the picture
  // must not write into that buffer while it is shown.
  frame_ = bgr;
  text_.clear();
  update();
}

void CapturePreview::setScaling(bool on) {
  scaling_ = on;
  update();
}

void CapturePreview::setText(const QString& text) {
  text_ = text;
  // The paint code prefers a picture to text, so the old one has to go for the text to appear.
  frame_.release();
  update();
}

void CapturePreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (!frame_.empty()) {
    // The image only borrows the Mat's memory, which is enough for one paint. The row step is
    // passed because rows may be padded, and the pixels must be 8-bit BGR.
    const QImage img(frame_.data, frame_.cols, frame_.rows, static_cast<qsizetype>(frame_.step[0]),
                     QImage::Format_BGR888);
    if (scaling_)
      p.drawImage(rect(), img);
    else
      p.drawImage(QPoint(0, 0), img);
    return;
  }
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

PortMonitorWindow::PortMonitorWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Port Monitor - RS232.DLL");
  setObjectName("FormPortMonitor");
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Bytes Read"));
  bytes_ = new QLabel("0");
  bytes_->setObjectName("BytesRead");
  row->addWidget(bytes_, 1);
  lay->addLayout(row);
  lay->addWidget(new QLabel("Data"));
  data_ = new QPlainTextEdit;
  data_->setReadOnly(true);
  data_->setObjectName("Data");
  lay->addWidget(data_, 1);
  lay->addWidget(new QLabel("History"));
  history_ = new QListWidget;
  history_->setObjectName("History");
  lay->addWidget(history_, 1);
  resize(360, 360);
}

void PortMonitorWindow::bytesRead(int n) { bytes_->setText(QString::number(n)); }

void PortMonitorWindow::data(const std::string& text) {
  // Latin-1 maps each byte to one character, and the explicit size keeps zero bytes, so binary
  // replies survive the conversion.
  const QString t = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  data_->setPlainText(t);
  // The history keeps the newest kHistory entries. The oldest is removed from the top, and deleted
  // because takeItem hands ownership to the caller.
  history_->addItem(t);
  while (history_->count() > kHistory) delete history_->takeItem(0);
}

HsvControlWindow::HsvControlWindow(shell::UiServices& ui, QWidget* owner, int captureDriver)
    : QWidget(owner, Qt::Window), ui_(ui), driver_(captureDriver), handler_(avi::FourCC("DIB ")) {
  setWindowTitle("HSV Control");
  setObjectName("HSVForm");

  // Replies arrive on the port's receive thread; the window takes them on
  // its own thread. Posted calls die with the window.
  QPointer<HsvControlWindow> self(this);
  port_ = std::make_unique<video::TRS232>([self](int n, const char* text) {
    // The text is copied here because the queued call runs later, when the port's buffer may hold
    // something else.
    std::string bytes(text, static_cast<size_t>(n));
    QMetaObject::invokeMethod(
        self.data(),
        [self, bytes] {
          if (self) self->rc_->Receive(bytes.data(), static_cast<int>(bytes.size()));
        },
        Qt::QueuedConnection);
  });
  // The monitor's reports make the same hop between threads. Until the monitor window has been
  // opened they are dropped, so its history starts at the first opening.
  video::MonitorSink sink;
  sink.bytesRead = [self](int n) {
    QMetaObject::invokeMethod(
        self.data(), [self, n] { if (self && self->monitor_) self->monitor_->bytesRead(n); }, Qt::QueuedConnection);
  };
  sink.data = [self](const std::string& t) {
    QMetaObject::invokeMethod(
        self.data(), [self, t] { if (self && self->monitor_) self->monitor_->data(t); }, Qt::QueuedConnection);
  };
  port_->SetMonitor(sink);
  // Queued replies use rc_ without a null check. They can't run before control returns to the
  // event loop, and by then this constructor has set it.
  rc_ = std::make_unique<video::RecorderControl>(*port_, timers_);
  rc_->memoChanged = [this] { refreshMemo(); };
  rc_->message = [this](const std::string& m) { ui_.Message(m); };
  rc_->pressedChanged = [this](RecorderCommand c) { showPressed(c); };
  // Puts the buttons back after a frame-by-frame capture. A continuous capture does not come
  // through here; stopCapture resets the buttons for it.
  rc_->captureFinished = [this] {
    start_->setEnabled(true);
    stop_->setEnabled(false);
  };

  auto* top = new QHBoxLayout(this);
  // Left: the recorder's video output.
  auto* left = new QVBoxLayout;
  preview_ = new CapturePreview;
  preview_->setObjectName("VideoImage");
  left->addWidget(preview_, 1);
  auto* drv = new QHBoxLayout;
  for (const char* name : {"Source", "Format", "Display", "Copy to Clip", "Select Compression"}) {
    auto* b = new QPushButton(name);
    drv->addWidget(b);
    // The caption is also the key for the dispatch below, so renaming a button means changing its
    // comparison too. A caption that matches none of them ends in selectCompression.
    const std::string n = name;
    connect(b, &QPushButton::clicked, this, [this, n] {
      if (n == "Source") sourceDialog();
      else if (n == "Format") formatDialog();
      else if (n == "Display") displayDialog();
      else if (n == "Copy to Clip") copyToClip();
      else selectCompression();
    });
  }
  left->addLayout(drv);
  top->addLayout(left, 3);

  // Right: transport, speed, port, memo and capture.
  auto* right = new QVBoxLayout;
  auto* transport = new QGridLayout;
  // One row per transport button: command, caption, tooltip and grid cell. A command needs an
  // entry here before showPressed or command may be called with it, because both look it up with
  // at(), which throws when it is missing.
  struct B {
    RecorderCommand c;
    const char* text;
    const char* tip;
    int row, col;
  } defs[] = {
      {RecorderCommand::Rewind, "<<", "Rewind", 0, 0},      {RecorderCommand::Play, ">", "Play", 0, 1},
      {RecorderCommand::FastForward, ">>", "Fast forward", 0, 2}, {RecorderCommand::Stop, "[]", "Stop", 0, 3},
      {RecorderCommand::Pause, "||", "Pause", 1, 0},        {RecorderCommand::Record, "O", "Record (Shift)", 1, 1},
      {RecorderCommand::ReverseStep, "|<", "Reverse step", 1, 2},
      {RecorderCommand::ForwardStep, ">|", "Forward step", 1, 3},
  };
  for (const B& d : defs) {
    auto* b = new QToolButton;
    b->setText(d.text);
    b->setToolTip(d.tip);
    b->setMinimumSize(40, 32);
    // The two step commands are momentary, so their buttons never stay down. showPressed and
    // command test isCheckable to leave them alone.
    b->setCheckable(d.c != RecorderCommand::ReverseStep && d.c != RecorderCommand::ForwardStep);
    buttons_[d.c] = b;
    transport->addWidget(b, d.row, d.col);
    // The command is copied for the lambda, since defs is a local array that is gone once the
    // constructor returns.
    const RecorderCommand c = d.c;
    connect(b, &QToolButton::clicked, this, [this, c] {
      command(c, QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
  }
  right->addLayout(transport);
  auto* speedBox = new QGroupBox("Still Playback");
  auto* sl = new QHBoxLayout(speedBox);
  speed_ = new QSlider(Qt::Horizontal);
  speed_->setRange(-10, 10);
  speed_->setObjectName("SpeedBar");
  speedText_ = new QLabel("0");
  sl->addWidget(speed_, 1);
  sl->addWidget(speedText_);
  // The slider reports values while it is being dragged, so one drag can send several speeds, not
  // just the final one.
  connect(speed_, &QSlider::valueChanged, this, [this](int v) {
    speedText_->setText(QString::number(v));
    rc_->Speed(v);
  });
  right->addWidget(speedBox);
  ports_ = new QComboBox;
  ports_->setObjectName("PortList");
  right->addWidget(ports_);
  memo_ = new QPlainTextEdit;
  memo_->setReadOnly(true);
  memo_->setObjectName("Memo");
  right->addWidget(memo_, 1);
  auto* capBox = new QGroupBox("Capture");
  auto* cl = new QVBoxLayout(capBox);
  fbf_ = new QRadioButton("Frame By Frame (recomended for HSV)");
  continuous_ = new QRadioButton("Continuous");
  fbf_->setChecked(true);
  cl->addWidget(fbf_);
  cl->addWidget(continuous_);
  auto* cb = new QHBoxLayout;
  start_ = new QPushButton("Start");
  stop_ = new QPushButton("Stop Capture");
  stop_->setEnabled(false);
  cb->addWidget(start_);
  cb->addWidget(stop_);
  cl->addLayout(cb);
  connect(start_, &QPushButton::clicked, this, [this] { startCapture(); });
  connect(stop_, &QPushButton::clicked, this, [this] { stopCapture(); });
  right->addWidget(capBox);
  auto* bottom = new QHBoxLayout;
  auto* mon = new QPushButton("Port Monitor");
  auto* close = new QPushButton("Close");
  bottom->addWidget(mon);
  bottom->addStretch(1);
  bottom->addWidget(close);
  connect(mon, &QPushButton::clicked, this, [this] { showMonitor(); });
  // The local button named close hides the member function, hence the explicit this.
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
  right->addLayout(bottom);
  top->addLayout(right, 2);
  resize(820, 480);

  // The port list, then the first port.
  rc_->Start();
  for (const std::string& e : rc_->portEntries()) ports_->addItem(QString::fromStdString(e));
  if (ports_->count() > 0) ports_->setCurrentIndex(0);
  // activated fires only when the user picks an entry, so filling the list and selecting the first
  // one above don't call ChoosePort.
  connect(ports_, &QComboBox::activated, this, [this](int i) { rc_->ChoosePort(i); });

  connect(&preview_timer_, &QTimer::timeout, this, [this] { tick(); });
  // Comes last because it needs preview_ for the failure text and starts the timer connected just
  // above.
  connectDriver(driver_);
}

// The order matters. The timer stops first so no tick reaches a closed source, and the capture
// ends while cap_, which its grab function reads, is still open. rc_ goes before the port it
// refers to. The child widgets still exist at this point, so captureFinished may touch the
// buttons.
HsvControlWindow::~HsvControlWindow() {
  preview_timer_.stop();
  rc_->StopCapture();
  rc_.reset();
  port_.reset();  // stops the receive thread before the window goes
  cap_.close();
  if (monitor_) delete monitor_.data();
}

// Opens driver n with the current format; also used to reopen the same driver after a format
// change. On failure the timer stays stopped, so no tick replaces the message, and driver_ still
// holds n, so a later format change tries that driver again.
void HsvControlWindow::connectDriver(int n) {
  driver_ = n;
  preview_timer_.stop();
  if (!cap_.openDriver(n, format_)) {
    preview_->setText("Can't Connect to a Video Source");
    ui_.Message("Can't Connect to a Video Source");
    return;
  }
  // Every 40 ms, about 25 polls a second.
  preview_timer_.start(40);
}

void HsvControlWindow::tick() {
  cv::Mat f = cap_.latest();
  // With no picture available yet, the preview keeps what it shows.
  if (!f.empty()) preview_->setFrame(f);
}

void HsvControlWindow::refreshMemo() {
  // memoShown_ counts the lines already passed on, so one call can catch up on several. With 5
  // lines in the memo and 3 shown, only indexes 3 and 4 are added.
  const auto& lines = rc_->memo();
  // Lines are only ever appended; a reply may hold line breaks of its own.
  for (; memoShown_ < lines.size(); ++memoShown_)
    memo_->appendPlainText(
        QString::fromLatin1(lines[memoShown_].data(), static_cast<qsizetype>(lines[memoShown_].size())));
}

// Called when the recorder control reports a new pressed command. Checks that button and releases
// the other checkable ones, so they act as one group.
void HsvControlWindow::showPressed(RecorderCommand c) {
  for (auto& [cmd, b] : buttons_)
    if (b->isCheckable()) b->setChecked(cmd == c);
  // The pressed button moves 2 pixels right and down for 100 ms (once the
  // layout has placed it).
  QToolButton* b = buttons_.at(c);
  if (!b->isVisible()) return;
  const QPoint at = b->pos();
  b->move(at + QPoint(2, 2));
  QPointer<QToolButton> guard(b);
  QTimer::singleShot(100, this, [guard, at] {
    if (guard) guard->move(at);
  });
}

// A click has already toggled a checkable button before this runs. If the command is refused, the
// button is set back to match what rc_ holds as pressed.
void HsvControlWindow::command(RecorderCommand c, bool shift) {
  if (!rc_->Command(c, shift) && buttons_.at(c)->isCheckable())
    buttons_.at(c)->setChecked(rc_->pressed() == c);
}

// Starts either kind of capture. Every early return leaves the buttons as they were, so Stop is
// enabled only once a capture is really running.
void HsvControlWindow::startCapture() {
  if (rc_->capturing() || continuousRunning_) return;
  if (!cap_.isOpen()) {
    ui_.Message("Can't Connect to a Video Source");
    return;
  }
  shell::FileDialog d;
  d.title = "Export Desktop";
  d.filter = "Windows AVI|*.AVI";
  auto path = ui_.SaveFile(d);
  if (!path) return;
  std::string file = *path;
  // A name without an extension gets one, so "tape" becomes "tape.avi", while "tape.mpg" is left
  // alone.
  if (std::filesystem::path(file).extension().empty()) file += ".avi";
  if (continuous_->isChecked()) {
    // A nonzero result is an error code, and continuousRunning_ is set only after success.
    if (uint32_t rc = cap_.startSequence(file, 40000)) {
      ui_.Error(avi::aviErrorText("Create", rc));
      return;
    }
    continuousRunning_ = true;
  } else {
    auto choice = ui_.ChooseCompressor(handler_, quality_);
    if (!choice) return;
    // The choice is stored before the capture starts, so the next dialog offers it again even if
    // this start fails.
    handler_ = choice->first;
    quality_ = choice->second;
    auto grab = [this](cv::Mat& f) {
      // The newest frame; a short wait when none came since the last grab.
      if (!cap_.next(f, 100)) f = cap_.latest();
      // False tells the recorder control that no picture could be had, neither a new one nor an
      // earlier one.
      return !f.empty();
    };
    std::string err;
    if (rc_->StartFrameByFrame(file, grab, handler_, quality_, &err) != 0) {
      ui_.Error(err);
      return;
    }
  }
  start_->setEnabled(false);
  stop_->setEnabled(true);
}

// The continuous capture is stopped on cap_ directly and resets the buttons here. A frame-by-frame
// capture belongs to rc_, and its buttons follow through captureFinished.
void HsvControlWindow::stopCapture() {
  if (continuousRunning_) {
    cap_.stopSequence();
    continuousRunning_ = false;
    start_->setEnabled(true);
    stop_->setEnabled(false);
    return;
  }
  rc_->StopCapture();
}

void HsvControlWindow::copyToClip() {
  cv::Mat f = cap_.latest();
  if (f.empty()) return;
  const QImage img(f.data, f.cols, f.rows, static_cast<qsizetype>(f.step[0]), QImage::Format_BGR888);
  // img only borrows the memory of f, which this function gives up on return. The deep copy lets
  // the clipboard keep the picture longer.
  QApplication::clipboard()->setImage(img.copy());
}

void HsvControlWindow::selectCompression() {
  // A cancelled dialog returns nothing and leaves the compressor and quality as they were.
  if (auto c = ui_.ChooseCompressor(handler_, quality_)) {
    handler_ = c->first;
    quality_ = c->second;
  }
}

void HsvControlWindow::sourceDialog() {
  QDialog d(this);
  d.setWindowTitle("Video Source");
  auto* lay = new QVBoxLayout(&d);
  auto* list = new QComboBox;
  const auto devices = capture::ListDevices();
  for (const auto& dev : devices) {
    // The driver number travels as item data, so an entry's position in the list need not equal
    // its driver number.
    list->addItem(QString::fromStdString(dev.name), dev.driver);
    if (dev.driver == driver_) list->setCurrentIndex(list->count() - 1);
  }
  lay->addWidget(list);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  lay->addWidget(bb);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  // With no devices, currentData() would convert to 0 and OK would connect driver 0, so an empty
  // list is ignored.
  if (d.exec() == QDialog::Accepted && list->count() > 0) connectDriver(list->currentData().toInt());
}

void HsvControlWindow::formatDialog() {
  QDialog d(this);
  d.setWindowTitle("Video Format");
  auto* form = new QFormLayout(&d);
  auto* w = new QSpinBox;
  auto* h = new QSpinBox;
  auto* fps = new QSpinBox;
  w->setRange(0, 8192);
  h->setRange(0, 8192);
  fps->setRange(0, 1000);
  // A zero field in format_ means no choice was made, and the open source's own value is shown
  // instead. The rate is rounded, so 29.97 shows as 30.
  w->setValue(format_.width ? format_.width : cap_.width());
  h->setValue(format_.height ? format_.height : cap_.height());
  fps->setValue(format_.fps ? format_.fps : static_cast<int>(cap_.fps() + 0.5));
  form->addRow("Width", w);
  form->addRow("Height", h);
  form->addRow("Frames per second", fps);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(bb);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  if (d.exec() != QDialog::Accepted) return;
  // Entering 0 clears the choice for that field again. The source has to be reopened, since the
  // format is only passed in openDriver.
  format_ = {w->value(), h->value(), fps->value()};
  connectDriver(driver_);
}

void HsvControlWindow::displayDialog() {
  QDialog d(this);
  d.setWindowTitle("Video Display");
  auto* lay = new QVBoxLayout(&d);
  auto* scale = new QCheckBox("Scale the picture to the window");
  scale->setChecked(preview_->scaling());
  lay->addWidget(scale);
  auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  lay->addWidget(bb);
  connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  // The check box takes effect on OK only; cancelling keeps the old scaling.
  if (d.exec() == QDialog::Accepted) preview_->setScaling(scale->isChecked());
}

void HsvControlWindow::showMonitor() {
  // Created on first use. Closing the monitor only hides it, so it goes on collecting data and
  // shows its history when opened again.
  if (!monitor_) monitor_ = new PortMonitorWindow(this);
  monitor_->show();
  monitor_->raise();
}

}  // namespace zen::app
