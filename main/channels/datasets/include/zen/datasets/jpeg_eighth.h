// A JPEG at one eighth of its size, read from its DC coefficients alone.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>

namespace zen::datasets::detail {

// BGR, ceil(width / 8) x ceil(height / 8): each pixel is the mean of its
// 8 x 8 block (what a decoder's 1/8 DCT scaling gives), subsampled chroma
// repeated over the blocks it covers. Handles single-scan sequential Huffman
// JPEGs with 8-bit samples, grey or YCbCr; empty for any other kind and for
// damaged data, which the caller then gives to the full decoder.
cv::Mat JpegEighth(const std::uint8_t* data, std::size_t size);

}  // namespace zen::datasets::detail
