/*
 * Formats frame position, time and zoom as short display strings, from the passed numbers alone.
 */
#include "zen/video/status_texts.h"

#include "zen/base/numerics.h"
#include "zen/video/timing.h"

namespace zen::video {

std::string StatusFrameText(int current, int first, int last, int frameCount, bool singleImage) {
  // Widened before adding, so a large count plus first cannot overflow.
  if (singleImage) return std::to_string(current) + "/" + std::to_string(static_cast<long long>(frameCount) + first);
  return std::to_string(current) + " {" + std::to_string(first) + ":" + std::to_string(last) + "}";
}

std::string StatusTimeText(float time) { return "Time : " + zen::formatGeneral(time, 3, 4) + " sec"; }

std::string TimeStampText(int unit, int decimals, float time, int frame, int tzero) {
  switch (unit) {
    case 0: return zen::formatFixed(time, 6, decimals) + "s";
    case 1: return zen::formatFixed(static_cast<double>(time) * 1000.0, 6, decimals) + "ms";
    // Any other unit counts frames from tzero: frame 120 with tzero 100 gives "20".
    default: return std::to_string(static_cast<long long>(frame) - tzero);
  }
}

// Zoom is a factor: 1.5 reads as 150.0%.
std::string ZoomModel::readout(double zoom) { return zen::formatFixed(zoom * 100.0, 7, 1) + "%"; }

}  // namespace zen::video
