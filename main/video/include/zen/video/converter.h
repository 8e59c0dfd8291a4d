// The converter object as a video window uses it: the members a window calls
// to open a recording, read its description back and convert frames, with
// the converted event delivered through a callback. The program binds it to
// the COM-like converter object; tests bind it to a scripted fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/video/frame_source.h"

namespace zen::video {

// What every member raises on failure: the converter's code and message.
class ConverterError : public std::runtime_error {
 public:
  ConverterError(int32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// One converted picture as the converter hands it out: a device-independent
// bitmap whose rows run bottom-up, each padded to a multiple of 4 bytes. It
// stays the converter's; the receiver copies what it needs during the call.
struct ConvertedBitmap {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows run top-down
  int32_t bitCount = 0;
  std::span<const uint8_t> bits;
};

class ConverterBinding {
 public:
  virtual ~ConverterBinding() = default;
  virtual void Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual int16_t ConversionClass() = 0;
  virtual void SetConversionClass(int16_t v) = 0;
  virtual int32_t NumFrames() = 0;
  virtual int32_t FramePixcels() = 0;
  virtual int16_t Gain() = 0;
  virtual void SetGain(int16_t v) = 0;
  virtual int16_t Gamma() = 0;
  virtual void SetGamma(int16_t v) = 0;
  virtual int16_t Enhance() = 0;
  virtual void SetEnhance(int16_t v) = 0;
  virtual int32_t RGBMatrixCorrect() = 0;
  virtual void SetRGBMatrixCorrect(int32_t v) = 0;
  virtual int16_t WhiteBalance() = 0;
  virtual void SetWhiteBalance(int16_t v) = 0;
  virtual int16_t Chroma() = 0;
  virtual void SetChroma(int16_t v) = 0;
  virtual void GetAwbSamplePos(int16_t& x, int16_t& y) = 0;
  virtual void SetFwb() = 0;
  virtual double WBGainR() = 0;
  virtual void SetWBGainR(double v) = 0;
  virtual double WBGainG() = 0;
  virtual void SetWBGainG(double v) = 0;
  virtual double WBGainB() = 0;
  virtual void SetWBGainB(double v) = 0;
  virtual int16_t Hue() = 0;
  virtual void SetHue(int16_t v) = 0;
  virtual int16_t Brightness() = 0;
  virtual void SetBrightness(int16_t v) = 0;
  virtual int16_t Contrast() = 0;
  virtual void SetContrast(int16_t v) = 0;
  virtual int16_t ChromaGainNum() = 0;
  virtual int16_t ChromaGainDenom() = 0;
  virtual void SetChromaGainDenom(int16_t v) = 0;
  virtual int32_t ShutterSpeed() = 0;
  virtual int32_t EnableLPF() = 0;
  virtual void SetEnableLPF(int32_t v) = 0;
  virtual int16_t Knee() = 0;
  virtual void SetKnee(int16_t v) = 0;
  virtual int32_t FrameRate() = 0;
  virtual std::string DrpType() = 0;
  virtual int32_t RecordedBegin() = 0;
  virtual int32_t RecordedEnd() = 0;
  virtual void SetCurrentFrame(int32_t n) = 0;
  // Members a converter may not offer: they raise 100 "Not support
  // operation." unless the binding has them.
  virtual void SetLutSel(int16_t v) {
    (void)v;
    notSupported();
  }
  virtual void SetAwbSamplePos(int16_t x, int16_t y) {
    (void)x;
    (void)y;
    notSupported();
  }
  // Modal dialogs of the converter; the converted event may fire while
  // they are open (live preview).
  virtual void CustomChromaDlg() { notSupported(); }
  virtual void CustomLutDlg() { notSupported(); }
  // Converts the current frame; the converter calls `converted` before it
  // returns, or not at all when the frame could not be converted.
  virtual void Convert() = 0;
  // What the converter said about the recording beside the last calls that
  // succeeded (an FPN correction it turned off, frames the file does not
  // hold), each naming the file; the list is emptied.
  virtual std::vector<std::string> TakeNotices() { return {}; }
  std::function<void(const ConvertedBitmap&)> converted;

 protected:
  [[noreturn]] static void notSupported() { throw ConverterError(100, "Not support operation."); }
};

// Copies a converted bitmap (24 or 32 bits per pixel) into a top-down BGR
// picture. False, with `out` untouched, when the header does not fit the
// buffer or the depth is not one of those.
bool CopyConvertedBitmap(const ConvertedBitmap& bmp, cv::Mat& out, std::string* error);

// A converter recording as a frame source.
class ConverterSource : public FrameSource {
 public:
  // `conversionSetting` is the program's VSFConversion setting.
  ConverterSource(std::unique_ptr<ConverterBinding> binding, int conversionSetting);
  ~ConverterSource() override;
  OpenResult open(VideoState& state) override;
  // Frame n of the loaded range: CurrentFrame := n + frame offset, Convert.
  // Without the event the previous picture stays and the error says so.
  bool readFrame(int n, cv::Mat& out, std::string* error) override;
  // Pushes the state's settings into the converter, in the converter's order.
  void applySettings(const VideoState& state);
  ConverterBinding& binding() { return *binding_; }
  // The class the next open asks for (the VSFConversion setting).
  void setConversionSetting(int setting) { conversionSetting_ = setting; }
  // The converter's notices of the last open, joined by "; ".
  std::string openNotice() const override { return notice_; }
  // A conversion outside readFrame (a dialog's live preview) hands its
  // picture here; null: such pictures are dropped.
  std::function<void(cv::Mat&)> convertedOutside;

 private:
  std::unique_ptr<ConverterBinding> binding_;
  int conversionSetting_;
  int frameOffset_ = 0;
  bool opened_ = false;
  std::string fileName_;
  std::string notice_;
  void listen();
};

// Conversion class the loader asks for: the setting, or 1 outside 0..4.
int16_t ConversionClassForSetting(int setting);

}  // namespace zen::video
