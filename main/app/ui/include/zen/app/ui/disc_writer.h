// The program's disc writer: the system's CD/DVD writers and the
// pseudo-drives of ZENTARO_BURN_DRIVES, opened on first use and shared by
// every window that burns. Null when the burning libraries cannot start.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "zen/burn/burner.h"

class QSocketNotifier;

namespace zen::app {

burn::DiscBurner* ProgramDiscBurner();

// SIGINT and SIGTERM held during a disc write (zen/base/write_signals.h)
// end the program as the burning window's Abort would end the write: every
// held write is aborted, the windows that follow it see its end (the disc
// put back as it was), then `end` runs (the program: leave with status 1).
// Needs HoldSignalsDuringWrites first.
class HeldSignalWatcher : public QObject {
 public:
  explicit HeldSignalWatcher(std::function<void()> end, QObject* parent = nullptr);

 private:
  void woken();
  std::function<void()> end_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer waiting_;
  bool aborted_ = false;
};

}  // namespace zen::app
