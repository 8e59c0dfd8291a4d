// A scheduler whose clock tests move by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "zen/video/recorder.h"

namespace zen::test {

class ManualScheduler : public video::Scheduler {
 public:
  void After(int ms, std::function<void()> fn) override { due_.emplace(std::make_pair(now_ + ms, seq_++), std::move(fn)); }
  // Runs everything due within the next `ms`, in time order.
  void Advance(int64_t ms) {
    const int64_t end = now_ + ms;
    while (!due_.empty() && due_.begin()->first.first <= end) {
      auto it = due_.begin();
      now_ = it->first.first;
      auto fn = std::move(it->second);
      due_.erase(it);
      fn();
    }
    now_ = end;
  }
  size_t pending() const { return due_.size(); }
  int64_t now() const { return now_; }

 private:
  int64_t now_ = 0;
  uint64_t seq_ = 0;
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> due_;
};

}  // namespace zen::test
