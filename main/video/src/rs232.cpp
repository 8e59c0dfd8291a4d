/*
 * Drives a serial port either on a receive thread, when a callback was given, or directly on the
 * caller's thread. Open builds one of rx_ and direct_, and run sends the jobs of Write, GetState
 * and SetState to whichever exists. On the threaded route a caller queues its job and blocks on
 * the future, while the loop alternates between running jobs and polling for bytes. A handle_ of
 * -1 marks the port closed, and those three calls then return at once.
 */
#include "zen/video/rs232.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace zen::video {

namespace {
std::atomic<int> g_nextHandle{1};
}

// The receive thread. It owns the port: opening, reading, writing and the
// line settings all run here, so the port object is only ever touched by one
// thread. Other threads hand it jobs and wait for their results.
class TRXListener {
 public:
  TRXListener(ReceiveCallback cb, MonitorSink monitor) : cb_(std::move(cb)), monitor_(std::move(monitor)) {
    // Started in the body so that the mutex, queue and buffer, declared after thread_, are built
    // before loop() uses them.
    thread_.reset(QThread::create([this] { loop(); }));
    thread_->start(QThread::HighestPriority);
  }
  ~TRXListener() { Terminate(); }

  // Blocks until the receive thread has run the job, so it must not be called from that thread,
  // for instance inside the callback: it would wait for itself.
  int call(std::function<int(serial::SerialPort&)> job) {
    std::packaged_task<int(serial::SerialPort&)> task(std::move(job));
    std::future<int> result = task.get_future();
    {
      std::lock_guard<std::mutex> lock(m_);
      // Tested under the lock that guards the flag's change: a job is either refused here or
      // queued in time for loop() to run it, so no caller waits forever.
      if (stopping_) return -1;
      jobs_.push_back(std::move(task));
    }
    cv_.notify_one();
    return result.get();
  }

  // Stops the thread once; later calls do nothing.
  void Terminate() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stopping_) return;
      stopping_ = true;
    }
    cv_.notify_one();
    thread_->wait();
  }

 private:
  void loop() {
    serial::SerialPort port;
    for (;;) {
      std::deque<std::packaged_task<int(serial::SerialPort&)>> jobs;
      {
        std::unique_lock<std::mutex> lock(m_);
        // Without jobs the wait ends after 100 ms, which paces the polling of the port; a new job
        // or a stop ends it sooner.
        cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;  // queued jobs fail below, on a closed port
        // Taken out in one swap, so the jobs run without the lock and other callers can queue more
        // meanwhile.
        jobs.swap(jobs_);
      }
      for (auto& j : jobs) j(port);
      if (!port.isOpen()) continue;
      // One byte less than the buffer, leaving room for the terminating zero at buffer_[n].
      const int n = port.read(buffer_, 2047, 0);
      if (n < 0) {
        // The device went away: stop reading it; writes now fail.
        port.close();
        continue;
      }
      buffer_[n] = 0;
      if (monitor_.bytesRead) monitor_.bytesRead(n);
      if (n > 0) {
        if (monitor_.data) monitor_.data(std::string(reinterpret_cast<char*>(buffer_), static_cast<size_t>(n)));
        if (cb_) cb_(n, reinterpret_cast<const char*>(buffer_));
      }
    }
    std::deque<std::packaged_task<int(serial::SerialPort&)>> left;
    {
      std::lock_guard<std::mutex> lock(m_);
      left.swap(jobs_);
    }
    port.close();
    for (auto& j : left) j(port);  // closed: each fails at once
  }

  ReceiveCallback cb_;
  MonitorSink monitor_;
  std::unique_ptr<QThread> thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<int(serial::SerialPort&)>> jobs_;
  bool stopping_ = false;
  uint8_t buffer_[2048] = {};
};

TRS232::TRS232(ReceiveCallback callback) : callback_(std::move(callback)) {
  std::vector<serial::PortEntry> table = serial::PortTable();
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  for (const serial::PortEntry& e : table) {
    if (static_cast<int>(ports_.size()) >= kMaxPorts) break;
    serial::SerialPort probe;
    if (probe.openDevice(e.device, false)) ports_.push_back(e.number);
  }
}

TRS232::~TRS232() { Close(); }

int TRS232::ListPorts(int* buffer, int capacity) const {
  const int n = std::min<int>(capacity, static_cast<int>(ports_.size()));
  for (int i = 0; i < n; ++i) buffer[i] = ports_[static_cast<size_t>(i)];
  return n;
}

int TRS232::run(const std::function<int(serial::SerialPort&)>& job) {
  if (rx_) return rx_->call(job);
  if (direct_) return job(*direct_);
  return -1;
}

// Returns the port number on success, not the handle. A port already open is closed first, even if
// the new one then fails to open.
int TRS232::Open(int n) {
  if (handle_ != -1) Close();
  bool ok = false;
  if (callback_) {
    // A new thread for every open: a stopped one is never started again.
    rx_ = std::make_unique<TRXListener>(callback_, monitor_);
    ok = rx_->call([n](serial::SerialPort& p) { return p.open(n, true) ? 1 : 0; }) == 1;
    if (!ok) rx_.reset();
  } else {
    direct_ = std::make_unique<serial::SerialPort>();
    ok = direct_->open(n, true);
    if (!ok) direct_.reset();
  }
  if (!ok) {
    handle_ = -1;
    return kOpenFailed;
  }
  // Drawn from a counter shared by all objects; being atomic, it gives simultaneous opens
  // different handles.
  handle_ = g_nextHandle++;
  number_ = n;
  return n;
}

int TRS232::Close() {
  if (handle_ == -1) return kNotOpen;
  if (rx_) {
    rx_->Terminate();
    rx_.reset();
  }
  direct_.reset();
  handle_ = -1;
  const int n = number_;
  number_ = -1;
  return n;
}

// Returns how many bytes were accepted before the first refusal; a -1 from run becomes 0.
// Capturing text by reference works because run returns only after the job is done.
int TRS232::Write(const std::string& text) {
  if (handle_ == -1) return 0;
  return std::max(0, run([&text](serial::SerialPort& p) {
    int written = 0;
    for (char c : text) {
      if (!p.writeByte(static_cast<uint8_t>(c))) break;
      ++written;
    }
    return written;
  }));
}

bool TRS232::GetState(serial::PortState& out) {
  if (handle_ == -1) return false;
  // Filled apart from out, which therefore keeps its value when the query fails.
  serial::PortState st;
  const bool ok = run([&st](serial::SerialPort& p) { return p.getState(st) ? 1 : 0; }) == 1;
  if (ok) out = st;
  return ok;
}

bool TRS232::SetState(const serial::PortState& s) {
  if (handle_ == -1) return false;
  return run([&s](serial::SerialPort& p) { return p.setState(s) ? 1 : 0; }) == 1;
}

}  // namespace zen::video
