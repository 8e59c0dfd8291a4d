// Remote control of a high-speed video recorder over its serial port: the
// port list, the command texts, the replies and frame-by-frame capture.
// Pauses between steps are timers of an injected scheduler, so nothing here
// sleeps and tests can step time by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/video/rs232.h"

namespace zen::avi {
class AviWriter;
}

namespace zen::video {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Runs fn once, ms milliseconds from now, on the caller's thread.
  virtual void After(int ms, std::function<void()> fn) = 0;
};

enum class RecorderCommand { Stop, Play, Rewind, FastForward, Pause, Record, ReverseStep, ForwardStep };

// The texts a command sends, in order (each ends in CR LF).
std::vector<std::string> CommandTexts(RecorderCommand c);
// The shuttle speed -10 .. 10 (clamped).
std::string SpeedCommand(int position);

// Collects the recorder's replies into lines (LF ends a line, a CR before it
// is dropped) and counts the lines that say the tape reached an end. A
// partial line longer than kMaxPartial is dropped from the buffer.
class ReplyLineBuffer {
 public:
  static constexpr size_t kMaxPartial = 4096;
  int Feed(std::string_view bytes);
  size_t pending() const { return partial_.size(); }

 private:
  std::string partial_;
  bool overflow_ = false;  // the current line outgrew the buffer
};

class RecorderControl {
 public:
  static constexpr int kSlots = 11;
  static constexpr int kCommandPauseMs = 500;
  static constexpr int kSettleMs = 500;
  static constexpr int kFramePauseMs = 300;

  RecorderControl(SerialLink& port, Scheduler& timers);
  ~RecorderControl();
  RecorderControl(const RecorderControl&) = delete;
  RecorderControl& operator=(const RecorderControl&) = delete;

  // Lists the ports into the memo and the port entries, then opens the
  // first entry.
  void Start();
  // Opens the port of entry `index`, sets 9600 8N1 and reads the settings
  // back after a pause. Returns the port's Open result (-6 on failure).
  int ChoosePort(int index);

  // False when nothing was sent (Record without Shift).
  bool Command(RecorderCommand c, bool shift = false);
  void Speed(int position);
  // A reply from the port, on this object's thread.
  void Receive(const char* text, int count);

  // Frame by frame: each cycle grabs a frame, stretches it to the first
  // frame's size, writes it, sends a forward step and waits. Returns 0 or an
  // AVI error code (the AVI is not created then).
  using Grabber = std::function<bool(cv::Mat& frame)>;
  uint32_t StartFrameByFrame(const std::string& path, Grabber grab, uint32_t handler, int quality,
                             std::string* errorText);
  void StopCapture() { stopFlag_ = true; }
  bool capturing() const { return capturing_; }
  int framesCaptured() const { return frames_; }

  const std::vector<int>& portNumbers() const { return ports_; }
  const std::vector<std::string>& portEntries() const { return entries_; }
  const std::vector<std::string>& memo() const { return memo_; }
  RecorderCommand pressed() const { return pressed_; }
  int speed() const { return speed_; }
  bool idle() const { return queue_.empty() && !waiting_; }
  // The settings read back after a port was chosen.
  bool settledStateValid() const { return settledValid_; }
  const serial::PortState& settledState() const { return settled_; }

  // Notifications for the window.
  std::function<void()> memoChanged;
  std::function<void(const std::string&)> message;
  std::function<void(RecorderCommand)> pressedChanged;
  std::function<void()> captureFinished;

 private:
  void AddMemo(std::string line);
  void Send(const std::vector<std::string>& texts);
  void Pump();
  void Cycle();
  void FinishCapture();
  void Later(int ms, std::function<void()> fn);

  SerialLink& port_;
  Scheduler& timers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::vector<int> ports_;
  std::vector<std::string> entries_;
  std::vector<std::string> memo_;
  std::deque<std::string> queue_;
  bool waiting_ = false;
  ReplyLineBuffer replies_;
  RecorderCommand pressed_ = RecorderCommand::Stop;
  int speed_ = 0;
  serial::PortState settled_;
  bool settledValid_ = false;
  // Frame by frame.
  std::unique_ptr<avi::AviWriter> writer_;
  Grabber grab_;
  cv::Size size_;
  bool stopFlag_ = false;
  bool capturing_ = false;
  int frames_ = 0;
};

}  // namespace zen::video
