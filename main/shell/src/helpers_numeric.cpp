// Helpers that rely on the integer parser's rules.
#include <string>

#include "zen/base/numerics.h"
#include "zen/shell/helpers.h"

namespace zen::shell {

bool IncrementTrailingNumber(std::string& text) {
  size_t cut = 0;
  while (cut < text.size()) {
    std::string_view rest(text.data() + cut, text.size() - cut);
    zen::ValIntResult r = zen::valInt(rest);
    if (r.ok()) {
      if (r.value == INT64_MAX) return false;
      text = text.substr(0, cut) + std::to_string(r.value + 1);
      return true;
    }
    // Everything up to and including the offending character joins the prefix.
    cut += std::min(static_cast<size_t>(r.errorPos), rest.size());
  }
  return false;
}

}  // namespace zen::shell
