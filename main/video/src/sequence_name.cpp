/*
 * Splits a picture's path into base, frame number, digit count and extension, and rebuilds the
 * paths of neighbouring frames from them. CountSequence also adjusts the digit count of a series
 * that starts below zero, and SequenceFrameFile relies on that, so counting comes before naming
 * frames.
 */
#include "zen/video/sequence_name.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace zen::video {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Optional single "-" then at least one digit, fitting int32.
bool ParseNumber(std::string_view s, int& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    // Stops v long before it could overflow, yet lets 2147483648 through, which is valid after a
    // minus sign.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}
}  // namespace

SequenceName ParseSequenceName(std::string_view path, bool singleImageOption) {
  SequenceName r;
  auto slash = path.find_last_of('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto lastDot = name.find_last_of('.');
  r.extension = lastDot == std::string_view::npos ? std::string() : std::string(name.substr(lastDot));
  if (singleImageOption) return r;
  std::string_view stem = name.substr(0, name.find('.'));
  // The first "-" wins and counts as the sign: "img-003" gives base "img", first -3 and digits 4,
  // sign included.
  size_t start = stem.find('-');
  if (start == std::string_view::npos) {
    // Finds a digit that ends the stem or has another digit after it: in "cam1_020" the 1 is
    // passed over and the number starts at "020".
    for (size_t i = 0; i < stem.size(); ++i) {
      if (IsDigit(stem[i]) && (i + 1 == stem.size() || IsDigit(stem[i + 1]))) {
        start = i;
        break;
      }
    }
  }
  if (start == std::string_view::npos) return r;
  int first = 0;
  std::string_view number = stem.substr(start);
  if (!ParseNumber(number, first)) return r;
  std::string prefix(stem.substr(0, start));
  r.base = slash == std::string_view::npos ? prefix : folder + "/" + prefix;
  r.first = first;
  r.digits = static_cast<int>(number.size());
  r.single = false;
  return r;
}

// The width includes the sign, so -3 at width 4 gives "-003". Longer numbers are never cut.
std::string PadFrameNumber(long long n, int digits) {
  std::string d = std::to_string(n < 0 ? -n : n);
  std::string sign = n < 0 ? "-" : "";
  long long pad = static_cast<long long>(digits) - static_cast<long long>(sign.size() + d.size());
  if (pad > 0) d.insert(0, static_cast<size_t>(pad), '0');
  return sign + d;
}

int CountSequence(SequenceName& name, const ExistsFn& exists) {
  int count = 0;
  bool lowered = false;
  long long n = name.first;
  while (n <= INT_MAX) {
    if (!exists(name.base + PadFrameNumber(n, name.digits) + name.extension)) break;
    ++count;
    // From zero on there is no sign to count: after "-001" at width 4 comes "000" at width 3.
    if (n == -1 && !lowered && name.digits > 1) {
      --name.digits;
      lowered = true;
    }
    ++n;
  }
  // A series ending below zero gets the same adjustment, so digits means the width without sign in
  // both cases.
  if (n < 0 && !lowered && name.digits > 1) --name.digits;
  return count;
}

std::string SequenceFrameFile(const SequenceName& name, int n) {
  return name.base + PadFrameNumber(n, n < 0 ? name.digits + 1 : name.digits) + name.extension;
}

}  // namespace zen::video
