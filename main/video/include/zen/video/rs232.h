// The recorder's serial port: ports by number, one receive thread per open
// port that polls every 100 ms and hands what arrived to a callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zen/serial/serial.h"

namespace zen::video {

// Count and text (zero-terminated after `count` bytes). Runs on the receive
// thread: a window must pass it on to its own thread.
using ReceiveCallback = std::function<void(int count, const char* text)>;
// The port monitor: bytes read at each poll (also 0), and the text of a poll
// that read something. Receive thread, like the callback.
struct MonitorSink {
  std::function<void(int count)> bytesRead;
  std::function<void(const std::string& text)> data;
};

// What the recorder control needs of a port; the port class implements it,
// tests may fake it.
class SerialLink {
 public:
  virtual ~SerialLink() = default;
  virtual std::vector<int> Ports() const = 0;
  virtual int Open(int n) = 0;   // n, or -6
  virtual int Close() = 0;       // the port number, or -4
  virtual int Write(const std::string& text) = 0;  // bytes written
  virtual bool GetState(serial::PortState& out) = 0;
  virtual bool SetState(const serial::PortState& s) = 0;
  virtual int Handle() const = 0;  // -1 while closed
};

class TRXListener;

class TRS232 : public SerialLink {
 public:
  static constexpr int kMaxPorts = 35;
  static constexpr int kOpenFailed = -6;
  static constexpr int kNotOpen = -4;

  // Lists the ports that can be opened now (each opened for reading and
  // closed again), at most kMaxPorts, by number.
  explicit TRS232(ReceiveCallback callback = {});
  ~TRS232() override;
  TRS232(const TRS232&) = delete;
  TRS232& operator=(const TRS232&) = delete;

  std::vector<int> Ports() const override { return ports_; }
  // Copies at most `capacity` port numbers; returns how many were copied.
  int ListPorts(int* buffer, int capacity) const;
  int Open(int n) override;
  int Close() override;
  int Write(const std::string& text) override;
  bool GetState(serial::PortState& out) override;
  bool SetState(const serial::PortState& s) override;
  int Handle() const override { return handle_; }
  int PortNumber() const { return number_; }
  // Takes effect at the next Open.
  void SetMonitor(MonitorSink sink) { monitor_ = std::move(sink); }

 private:
  int run(const std::function<int(serial::SerialPort&)>& job);

  ReceiveCallback callback_;
  MonitorSink monitor_;
  std::vector<int> ports_;
  int handle_ = -1;
  int number_ = -1;
  std::unique_ptr<serial::SerialPort> direct_;  // without a callback
  std::unique_ptr<TRXListener> rx_;
};

}  // namespace zen::video
