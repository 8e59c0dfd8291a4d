// The description of one opened medium: an 8378-byte little-endian record
// stored in batch jobs, desktops and the `qlzt` chunk of exported AVI files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace zen::video {

enum SourceType : int32_t {
  kSourceAvi = 0,
  kSourceVsf = 1,
  kSourceTif = 3,
  kSourceJpg = 4,
  kSourceBmp = 5,
  kSourceBay = 6,
  kSourceQkf = 7,
  kSourceCine = 8,
};

// Camera texts, in record order.
enum CameraText {
  kImagerMake, kImagerModel, kOrigin, kLensFocalLength, kShutter, kAperture, kTimeVectorFile,
  kReferenceSystem, kLocationX, kLocationY, kLocationZ, kThetaX, kThetaY, kThetaZ, kComments,
  kMiiFileName, kBatchOutputFile, kCameraTextCount
};

struct VideoState {
  static constexpr size_t kSize = 8378;

  // Texts are UTF-8 in memory; only encoding cuts them to 255 bytes.
  std::string fileName;            // 0
  std::string sequenceBase;        // 256, "/" separated
  int32_t digitCount = 0;          // 512
  int32_t sourceType = 0;          // 516
  std::string paddedFrameText;     // 520
  int32_t tzero = 0;               // 776
  int32_t frameRate = 0;           // 780
  std::string description;         // 784
  int32_t frameCount = 0;          // 1040
  int32_t currentFrame = 0;        // 1044
  std::string frameNumberText;     // 1048
  float period = 0;                // 1304
  int16_t gain = 0, gamma = 0, enhance = 0, wbPreset = 0, chroma = 0, conversionClass = 0,
          knee = 0;                // 1308..1321
  int32_t frameOffset = 0;         // 1322
  std::array<std::string, kCameraTextCount> camera;  // 1326
  int32_t batchFormat = 0;         // 5678
  int32_t batchQuality = 0;        // 5682
  int32_t batchCodec = 0;          // 5686
  int32_t batchFirst = 0;          // 5690
  int32_t batchLast = 0;           // 5694
  int32_t width = 0;               // 5698
  int32_t height = 0;              // 5702
  std::array<int32_t, 3> reserved5706{};  // 5706
  int32_t calibUnit = 0;           // 5718
  int16_t wbSampleX = 0, wbSampleY = 0;  // 5722
  int16_t bayerWbMode = 0;         // 5726
  int16_t bayerWhiteR = 0, bayerWhiteG = 0, bayerWhiteB = 0;  // 5728
  std::array<uint8_t, 4> flags{};  // 5734
  float calibScale = 0;            // 5738
  int16_t hue = 0, contrast = 0, brightness = 0;  // 5742
  int16_t reserved5748 = 0;        // 5748
  int16_t chromaGainNum = 0, chromaGainDen = 0;  // 5750
  double wbGainR = 0, wbGainG = 0, wbGainB = 0;  // 5754
  int32_t lowPass = 0;             // 5778
  int32_t reserved5782 = 0;        // 5782
  std::array<std::string, 9> batchTexts;  // 5786
  std::array<float, 4> calibPoints{};     // 8090: point 1 X, Y, point 2 X, Y
  int32_t firstFrame = 0;          // 8106
  int32_t lastFrame = 0;           // 8110
  int32_t markIn = 0;              // 8114
  int32_t markOut = 0;             // 8118
  int16_t lutSelect = 0;           // 8122
  int16_t rgbMatrix = 0;           // 8124
  std::array<uint8_t, 252> reserved8126{};  // 8126

  // The values a new window has before any loader runs.
  static VideoState NewWindow();

  // Exactly kSize bytes; texts in the system code page, zero-filled tails.
  std::vector<uint8_t> encode() const;
  // Decodes the first kSize bytes; false (and nothing changed) when fewer.
  bool decode(std::span<const uint8_t> bytes);
};

// Field-by-field copies. Both also copy the look-up-table selection and the
// RGB matrix switch, which the converter settings depend on.
void CopyVideoState(const VideoState& source, VideoState& target);
void CopyConverterSettings(const VideoState& source, VideoState& target);
// The recording and camera settings a duplicated run takes from its
// original: like CopyVideoState, plus the frame count, the current frame and
// the frame-number text, without the flag bytes, the word at 5748 and the
// last four batch texts.
void CopyStateSettings(const VideoState& source, VideoState& target);

// Body of the `qlzt` chunk written into exported AVI files: the copyable
// part of the state with T-zero rebased to the export's first frame (the
// window's mark-in).
std::vector<uint8_t> buildQlzt(const VideoState& state);
// Takes T-zero, rate, description and the first 16 camera texts from a chunk
// of at least kSize bytes; false (nothing taken) for a shorter one.
bool applyQlzt(VideoState& state, std::span<const uint8_t> chunk);

// A camera view of a test data set: T-zero, rate and texts by kind-V code.
// The rate is used as given; SetupFrameRange's rule for rates <= 0 applies.
void applyCameraView(VideoState& state, int tzero, int rate, const std::map<int, std::string>& textsByCode);

}  // namespace zen::video
