#include "zen/com/notices.h"

#include <algorithm>
#include <utility>

namespace zen::com {

namespace {
// At most this many are kept: a client that never takes them does not grow
// without bound.
constexpr std::size_t kMaxPending = 64;

std::vector<std::string>& Pending() {
  thread_local std::vector<std::string> pending;
  return pending;
}
}  // namespace

void PostNotice(const std::string& text) {
  std::vector<std::string>& p = Pending();
  if (text.empty() || std::find(p.begin(), p.end(), text) != p.end()) return;
  if (p.size() >= kMaxPending) p.erase(p.begin());
  p.push_back(text);
}

std::vector<std::string> TakeNotices() { return std::exchange(Pending(), {}); }

void ClearNotices() { Pending().clear(); }

}  // namespace zen::com
