// The custom tone curve the Custom LUT dialog edits: a power curve between
// a lower and an upper input value that falls instead of rising when lower
// exceeds upper, as a table of 8-bit output levels per input.
#pragma once

#include <cstdint>
#include <vector>

namespace qxfc_dialogs {

class CustomLut {
 public:
  virtual ~CustomLut() = default;

  // Stores the values and builds the table; false (and nothing changed)
  // unless Upper and Lower lie in 0 ... M, differ, and 0 < gamma <= 1000.
  bool Init(int upper, int lower, int gamma, bool twelveBit);

  int Upper() const { return upper_; }
  int Lower() const { return lower_; }
  int Gamma() const { return gamma_; }
  bool TwelveBit() const { return twelveBit_; }
  const std::vector<uint16_t>& Table() const { return table_; }
  int LowEnd() const { return lowEnd_; }
  // The input at which the table reaches 128 (interpolated when no entry
  // is exactly 128).
  int Crossing() const { return crossing_; }
  int HighEnd() const { return highEnd_; }

 private:
  int upper_ = 1023, lower_ = 0, gamma_ = 100;
  bool twelveBit_ = false;
  std::vector<uint16_t> table_;
  int lowEnd_ = 0, crossing_ = 511, highEnd_ = 1023;
};

}  // namespace qxfc_dialogs
