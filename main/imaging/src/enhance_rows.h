// Wide row loops of EdgeEnhance, built apart with AVX2 and used only when the
// processor has it. Each returns the first column it left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zen::edge_rows {

// True when the AVX2 loops are built and the processor runs them (AVX2 and
// FMA, as filter2D's own AVX2 loops need).
bool HaveAvx2();
// Luma of whole 32-pixel blocks of one row.
int LumaRowAvx2(const uint8_t* s, float* d, int w);

// Both 9-tap filters of luma row rows[4] (rows[k] is the row k - 4 below)
// for columns x up to end, summed as filter2D sums them.
void FilterRowFma(const float* const rows[9], float* hr, float* vr, int x, int end);
// Output pixels of whole 32-pixel blocks from column x up to end, the
// filters worked out in registers.
int EdgeRowFusedAvx2(const uint8_t* s, const float* const rows[9], uint8_t* d, int x, int end, float gain);

}  // namespace zen::edge_rows
