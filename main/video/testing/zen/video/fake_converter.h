// A scripted converter for tests: every value is a public field, every call
// is recorded in order, Open fails for the classes listed, and Convert
// delivers a generated picture unless told not to.
#pragma once

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zen/video/converter.h"

namespace zen::video {

class FakeConverter : public ConverterBinding {
 public:
  std::vector<std::string> calls;
  std::set<int> failOpenForClass;
  int16_t conversionClass = 1;
  int32_t numFrames = 50, width = 32, height = 16;
  int16_t gain = 0, gamma = 0, enhance = 0, whiteBalance = 0, chroma = 100, hue = 0, brightness = 0, contrast = 0;
  int16_t chromaGainNum = 100, chromaGainDenom = 100, knee = 0;
  int32_t rgbMatrix = 0, lpf = 0, shutter = 2000, frameRate = 500, recordedBegin = 0, recordedEnd = 49;
  int16_t awbX = 0, awbY = 0;
  double wbR = 1, wbG = 1, wbB = 1;
  std::string drpType = "QX3A";
  int32_t currentFrame = -1;
  bool deliver = true;        // Convert fires the event
  bool badHeader = false;     // the event's header claims more rows than its buffer has
  int32_t framesInFile = INT32_MAX;  // Convert fails from this frame on as a read past the end does
  bool open = false;
  int16_t lutSel = 0;
  // The camera has no low-pass filter: the switch reads back 0.
  bool noLowPass = false;
  // What an Open that succeeds says about the file: it becomes the pending
  // notices, which TakeNotices hands out (and empties).
  std::vector<std::string> openNotices, notices;
  // Run inside the dialog calls (a Converted fired from the dialog).
  std::function<void()> duringChromaDlg, duringLutDlg;
  // What the dialogs leave behind.
  int16_t chromaDlgNum = 120, chromaDlgDenom = 100, chromaDlgHue = 15;

  // Frame n's picture: every byte of pixel (x, y) channel c is n + x + 3y + c.
  static uint8_t Value(int n, int x, int y, int c) { return static_cast<uint8_t>(n + x + 3 * y + c); }

  void Open(const std::string& path) override {
    calls.push_back("Open " + path);
    if (failOpenForClass.count(conversionClass)) throw ConverterError(10, "cannot open for this class");
    open = true;
    notices = openNotices;
  }
  void Close() override { calls.push_back("Close"); open = false; }
  std::vector<std::string> TakeNotices() override { return std::exchange(notices, {}); }
  int16_t ConversionClass() override { return conversionClass; }
  void SetConversionClass(int16_t v) override {
    calls.push_back("ConversionClass " + std::to_string(v));
    if (v > 4) throw ConverterError(215, "Invalid Conversion class set.");
    conversionClass = v;
  }
  int32_t NumFrames() override { need(); return numFrames; }
  int32_t FramePixcels() override { need(); return (width << 16) | height; }
  int16_t Gain() override { need(); return gain; }
  void SetGain(int16_t v) override { set("Gain", v); gain = v; }
  int16_t Gamma() override { need(); return gamma; }
  void SetGamma(int16_t v) override { set("Gamma", v); gamma = v; }
  int16_t Enhance() override { need(); return enhance; }
  void SetEnhance(int16_t v) override { set("Enhance", v); enhance = v; }
  int32_t RGBMatrixCorrect() override { need(); return rgbMatrix; }
  void SetRGBMatrixCorrect(int32_t v) override { set("RGBMatrixCorrect", v); rgbMatrix = v; }
  int16_t WhiteBalance() override { need(); return whiteBalance; }
  void SetWhiteBalance(int16_t v) override { set("WhiteBalance", v); whiteBalance = v; }
  int16_t Chroma() override { need(); return chroma; }
  void SetChroma(int16_t v) override { set("Chroma", v); chroma = v; }
  void GetAwbSamplePos(int16_t& x, int16_t& y) override { need(); x = awbX; y = awbY; }
  void SetFwb() override { need(); calls.push_back("SetFwb"); }
  double WBGainR() override { need(); return wbR; }
  void SetWBGainR(double v) override { set("WBGainR", v); wbR = v; }
  double WBGainG() override { need(); return wbG; }
  void SetWBGainG(double v) override { set("WBGainG", v); wbG = v; }
  double WBGainB() override { need(); return wbB; }
  void SetWBGainB(double v) override { set("WBGainB", v); wbB = v; }
  int16_t Hue() override { need(); return hue; }
  void SetHue(int16_t v) override { set("Hue", v); hue = v; }
  int16_t Brightness() override { need(); return brightness; }
  void SetBrightness(int16_t v) override { set("Brightness", v); brightness = v; }
  int16_t Contrast() override { need(); return contrast; }
  void SetContrast(int16_t v) override { set("Contrast", v); contrast = v; }
  int16_t ChromaGainNum() override { need(); return chromaGainNum; }
  int16_t ChromaGainDenom() override { need(); return chromaGainDenom; }
  void SetChromaGainDenom(int16_t v) override { set("ChromaGainDenom", v); }
  int32_t ShutterSpeed() override { need(); return shutter; }
  int32_t EnableLPF() override { need(); return noLowPass ? 0 : lpf; }
  void SetEnableLPF(int32_t v) override { set("EnableLPF", v); lpf = v; }
  int16_t Knee() override { need(); return knee; }
  void SetKnee(int16_t v) override { set("Knee", v); knee = v; }
  int32_t FrameRate() override { need(); return frameRate; }
  std::string DrpType() override { need(); return drpType; }
  int32_t RecordedBegin() override { need(); return recordedBegin; }
  int32_t RecordedEnd() override { need(); return recordedEnd; }
  void SetLutSel(int16_t v) override { set("LutSel", v); lutSel = v; }
  void SetAwbSamplePos(int16_t x, int16_t y) override {
    set("SetAwbSamplePos", x);
    // Appended in turn, not "," + ...: GCC 12 warns falsely
    // (-Wstringop-overflow) on that insert.
    calls.back().append(",").append(std::to_string(y));
    awbX = x;
    awbY = y;
    // The gains follow the sample at once.
    wbR = 1.0 + x / 1000.0;
    wbG = 1.0;
    wbB = 1.0 + y / 1000.0;
  }
  void CustomChromaDlg() override {
    need();
    calls.push_back("CustomChromaDlg");
    if (duringChromaDlg) duringChromaDlg();
    chromaGainNum = chromaDlgNum;
    chromaGainDenom = chromaDlgDenom;
    hue = chromaDlgHue;
  }
  void CustomLutDlg() override {
    need();
    calls.push_back("CustomLutDlg");
    if (duringLutDlg) duringLutDlg();
  }
  void SetCurrentFrame(int32_t n) override { set("CurrentFrame", n); currentFrame = n; }
  void Convert() override {
    need();
    calls.push_back("Convert");
    if (currentFrame >= framesInFile) throw ConverterError(3, "");
    if (!deliver || !converted) return;
    const int stride = (width * 3 + 3) / 4 * 4;
    bits_.assign(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          bits_[static_cast<size_t>(height - 1 - y) * stride + 3 * x + c] = Value(currentFrame, x, y, c);
    ConvertedBitmap b;
    b.width = width;
    b.height = badHeader ? height + 1 : height;
    b.bitCount = 24;
    b.bits = bits_;
    converted(b);
  }

 private:
  void need() {
    if (!open) throw ConverterError(215, "not initialized");
  }
  template <class T>
  void set(const char* name, T v) {
    need();
    calls.push_back(std::string(name) + " " + std::to_string(v));
  }
  std::vector<uint8_t> bits_;
};

}  // namespace zen::video
