/*
 * Plays recordings through a converter object that delivers each picture by an event rather than
 * as a return value. open() picks a conversion class, opens the file and copies the converter's
 * settings into the VideoState; applySettings() carries edited settings back. readFrame() borrows
 * the event handler for one conversion, then restores the standing one, which passes pictures to
 * convertedOutside. The copy out of the converter's bitmap is shared by both handlers.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "zen/video/converter.h"

namespace zen::video {

namespace {
std::string ErrorText(const ConverterError& e) {
  return "code " + std::to_string(e.code()) + ": " + e.what();
}
}  // namespace

int16_t ConversionClassForSetting(int setting) {
  // A class the converter does not know would make the write raise before
  // anything opened.
  return static_cast<int16_t>(setting >= 0 && setting <= 4 ? setting : 1);
}

// Turns a 24- or 32-bit bitmap into a top-down three-channel picture. The header is checked
// against the bytes present before a row is read, and out is assigned only at the end, so a
// refusal leaves it as it was.
bool CopyConvertedBitmap(const ConvertedBitmap& bmp, cv::Mat& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (bmp.bitCount != 24 && bmp.bitCount != 32)
    return fail("converted bitmap of " + std::to_string(bmp.bitCount) + " bits per pixel");
  const int64_t w = bmp.width;
  // Widened before negation, since the lowest 32-bit value has no positive counterpart.
  const int64_t h = bmp.height < 0 ? -int64_t(bmp.height) : int64_t(bmp.height);
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
    return fail("converted bitmap of " + std::to_string(bmp.width) + " x " + std::to_string(bmp.height));
  const int64_t bpp = bmp.bitCount / 8;
  // Rows are padded to multiples of 4 bytes: 5 pixels of 3 bytes are 15 bytes and take 16.
  const int64_t stride = (w * bpp + 3) / 4 * 4;
  if (static_cast<int64_t>(bmp.bits.size()) < stride * h)
    return fail("converted bitmap holds " + std::to_string(bmp.bits.size()) + " bytes, its header says " +
                std::to_string(stride * h));
  cv::Mat m(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  // A positive height means the last row is stored first: with 3 rows, picture row 0 comes from
  // stored row 2.
  const bool bottomUp = bmp.height > 0;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* src = bmp.bits.data() + (bottomUp ? h - 1 - y : y) * stride;
    uint8_t* dst = m.ptr<uint8_t>(static_cast<int>(y));
    if (bpp == 3) {
      std::memcpy(dst, src, static_cast<size_t>(w * 3));
    } else {
      // The fourth byte of each pixel is dropped; the other three keep their order.
      for (int64_t x = 0; x < w; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
      }
    }
  }
  out = std::move(m);
  return true;
}

// binding must not be null, because listen() uses it without a test.
ConverterSource::ConverterSource(std::unique_ptr<ConverterBinding> binding, int conversionSetting)
    : binding_(std::move(binding)), conversionSetting_(conversionSetting) {
  listen();
}

void ConverterSource::listen() {
  // convertedOutside is looked up when the event fires, so it may be set or cleared after
  // construction. A bitmap that cannot be copied is dropped silently here.
  binding_->converted = [this](const ConvertedBitmap& bmp) {
    if (!convertedOutside) return;
    cv::Mat m;
    if (CopyConvertedBitmap(bmp, m, nullptr)) convertedOutside(m);
  };
}

ConverterSource::~ConverterSource() {
  if (!binding_) return;
  // Detached before closing, so that an event raised by Close() cannot call into an object being
  // destroyed.
  binding_->converted = nullptr;
  try {
    binding_->Close();
  } catch (...) {
    // Closing has nothing left to report to.
  }
}

OpenResult ConverterSource::open(VideoState& s) {
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be examined is reported as not
  // found.
  if (!std::filesystem::is_regular_file(s.fileName, ec)) return {false, "file not found: " + s.fileName};
  ConverterBinding& c = *binding_;
  try {
    c.TakeNotices();  // what an earlier call left is not this open's
    notice_.clear();
    c.SetConversionClass(ConversionClassForSetting(conversionSetting_));
    try {
      c.Open(s.fileName);
    } catch (const ConverterError&) {
      // The conversion library reads what the processor path refuses.
      c.SetConversionClass(2);
      s.conversionClass = 2;
      c.Open(s.fileName);
    }
    opened_ = true;
    fileName_ = s.fileName;
    s.sourceType = kSourceVsf;
    s.frameCount = c.NumFrames();
    // Both sides come packed in one value, width in the upper 16 bits: 0x05000320 is 1280 x 800.
    // The unsigned cast keeps a width above 32767 from turning negative in the shift.
    const uint32_t px = static_cast<uint32_t>(c.FramePixcels());
    s.width = static_cast<int32_t>(px >> 16);
    s.height = static_cast<int32_t>(px & 0xffff);
    s.gain = c.Gain();
    s.frameOffset = 0;
    s.gamma = c.Gamma();
    s.enhance = c.Enhance();
    s.rgbMatrix = static_cast<int16_t>(c.RGBMatrixCorrect());
    // Read back from the converter, so it replaces the 2 noted by the fallback above.
    s.conversionClass = c.ConversionClass();
    s.wbPreset = c.WhiteBalance();
    s.chroma = c.Chroma();
    c.GetAwbSamplePos(s.wbSampleX, s.wbSampleY);
    // Has to precede the gain reads below, so that the state takes the gains as they stand after
    // this call.
    if (s.wbPreset == 5 && s.wbSampleX == -1) c.SetFwb();
    s.wbGainR = c.WBGainR();
    s.wbGainB = c.WBGainB();
    s.wbGainG = c.WBGainG();
    s.hue = c.Hue();
    s.brightness = c.Brightness();
    s.contrast = c.Contrast();
    s.chromaGainNum = c.ChromaGainNum();
    s.chromaGainDen = c.ChromaGainDenom();
    s.camera[kShutter] = "1/" + std::to_string(c.ShutterSpeed());
    s.lowPass = c.EnableLPF();
    s.knee = c.Knee();
    // -1 is replaced by 1 in both the state and the converter, which keeps the two in step.
    if (s.knee == -1) {
      s.knee = 1;
      c.SetKnee(1);
    }
    s.frameRate = c.FrameRate();
    s.camera[kImagerMake] = "VEM Vistrom";
    std::string model = c.DrpType();
    if (model.size() > 255) model.resize(255);
    s.camera[kImagerModel] = model;
    s.tzero = std::abs(s.frameOffset);
    // Zero at this point, so readFrame() uses n unchanged until applySettings() brings another
    // offset.
    frameOffset_ = s.frameOffset;
    s.currentFrame = 0;
    s.firstFrame = s.markIn = s.batchFirst = c.RecordedBegin();
    s.lastFrame = s.markOut = s.batchLast = c.RecordedEnd();
    for (const std::string& n : c.TakeNotices()) notice_ += (notice_.empty() ? "" : "; ") + n;
    return {true, {}};
  } catch (const ConverterError& e) {
    return {false, ErrorText(e)};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

bool ConverterSource::readFrame(int n, cv::Mat& out, std::string* error) {
  if (!opened_) {
    if (error) *error = "no recording open";
    return false;
  }
  bool ready = false;
  std::string copyError;
  cv::Mat picture;
  // This handler refers to locals of this call, so listen() must replace it before they go out of
  // scope; the error path and the normal path both do so. Meanwhile convertedOutside does not
  // receive the picture.
  binding_->converted = [&](const ConvertedBitmap& bmp) {
    ready = CopyConvertedBitmap(bmp, picture, &copyError);
  };
  try {
    // The offset is added here and not by the caller: frame 10 with an offset of 3 asks for 13.
    binding_->SetCurrentFrame(n + frameOffset_);
    // Convert fires the event before it returns or not at all, so the wait
    // for it ends here.
    binding_->Convert();
  } catch (const ConverterError& e) {
    listen();
    // The reader's failure to find a frame (code 3) has no text of its own;
    // in a recording cut short it is the end of the file.
    if (error) {
      *error = ErrorText(e);
      // ErrorText() yields just "code 3: " in this case, so the result reads "code 3: ", the file
      // name, then ": file ends before frame 12".
      if (e.code() == 3 && std::string_view(e.what()).empty())
        *error += fileName_ + ": file ends before frame " + std::to_string(n);
    }
    return false;
  }
  listen();
  // Two causes meet here: an empty copyError means no event came, otherwise the bitmap was
  // refused. Either way out keeps its earlier picture.
  if (!ready) {
    if (error) *error = copyError.empty() ? "(frame " + std::to_string(n) + " not converted)" : copyError;
    return false;
  }
  out = std::move(picture);
  return true;
}

// Does nothing before a recording is open. The conversion class is not written, so the one chosen
// by open() stays. Exceptions are not caught here: a setter that throws skips the rest and leaves
// the old frame offset in force.
void ConverterSource::applySettings(const VideoState& s) {
  if (!opened_) return;
  ConverterBinding& c = *binding_;
  c.SetGamma(s.gamma);
  c.SetGain(s.gain);
  c.SetEnhance(s.enhance);
  c.SetRGBMatrixCorrect(s.rgbMatrix);
  c.SetKnee(s.knee);
  c.SetWhiteBalance(s.wbPreset);
  c.SetChroma(s.chroma);
  c.SetWBGainR(s.wbGainR);
  c.SetWBGainG(s.wbGainG);
  c.SetWBGainB(s.wbGainB);
  c.SetHue(s.hue);
  c.SetBrightness(s.brightness);
  c.SetContrast(s.contrast);
  // The numerator is read-only on the converter; the denominator is the
  // member that takes a write.
  c.SetChromaGainDenom(s.chromaGainDen);
  c.SetEnableLPF(s.lowPass);
  // Not sent to the converter; readFrame() adds it to the frame number.
  frameOffset_ = s.frameOffset;
}

}  // namespace zen::video
