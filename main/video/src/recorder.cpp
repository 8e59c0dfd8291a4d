/*
 * Drives a tape recorder with text commands over a serial port and captures its picture to an AVI
 * file frame by frame. Commands and speed changes pass through one queue, which Pump empties with
 * a pause after each text. Received bytes go to the memo and to a line buffer, and an end-of-tape
 * reply sends a stop. A capture is a timer-driven loop that grabs a frame, writes it, steps the
 * tape and waits. Delayed work goes through Later, which drops callbacks once the object is gone.
 */
#include "zen/video/recorder.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "zen/avi/writer.h"

namespace zen::video {

std::vector<std::string> CommandTexts(RecorderCommand c) {
  switch (c) {
    case RecorderCommand::Stop: return {"/stop\r\n"};
    case RecorderCommand::Play: return {"/play\r\n"};
    case RecorderCommand::Rewind: return {"/rew\r\n"};
    case RecorderCommand::FastForward: return {"/ff\r\n"};
    // Two separate texts, so Send puts the command pause between them.
    case RecorderCommand::Pause: return {"/still\r\n", "/SP,0\r\n"};
    case RecorderCommand::Record: return {"/rec\r\n"};
    case RecorderCommand::ReverseStep: return {"/rstep\r\n"};
    case RecorderCommand::ForwardStep: return {"/fstep\r\n"};
  }
  return {};
}

// Positions beyond the range are clamped: 15 gives "/SP,10".
std::string SpeedCommand(int position) {
  return "/SP," + std::to_string(std::clamp(position, -10, 10)) + "\r\n";
}

// Counts finished ";D4" lines and keeps an unfinished one for the next call: ";D" followed later
// by "4\r\n" counts once, in the second call.
int ReplyLineBuffer::Feed(std::string_view bytes) {
  int ends = 0;
  for (char c : bytes) {
    if (c != '\n') {
      if (overflow_) continue;
      // Past the limit the line can no longer be ";D4": forget it up to its
      // end, its bytes are in the memo already.
      if (partial_.size() >= kMaxPartial) {
        partial_.clear();
        overflow_ = true;
        continue;
      }
      partial_.push_back(c);
      continue;
    }
    std::string_view line = partial_;
    // line views partial_, so the comparison must come before the clear.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!overflow_ && line == ";D4") ++ends;
    partial_.clear();
    overflow_ = false;
  }
  return ends;
}

RecorderControl::RecorderControl(SerialLink& port, Scheduler& timers) : port_(port), timers_(timers) {}

RecorderControl::~RecorderControl() {
  // Expires the weak pointers held by pending timers, so none of them calls into the destroyed
  // object.
  alive_.reset();
  if (writer_) writer_->close();
}

void RecorderControl::Later(int ms, std::function<void()> fn) {
  std::weak_ptr<int> alive = alive_;
  timers_.After(ms, [alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void RecorderControl::AddMemo(std::string line) {
  memo_.push_back(std::move(line));
  if (memoChanged) memoChanged();
}

// Lists all kSlots slots in the memo, with -999 for a slot without a port, but makes entries for
// real ports only. The first port is opened at once.
void RecorderControl::Start() {
  ports_ = port_.Ports();
  if (ports_.size() > static_cast<size_t>(kSlots)) ports_.resize(kSlots);
  entries_.clear();
  for (int slot = 0; slot < kSlots; ++slot) {
    const bool real = slot < static_cast<int>(ports_.size());
    AddMemo(std::to_string(slot) + " : " + std::to_string(real ? ports_[static_cast<size_t>(slot)] : -999));
  }
  for (int p : ports_) entries_.push_back("Comm " + std::to_string(p));
  if (!ports_.empty()) ChoosePort(0);
}

int RecorderControl::ChoosePort(int index) {
  if (index < 0 || index >= static_cast<int>(ports_.size())) return TRS232::kOpenFailed;
  const int r = port_.Open(ports_[static_cast<size_t>(index)]);
  // Settings of the former port no longer count; the flag stays false until the delayed read-back
  // succeeds.
  settledValid_ = false;
  serial::PortState st;
  if (port_.GetState(st)) {
    st.baud = 9600;
    st.parity = serial::Parity::None;
    st.dataBits = 8;
    st.stopBits = serial::StopBits::One;
    port_.SetState(st);
  }
  // The port settles before its settings are read back.
  Later(kSettleMs, [this] { settledValid_ = port_.GetState(settled_); });
  // Resets the shown button only; no stop command is sent to the recorder.
  pressed_ = RecorderCommand::Stop;
  if (pressedChanged) pressedChanged(pressed_);
  return r;
}

// Returns true once the texts are queued, which may be before they are written. Single steps leave
// the pressed button as it was.
bool RecorderControl::Command(RecorderCommand c, bool shift) {
  if (c == RecorderCommand::Record && !shift) {
    if (message) message("Please use [SHIFT] for record comand");
    return false;
  }
  switch (c) {
    case RecorderCommand::Stop:
    case RecorderCommand::Play:
    case RecorderCommand::Rewind:
    case RecorderCommand::FastForward:
    case RecorderCommand::Pause:
    case RecorderCommand::Record:
      pressed_ = c;
      if (pressedChanged) pressedChanged(c);
      break;
    default:
      break;
  }
  Send(CommandTexts(c));
  return true;
}

void RecorderControl::Speed(int position) {
  speed_ = std::clamp(position, -10, 10);
  Send({SpeedCommand(speed_)});
}

// Every text is followed by a pause before the next one goes out; the
// recorder needs it between commands.
void RecorderControl::Send(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) queue_.push_back(t);
  Pump();
}

// waiting_ allows one pause timer at a time. On an idle queue Pause writes "/still" at once and
// "/SP,0" after kCommandPauseMs; texts added meanwhile wait their turn.
void RecorderControl::Pump() {
  if (waiting_ || queue_.empty()) return;
  const std::string text = std::move(queue_.front());
  queue_.pop_front();
  port_.Write(text);
  waiting_ = true;
  Later(kCommandPauseMs, [this] {
    waiting_ = false;
    Pump();
  });
}

void RecorderControl::Receive(const char* text, int count) {
  if (!text || count <= 0) return;
  std::string bytes(text, static_cast<size_t>(count));
  // The memo shows text: NULs would cut it short.
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes)
    if (c != '\0') shown.push_back(c);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  AddMemo(std::move(shown));
  // The line buffer needs the raw bytes: the memo text has lost its final line end, without which
  // a reply would never be completed.
  const int ends = replies_.Feed(bytes);
  for (int i = 0; i < ends; ++i) {
    AddMemo("Beg / End of Tape");
    Command(RecorderCommand::Stop);
  }
}

// The first grab only checks the format and fixes the stream's size; Cycle grabs again for frame
// 0. A call during a capture returns 0 and changes nothing.
uint32_t RecorderControl::StartFrameByFrame(const std::string& path, Grabber grab, uint32_t handler, int quality,
                                            std::string* errorText) {
  if (capturing_) return 0;
  cv::Mat first;
  if (!grab || !grab(first) || first.empty() || first.type() != CV_8UC3) {
    if (errorText) *errorText = avi::aviErrorText("Create", avi::AVIERR_NODATA);
    return avi::AVIERR_NODATA;
  }
  avi::WriterOptions o;
  o.handler = handler;
  o.rate = 25;
  o.scale = 1;
  o.width = first.cols;
  o.height = first.rows;
  o.suggestedBuffer = 3932160;
  o.quality = quality;
  auto w = std::make_unique<avi::AviWriter>();
  if (uint32_t rc = w->create(path, o)) {
    if (errorText) *errorText = avi::aviErrorText("Create", rc);
    return rc;
  }
  // Members are set only after create succeeds, so a failed start leaves the state untouched.
  writer_ = std::move(w);
  grab_ = std::move(grab);
  size_ = first.size();
  stopFlag_ = false;
  capturing_ = true;
  frames_ = 0;
  Cycle();
  return 0;
}

void RecorderControl::Cycle() {
  // A stop request takes effect here, at the start of the next cycle, when no frame is half
  // written.
  if (stopFlag_) {
    FinishCapture();
    return;
  }
  cv::Mat frame;
  if (grab_(frame) && !frame.empty() && frame.type() == CV_8UC3) {
    cv::Mat target;
    // The stream has one fixed frame size, so a frame of another size is scaled to that of the
    // first.
    if (frame.size() == size_)
      target = frame;
    else
      cv::resize(frame, target, size_, 0, 0, cv::INTER_NEAREST);
    // The index advances only on a successful write, so a failed grab or write leaves no gap in
    // the numbering.
    if (writer_->writeFrame(frames_, target) == 0) ++frames_;
  }
  Command(RecorderCommand::ForwardStep);
  // The step's own pause, then the recorder's time to show the next frame.
  Later(kCommandPauseMs, [this] { Later(kFramePauseMs, [this] { Cycle(); }); });
}

// Closes the file before releasing the writer, and clears capturing_ before the callbacks, so a
// handler already sees the capture as ended.
void RecorderControl::FinishCapture() {
  if (writer_) writer_->close();
  writer_.reset();
  grab_ = nullptr;
  capturing_ = false;
  if (message) message("Capture Complete");
  if (captureFinished) captureFinished();
}

}  // namespace zen::video
