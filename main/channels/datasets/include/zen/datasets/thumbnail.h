// Photograph thumbnails: JPEGs decoded at a reduced scale (the decoder's DCT
// scaling), other pictures decoded whole; then fitted into a box.
#pragma once

#include <opencv2/core/mat.hpp>

#include <string>

namespace zen::datasets {

// BGR, at most w x h, aspect kept; empty when the file does not decode.
cv::Mat PhotoThumbnail(const std::string& path, int w, int h);

}  // namespace zen::datasets
