// Sample layouts of the --pgm view of reccat. Samples are returned in stored
// order, without the centre-out or quadrant placement some cameras use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class FrameLayout { Groups10, Bytes4, Le16, Stream8, Stream10, Stream12 };

// Bytes a frame of `samples` samples needs in the layout.
std::size_t PackedBytes(FrameLayout layout, std::size_t samples);
// Unpacks `samples` samples; false when `length` is shorter than the layout
// needs (nothing written then).
bool UnpackSamples(FrameLayout layout, const uint8_t* data, std::size_t length,
                   std::size_t samples, std::vector<uint16_t>& out);
