// Uncompressed 8-bit RGB DPX files, one per exported frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zen::video {

// The whole file for a CV_8UC3 (B, G, R) frame: the 1664-byte generic
// header, zeros up to 8192, then the rows top first as R, G, B, each row
// padded with zeros to a multiple of 4 bytes. One RGB image element, so the
// common readers see colour. `localTime` is "YYYY:MM:DD:hh:mm:ss:LTZ".
std::vector<uint8_t> EncodeDPX(const std::string& fileName, const cv::Mat& frame, const std::string& localTime);

// Writes the file through a temporary name. The frame rate and camera text
// are accepted for the callers' sake and not stored. False with a reason.
bool WriteDPX(const std::string& fileName, const cv::Mat& frame, int frameRate, const std::string& cameraText,
              std::string* error = nullptr);

// The current local time in the header's form.
std::string DpxTimeNow();

}  // namespace zen::video
