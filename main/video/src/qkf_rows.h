// Row loops of the QKF development in 256-bit registers, for processors with
// AVX2, FMA and F16C (qkf_rows_avx2.cpp, built for them alone). Each does the columns
// [c, end) it can in whole vectors and returns the first one left; the
// integer and float steps are the 128-bit loops', so every byte is theirs.
#pragma once

#include <cstdint>

namespace zen::video::qkf_rows {

bool HaveAvx2();

// The green plane of one inner row: the mosaic's own green where phase ^
// flip is set, else the mean of the four side greens.
int GreenRowAvx2(const uint8_t* row, const uint8_t* up, const uint8_t* down, const uint8_t* phase, uint8_t flip,
                 int c, int end, uint8_t* green);

// Column sums of three rows, then the 3 x 3 means of one row from them.
int ColumnSumAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c3, int c, int end, uint16_t* sum);
int BoxMeanRowAvx2(const uint16_t* sum, int c, int end, uint8_t* out);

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
