// Signals that would end the process in the middle of a disc write.
//
// A write may change the medium before it writes (the disc's head pointed
// past what the disc holds) and puts that back when the write fails or is
// aborted. A process ended in between leaves the medium changed. So, once
// HoldSignalsDuringWrites has run:
// - SIGXFSZ is ignored: a write past the file-size limit fails with EFBIG,
//   and the writer says so and takes back what it wrote, where the signal
//   would end the process at once;
// - SIGINT and SIGTERM that arrive while a WriteHold lives are held: the
//   handler only notes the signal and makes HeldSignalFd() readable; the
//   caller's loop then aborts the writes (AbortHeldWrites), waits for their
//   end and exits. At any other time they have their usual effect.
#pragma once

#include <functional>

namespace zen {

// Once per process, before the first write. A signal the process was started
// with ignored (SIGINT for a job a shell put in the background) stays
// ignored.
void HoldSignalsDuringWrites();

// The read end of a pipe the handler writes a byte to for each held signal;
// -1 before HoldSignalsDuringWrites. Readable once a signal was held;
// DrainHeldSignalFd empties it.
int HeldSignalFd();
void DrainHeldSignalFd();

// The last signal held since the process started (SIGINT, SIGTERM), 0 for
// none.
int HeldSignal();

// Waits up to `ms` milliseconds for a held signal (0 when none came in that
// time) and empties the pipe.
int WaitForHeldSignal(int ms);

// True while a WriteHold lives.
bool WritesHeld();

// Runs the abort of every WriteHold alive (on the thread that runs the
// writes' events, as the windows' Abort does).
void AbortHeldWrites();

// A write, from before it may change the medium until its end has been
// seen (and what a failed write changed has been put back). `abort` stops
// the write as the window's Abort does.
class WriteHold {
 public:
  explicit WriteHold(std::function<void()> abort);
  ~WriteHold();
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

 private:
  std::function<void()> abort_;
};

}  // namespace zen
