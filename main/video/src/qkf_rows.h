// Row loops of the QKF development in 256-bit registers, for processors with
// AVX2, FMA and F16C (qkf_rows_avx2.cpp, built for them alone). Each does the columns
// [c, end) it can in whole vectors and returns the first one left; the
// integer and float steps are the 128-bit loops', so every byte is theirs.
#pragma once

#include <cstdint>

namespace zen::video::qkf_rows {

bool HaveAvx2();

// The red and blue estimates of one inner row: p* the mosaic rows above, at
// and below, g* the green plane's, phase 0xFF at even columns.
int EstimateRowAvx2(const uint8_t* pu, const uint8_t* pm, const uint8_t* pd, const uint8_t* gu, const uint8_t* gm,
                    const uint8_t* gd, const uint8_t* phase, bool oddRow, int c, int end, uint8_t* red,
                    uint8_t* blue);

// Blue, green and red scaled by their white-balance factors (a channel
// marked identity is copied) into B, G, R pixels.
int OutputRowAvx2(const uint8_t* blue, const uint8_t* green, const uint8_t* red, const float scale[3],
                  const bool identity[3], int c, int end, uint8_t* out);

}  // namespace zen::video::qkf_rows
