/*
 * Builds a table of 8-bit levels from a power curve between two inputs, flat outside them, and
 * finds the input where it passes 128. The ends are sorted first, and a flag keeps the direction.
 */
#include "dialogs/CustomLut.h"

#include <cmath>

namespace qxfc_dialogs {

bool CustomLut::Init(int upper, int lower, int gamma, bool twelveBit) {
  const int n = twelveBit ? 4096 : 1024, m = n - 1;
  if (upper < 0 || upper > m || lower < 0 || lower > m || upper == lower || gamma <= 0 || gamma > 1000)
    return false;
  upper_ = upper, lower_ = lower, gamma_ = gamma, twelveBit_ = twelveBit;
  table_.assign(static_cast<std::size_t>(n), 0);
  const double g = gamma / 100.0;
  const bool rising = lower < upper;
  const int lo = rising ? lower : upper, hi = rising ? upper : lower;
  const double span = hi - lo;
  // The crossing is found while filling: the last entry of exactly 128, or
  // the closest entries either side of it (later ones win ties).
  int at128 = -1, idxBelow = lo, idxAbove = hi, valBelow = -1, valAbove = 256;
  for (int i = 0; i < n; ++i) {
    int v;
    if (i < lo) v = rising ? 0 : 255;
    else if (i > hi) v = rising ? 255 : 0;
    else {
      // Adding 0.5 before the cut rounds to nearest. A falling curve is 255 minus the rising one
      // at every input.
      const int r = static_cast<int>(std::trunc(std::pow((i - lo) / span, g) * 255.0 + 0.5));
      v = rising ? r : 255 - r;
    }
    table_[static_cast<std::size_t>(i)] = static_cast<uint16_t>(v);
    // From 0 to 1023 at gamma 100, inputs 512 to 515 all give 128, and the crossing becomes 515.
    if (v == 128) at128 = i;
    else if (v < 128 && v >= valBelow) valBelow = v, idxBelow = i;
    else if (v > 128 && v <= valAbove) valAbove = v, idxAbove = i;
  }
  lowEnd_ = lo, highEnd_ = hi;
  if (at128 >= 0) crossing_ = at128;
  else if (hi - lo == 1) crossing_ = rising ? lo : hi;
  else if (valBelow < 0 || valAbove > 255) crossing_ = (lo + hi) / 2;
  else
    crossing_ = static_cast<int>(std::trunc(double(idxAbove - idxBelow) * (128 - valBelow) / (valAbove - valBelow) +
                                            idxBelow));
  return true;
}

}  // namespace qxfc_dialogs
