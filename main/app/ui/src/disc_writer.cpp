#include "zen/app/ui/disc_writer.h"

#include <QSocketNotifier>
#include <memory>

#include "zen/base/write_signals.h"

namespace zen::app {

burn::DiscBurner* ProgramDiscBurner() {
  // Lives until the program ends; its destructor waits for a write still
  // running, so a disc is never left half written by leaving.
  static const std::unique_ptr<burn::DiscBurner> burner = burn::OpenDiscBurner();
  return burner.get();
}

HeldSignalWatcher::HeldSignalWatcher(std::function<void()> end, QObject* parent)
    : QObject(parent), end_(std::move(end)) {
  if (HeldSignalFd() >= 0) {
    notifier_ = new QSocketNotifier(HeldSignalFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { woken(); });
  }
  // The windows that follow a write poll it on their own timers; the end
  // comes once none is held any more.
  waiting_.setInterval(50);
  connect(&waiting_, &QTimer::timeout, this, [this] {
    if (WritesHeld()) return;
    waiting_.stop();
    if (end_) end_();
  });
}

void HeldSignalWatcher::woken() {
  DrainHeldSignalFd();
  if (HeldSignal() == 0 || aborted_) return;
  aborted_ = true;
  AbortHeldWrites();
  waiting_.start();
}

}  // namespace zen::app
