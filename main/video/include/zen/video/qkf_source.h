// QKF recordings (source type 7): a chunk file with camera and recording
// information, an optional dark frame, a settings block and raw 8-bit frames,
// read by offset and developed to 24 bits one frame at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zen/video/frame_source.h"
#include "zen/video/locate.h"
#include "zen/video/qkf_settings.h"

namespace zen::video {

// The frame rates the settings tool offers.
inline constexpr const char* kQkfFrameRates =
    "50,100,125,250,500,1000,2000,3000,4000,5000,6000,8000,10000,20000,30000,40000,60000,80000,100000,200000";

struct QkfTime {
  int year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Whether the development may use its 256-bit row loops where the processor
// has them (on by default; tests turn it off to check the 128-bit loops).
void SetQkfDevelopWide(bool allowed);

// The reader of one recording.
class TQKSCFILECAM : public QkfDevelopSettings {
 public:
  TQKSCFILECAM();
  ~TQKSCFILECAM() override;
  TQKSCFILECAM(const TQKSCFILECAM&) = delete;
  TQKSCFILECAM& operator=(const TQKSCFILECAM&) = delete;

  // Opens the file and scans its header; the first frame is decoded at once.
  // 0, or -1 with the reason.
  int Create(const std::string& path, std::string* error);
  // Reads and develops frame n (first..last) into the output bitmap; false
  // with the reason, the output then unchanged.
  bool ReadFrame(int n, std::string* error);
  const cv::Mat& output() const { return output_; }
  // Tests: develop through the plain pixel-by-pixel path instead.
  void setReferenceDevelop(bool on) { reference_ = on; }

  int firstFrame() const { return first_; }
  int lastFrame() const { return last_; }
  int frameRate() const { return rate_; }
  bool colour() const { return colour_; }
  bool darkSubtraction() const { return darkOn_; }
  int settingsVersion() const { return settingsVersion_; }
  const std::array<int, 4>& window() const { return window_; }  // x0, y0, x1, y1
  bool hasRecordingTime() const { return hasTime_; }
  const QkfTime& recordingTime() const { return time_; }
  // Means of the last colour frame (red, green, blue).
  const std::array<int, 3>& means() const { return means_; }

  int whiteBalance() const override { return wb_; }
  void setWhiteBalance(int preset) override;
  bool tablesBuilt() const override { return built_; }
  void setTablesBuilt(bool built) override { built_ = built; }
  std::array<int, 3> customWhite() const override { return custom_; }
  void setCustomWhite(int red, int green, int blue) override;
  int chromaPercent() const override { return chroma_; }
  void setChromaPercent(int percent) override { chroma_ = percent; }
  int gammaPreset() const override { return gamma_; }
  void setGammaPreset(int preset) override { gamma_ = preset; }
  int enhanceLevel() const override { return enhance_; }
  void setEnhanceLevel(int level) override { enhance_ = level; }
  int rotation() const override { return rotation_; }
  void setRotation(int degrees) override { rotation_ = degrees; }

 private:
  int ReadHeader(std::string* error);
  bool readAt(uint64_t offset, void* dst, size_t n);
  void applySettings(const uint8_t* block);
  void decode();
  void developFast(cv::Mat& out);       // steps 1-3
  void developReference(cv::Mat& out);  // the same, pixel by pixel
  void buildTables();

  int fd_ = -1;
  uint64_t fileSize_ = 0;
  std::string fileName_;
  int first_ = 0, last_ = 0;
  uint64_t frameArea_ = 0, stride_ = 0;
  int32_t frameDataSize_ = 0;
  int rate_ = 0;
  std::array<int, 4> window_{};
  int width_ = 0, height_ = 0;
  bool colour_ = false, darkOn_ = false;
  int extraDark_ = 0;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> dark_;
  int darkWidth_ = 512, darkHeight_ = 512;
  std::vector<uint8_t> mosaic_;  // the raw window after dark subtraction
  cv::Mat green_, greenPlane_, output_;
  cv::Mat green1_, stage_[2];  // the unfiltered green plane; between the steps
  std::vector<uint8_t> phase_, redRow_, blueRow_;
  std::vector<uint16_t> colSum_;
  bool reference_ = false;
  std::array<std::array<uint8_t, 256>, 3> tables_{};
  // The tables as one scale factor each, set only where the vector scaling
  // gives every entry of its table exactly.
  std::array<float, 3> tableScale_{1.f, 1.f, 1.f};
  std::array<bool, 3> tableIdentity_{};  // the brightest channel's table is i -> i
  bool tablesAsScale_ = false;
  bool built_ = false;
  std::array<int, 3> means_{1, 1, 1};
  std::array<int, 3> custom_{255, 255, 255};
  int chroma_ = 100, gamma_ = 0, wb_ = 4, enhance_ = 2;
  bool greenFilter_ = true;
  int rotation_ = 0;
  int settingsVersion_ = 0;
  bool hasTime_ = false;
  QkfTime time_;
};

class QkfSource : public FrameSource {
 public:
  explicit QkfSource(LocateFn locate = {});
  OpenResult open(VideoState& state) override;
  bool readFrame(int n, cv::Mat& out, std::string* error) override;
  void rebind(VideoState& state) override {
    if (state_) state_ = &state;
  }
  TQKSCFILECAM& reader() { return reader_; }

 private:
  LocateFn locate_;
  TQKSCFILECAM reader_;
  VideoState* state_ = nullptr;
  bool opened_ = false;
};

}  // namespace zen::video
