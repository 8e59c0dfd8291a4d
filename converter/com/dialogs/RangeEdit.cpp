/*
 * Parses, formats and filters the text of number fields. The parsers read a leading number and
 * ignore what follows it, returning false with the output untouched if there is none. RangeRule
 * builds on them to check and rewrite a field, while the two CanInsert functions judge a key
 * before the text changes.
 */
#include "dialogs/RangeEdit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qxfc_dialogs {

bool ParseInt(std::string_view text, int& value) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // A lone sign has no digits and counts as no number.
  if (end == at) return false;
  long long v = 0;
  for (std::size_t i = at; i < end; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping here keeps v far from overflowing long long, yet already beyond int, so the limits
    // below still apply.
    if (v > (1LL << 32)) break;  // saturates below
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) v = std::numeric_limits<int>::min();
  value = static_cast<int>(v);
  return true;
}

bool ParseFloat(std::string_view text, float& value) {
  std::size_t at = 0;
  // std::from_chars accepts a minus but not a leading plus.
  if (at < text.size() && text[at] == '+') ++at;
  float v = 0;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  // Fixed format reads no exponent, so "1e5" gives 1.
  const auto r = std::from_chars(first, last, v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v unchanged on this error, so the sign has to come from the text.
    value = (first != last && *first == '-') ? -std::numeric_limits<float>::max()
                                               : std::numeric_limits<float>::max();
    return true;
  }
  if (r.ec != std::errc{}) return false;
  value = v;
  return true;
}

std::string FormatInt(int value) { return std::to_string(value); }

std::string FormatFloat(float value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(value));
  return buf;
}

bool CanInsertMinus(std::string_view text, int selStart, int selEnd, int caret) {
  // A selection starting at 0 is replaced by the key, so the minus still ends up first.
  if (text.empty() || (selStart == 0 && selEnd != selStart)) return true;
  if (caret == 0) return text.front() != '-';
  return false;
}

bool CanInsertPoint(std::string_view text, int selStart, int selEnd) {
  if (text.empty() || text.find('.') == std::string_view::npos) return true;
  // With the whole text selected, the existing point is replaced along with it.
  return selStart == 0 && selEnd == static_cast<int>(text.size());
}

}  // namespace qxfc_dialogs
