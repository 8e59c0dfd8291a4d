// The counts behind the dialogs' histogram window and the bars it draws.
// Every index is kept inside the array it reads (values clamp to the last
// entry), and only samples the plane actually holds are counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dialogs/Geometry.h"

namespace qxfc_dialogs {

class HistogramModel {
 public:
  // Clears the counts; counts each pixel at least border away from every
  // edge at its value clamped to lower..upper. lower > upper (lower not 0)
  // throws Range<unsigned short>::illegal with the counts cleared.
  void SetWindowedData(int width, int height, const uint16_t* values, std::size_t samples,
                       uint16_t lower, uint16_t upper);
  // Counts every pixel at min(uint16(value + offset), 1023).
  void SetOffsetData(int width, int height, const uint16_t* values, std::size_t samples, int offset);

  struct Bar {
    int x = 0, top = 0, bottom = 0;
  };
  // The bars of the channel shown, in the plot rectangle; penWidth is the
  // width of each. Channels other than 1 to 4 draw no bars.
  std::vector<Bar> Bars(const DlgRect& plot, int& penWidth) const;

  int channel = 1;
  uint16_t lower = 0, upper = 0;
  int border = 0;

  int64_t PixelCount() const { return pixelCount_; }
  int Scale() const { return scale_; }
  const std::array<int32_t, 1024>& Luminance() const { return luminance_; }

 private:
  void Reset(int width, int height);

  int64_t pixelCount_ = 0;
  int scale_ = 128;
  std::array<int32_t, 1024> luminance_{};
  std::array<int32_t, 256> red_{}, green_{}, blue_{};
};

}  // namespace qxfc_dialogs
