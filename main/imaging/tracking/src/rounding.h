// Whole numbers as the tracking texts and files write them.
#pragma once

#include "zen/base/numerics.h"

namespace zen::tracking {

// Nearest integer, halves to even, as every tracked position is rounded.
inline int roundInt(double v) { return static_cast<int>(zen::roundHalfEven(v)); }

}  // namespace zen::tracking
