/*
 * Three unrelated helpers: zero-padded number text, a file name check against the disk, and the
 * scale that fits a bitmap into a control.
 */
#include "zen/shell/helpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zen::shell {

namespace {
int DigitCount(long long v) {
  // Negating in unsigned arithmetic also works for the lowest long long, whose positive value does
  // not fit the signed type.
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  return static_cast<int>(std::to_string(u).size());
}
std::string AbsDigits(long long v) {
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  return std::to_string(u);
}
}  // namespace

// Pads to the digits of the longer bound, not counting the sign: 7 with bounds 0 and 120 gives
// "007", and -7 gives "-007". A longer value is not cut.
std::string FormatPaddedNumber(int value, int boundA, int boundB) {
  int width = std::max(DigitCount(boundA), DigitCount(boundB));
  std::string out = value < 0 ? "-" : "";
  int pad = width - DigitCount(value);
  if (pad > 0) out.append(static_cast<size_t>(pad), '0');
  return out + AbsDigits(value);
}

// The length and character rules apply to the last path component only. The folder must exist in
// either case, and the file itself only if mustExist is set.
bool IsValidFileName(std::string_view path, bool mustExist) {
  namespace fs = std::filesystem;
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash));
  // Built rather than assigned from a literal: GCC 12 warns falsely
  // (-Wrestrict) on that assignment after inlining.
  if (folder.empty()) folder = std::string(1, '/');
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return false;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  if (mustExist) return fs::exists(fs::path(std::string(path)), ec);
  return true;
}

// The smaller ratio wins so that both sides fit: 401 x 301 with an 800 x 300 bitmap gives min(400
// / 800, 300 / 300) = 0.5. The floor of 0.01 keeps the scale positive for tiny controls, and an
// empty bitmap gives 1.
float FitScale(int controlWidth, int controlHeight, int bitmapWidth, int bitmapHeight) {
  if (bitmapWidth <= 0 || bitmapHeight <= 0) return 1.0f;
  float sx = static_cast<float>(controlWidth - 1) / static_cast<float>(bitmapWidth);
  float sy = static_cast<float>(controlHeight - 1) / static_cast<float>(bitmapHeight);
  return std::max(0.01f, std::min(sx, sy));
}

}  // namespace zen::shell
