/*
 * Builds one BGR image from the frames of a scan. For each frame, Begin checks the parameters
 * against fixed limits and against the passes already ended, Add appends raw bytes to one buffer,
 * and End checks the byte count and converts the lines into the image. A one-pass frame finishes
 * the image at once, while colour passes each fill one channel until the pass marked last. A
 * refusal marks the object as failed and Begin then refuses further frames, so another scan needs
 * a new object.
 */
#include <algorithm>
#include <cstring>

#include "zen/acquire/acquire.h"

namespace zen::acquire {

// Clearing inFrame_ as well as setting failed_ makes later Add and End calls fail too, since they
// test only inFrame_.
bool SaneFrameAssembler::Fail(std::string* error, const std::string& text) {
  failed_ = true;
  inFrame_ = false;
  if (error) *error = text;
  return false;
}

// Shortest line in bytes that holds the pixels, without padding. One-bit lines round up to a whole
// byte: 10 grey pixels give (10 + 7) / 8 = 2. Begin must have checked depth and width first, as a
// negative width would wrap in the cast.
size_t SaneFrameAssembler::NeededBytes(const FrameParams& p) const {
  const size_t w = static_cast<size_t>(p.pixelsPerLine);
  const size_t samples = p.format == FrameParams::Rgb ? 3 : 1;
  if (p.depth == 1) return (w * samples + 7) / 8;
  return w * samples * static_cast<size_t>(p.depth / 8);
}

bool SaneFrameAssembler::Begin(const FrameParams& p, std::string* error) {
  if (failed_) return Fail(error, "The scan has already failed");
  if (complete_) return Fail(error, "The image is already complete");
  if (inFrame_) return Fail(error, "The previous frame has not ended");
  const bool single = p.format == FrameParams::Gray || p.format == FrameParams::Rgb;
  if (p.format < FrameParams::Gray || p.format > FrameParams::Blue) return Fail(error, "Unknown frame format");
  if (p.format == FrameParams::Gray ? (p.depth != 1 && p.depth != 8 && p.depth != 16)
                                    : (p.depth != 8 && p.depth != 16))
    return Fail(error, "Unsupported depth " + std::to_string(p.depth) + " for this frame format");
  if (p.pixelsPerLine <= 0 || p.pixelsPerLine > kMaxSide)
    return Fail(error, "Bad pixels per line " + std::to_string(p.pixelsPerLine));
  if (p.lines < -1 || p.lines == 0 || p.lines > kMaxSide) return Fail(error, "Bad line count " + std::to_string(p.lines));
  // The sign is tested before the cast, because a negative count would turn into a huge size_t and
  // pass. Longer lines than needed are accepted as padding.
  if (p.bytesPerLine <= 0 || static_cast<size_t>(p.bytesPerLine) < NeededBytes(p))
    return Fail(error, "Bytes per line " + std::to_string(p.bytesPerLine) + " do not hold " +
                           std::to_string(p.pixelsPerLine) + " pixels");
  // With -1 lines there is no product to check; Add holds such a frame to kMaxBytes as the data
  // arrives.
  if (p.lines > 0 && static_cast<size_t>(p.bytesPerLine) * static_cast<size_t>(p.lines) > kMaxBytes)
    return Fail(error, "The frame is too large");
  if (single) {
    if (passes_ > 0) return Fail(error, "A one-pass frame after other frames");
    if (!p.lastFrame) return Fail(error, "A one-pass frame that is not the last");
  } else {
    // Red, Green and Blue are consecutive in the enum, so they give the bits 1, 2 and 4 and a full
    // set is 7. Red followed by a last green gives 3 and is refused below.
    const unsigned bit = 1u << (p.format - FrameParams::Red);
    if (passMask_ & bit) return Fail(error, "A colour pass repeated");
    // A pass with -1 lines can only have its width compared here; End compares the height once the
    // data is counted.
    if (passes_ > 0 && (p.pixelsPerLine != width_ || (height_ > 0 && p.lines != -1 && p.lines != height_)))
      return Fail(error, "The colour passes differ in size");
    if (p.lastFrame && (passMask_ | bit) != 7u) return Fail(error, "The last pass leaves a colour missing");
    passMask_ |= bit;
  }
  cur_ = p;
  inFrame_ = true;
  data_.clear();
  // The announced size is only reserved up to a bound: a device that
  // announces a gigabyte and sends a few bytes must not cost the gigabyte.
  if (p.lines > 0)
    data_.reserve(std::min(static_cast<size_t>(p.bytesPerLine) * static_cast<size_t>(p.lines), kReserveAtMost));
  return true;
}

bool SaneFrameAssembler::Add(const uint8_t* data, size_t n, std::string* error) {
  if (!inFrame_) return Fail(error, "Data outside a frame");
  if (n == 0) return true;
  const size_t limit = cur_.lines > 0 ? static_cast<size_t>(cur_.bytesPerLine) * static_cast<size_t>(cur_.lines)
                                      : kMaxBytes;
  // The buffer never grows past the limit, so this subtraction cannot wrap, whereas adding n to
  // the size could.
  if (n > limit - data_.size()) return Fail(error, "More data than the frame's parameters announce");
  data_.insert(data_.end(), data, data + n);
  return true;
}

bool SaneFrameAssembler::End(std::string* error) {
  if (!inFrame_) return Fail(error, "No frame to end");
  const size_t bpl = static_cast<size_t>(cur_.bytesPerLine);
  if (data_.size() % bpl != 0)
    return Fail(error, "The data end inside a line (" + std::to_string(data_.size()) + " bytes, " +
                           std::to_string(bpl) + " per line)");
  const size_t lines = data_.size() / bpl;
  if (cur_.lines > 0 && lines != static_cast<size_t>(cur_.lines))
    return Fail(error, "The frame holds " + std::to_string(lines) + " of " + std::to_string(cur_.lines) + " lines");
  if (lines == 0) return Fail(error, "The frame holds no data");
  // Only a frame with -1 lines can be too tall here, since Begin bounds announced counts. At 1
  // byte per line, the byte limit alone would let 2^30 lines through.
  if (lines > static_cast<size_t>(kMaxSide)) return Fail(error, "The frame is too large");
  const int h = static_cast<int>(lines);
  const bool single = cur_.format == FrameParams::Gray || cur_.format == FrameParams::Rgb;
  if (passes_ == 0) {
    width_ = cur_.pixelsPerLine;
    height_ = h;
    image_ = cv::Mat(h, width_, CV_8UC3, cv::Scalar::all(0));
  } else if (h != height_) {
    return Fail(error, "The colour passes differ in size");
  }
  const int bytesPerSample = cur_.depth == 16 ? 2 : 1;
  // Copies the two bytes because a sample may lie at an odd address. Shifting the value, not
  // picking a byte, gives the high byte on either host order: 0x1234 becomes 0x12.
  auto sample = [bytesPerSample](const uint8_t* p) -> uint8_t {
    if (bytesPerSample == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);  // host byte order
    return static_cast<uint8_t>(v >> 8);
  };
  for (int y = 0; y < h; ++y) {
    // Stepping by the announced line length, not by the pixel width, skips the padding.
    const uint8_t* src = data_.data() + static_cast<size_t>(y) * bpl;
    uint8_t* dst = image_.ptr<uint8_t>(y);
    if (cur_.format == FrameParams::Gray) {
      for (int x = 0; x < width_; ++x) {
        uint8_t v;
        // The leftmost pixel is the top bit. Pixel 9 is in byte 1 (9 >> 3) and is shifted down by
        // 7 - 1 = 6.
        if (cur_.depth == 1)
          v = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        else
          v = sample(src + static_cast<size_t>(x) * bytesPerSample);
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
    } else if (cur_.format == FrameParams::Rgb) {
      for (int x = 0; x < width_; ++x) {
        const uint8_t* s = src + static_cast<size_t>(x) * 3 * bytesPerSample;
        dst[3 * x + 2] = sample(s);
        dst[3 * x + 1] = sample(s + bytesPerSample);
        dst[3 * x] = sample(s + 2 * bytesPerSample);
      }
    } else {
      // Only this pass's channel is written and the other two keep their values, so the passes may
      // come in any order.
      const int channel = cur_.format == FrameParams::Red ? 2 : cur_.format == FrameParams::Green ? 1 : 0;
      for (int x = 0; x < width_; ++x) dst[3 * x + channel] = sample(src + static_cast<size_t>(x) * bytesPerSample);
    }
  }
  ++passes_;
  inFrame_ = false;
  data_.clear();
  // clear() alone keeps the capacity, which may be large; this asks for the memory back.
  data_.shrink_to_fit();
  if (single || cur_.lastFrame) complete_ = true;
  return true;
}

}  // namespace zen::acquire
