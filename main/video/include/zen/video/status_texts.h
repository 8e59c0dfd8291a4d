// Texts of the video window's status panels and of the time-stamp step.
#pragma once

#include <string>

namespace zen::video {

// Panel 0: "cur/total" for a single image, else "cur {first:last}".
std::string StatusFrameText(int current, int first, int last, int frameCount, bool singleImage);
// Panel 1: "Time : " + general format (3 significant digits, 4 exponent
// digits) + " sec".
std::string StatusTimeText(float time);
// Time-stamp text: unit 0 seconds ("s"), unit 1 milliseconds ("ms"), both in
// fixed point with precision 6 and `decimals` decimals; unit 2 the frame
// number relative to T-zero.
std::string TimeStampText(int unit, int decimals, float time, int frame, int tzero);

}  // namespace zen::video
