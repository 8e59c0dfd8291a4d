/*
 * Converts a VideoState to and from a fixed-size byte record and copies chosen groups of fields
 * between states. ForEachField holds the single list of offsets; encode runs it with a Writer and
 * decode with a Reader, so both directions share one layout. The copy functions differ in the
 * fields they leave out. buildQlzt joins a copy with encode to make a chunk, and applyQlzt decodes
 * one and takes over a few fields.
 */
#include "zen/video/video_state.h"

#include <algorithm>

#include "zen/base/codepage.h"
#include "zen/base/record.h"

namespace zen::video {

namespace {
constexpr size_t kText = 256;

// Calls io once for each field or array element with its byte offset. The offsets are the record
// format: changing one makes existing records read wrongly. Fields are packed without alignment
// gaps, so seven 16-bit values from 1308 end right at the 32-bit one at 1322.
template <typename F>
void ForEachField(VideoState& s, F&& io) {
  // io.text(offset, string&), io.i32(offset, int32_t&), ... in record order
  io.text(0, s.fileName);
  io.text(256, s.sequenceBase);
  io.i32(512, s.digitCount);
  io.i32(516, s.sourceType);
  io.text(520, s.paddedFrameText);
  io.i32(776, s.tzero);
  io.i32(780, s.frameRate);
  io.text(784, s.description);
  io.i32(1040, s.frameCount);
  io.i32(1044, s.currentFrame);
  io.text(1048, s.frameNumberText);
  io.f32(1304, s.period);
  // The array order is the record order: knee, at index 6, lands at 1308 + 12 = 1320. Reordering
  // the pointers would swap fields in the record.
  int16_t* conv[] = {&s.gain, &s.gamma, &s.enhance, &s.wbPreset, &s.chroma, &s.conversionClass, &s.knee};
  for (size_t i = 0; i < 7; ++i) io.i16(1308 + 2 * i, *conv[i]);
  io.i32(1322, s.frameOffset);
  // The next group starts at 5678 = 1326 + 17 * 256, so more than 17 camera texts would run into
  // it.
  for (size_t i = 0; i < s.camera.size(); ++i) io.text(1326 + kText * i, s.camera[i]);
  // Index 7 gives 5678 + 28 = 5706, the offset in the reserved field's name, which helps to check
  // the order.
  int32_t* words[] = {&s.batchFormat, &s.batchQuality, &s.batchCodec, &s.batchFirst, &s.batchLast,
                      &s.width, &s.height, &s.reserved5706[0], &s.reserved5706[1], &s.reserved5706[2],
                      &s.calibUnit};
  for (size_t i = 0; i < 11; ++i) io.i32(5678 + 4 * i, *words[i]);
  int16_t* bay[] = {&s.wbSampleX, &s.wbSampleY, &s.bayerWbMode, &s.bayerWhiteR, &s.bayerWhiteG, &s.bayerWhiteB};
  for (size_t i = 0; i < 6; ++i) io.i16(5722 + 2 * i, *bay[i]);
  for (size_t i = 0; i < 4; ++i) io.u8(5734 + i, s.flags[i]);
  io.f32(5738, s.calibScale);
  int16_t* tone[] = {&s.hue, &s.contrast, &s.brightness, &s.reserved5748, &s.chromaGainNum, &s.chromaGainDen};
  for (size_t i = 0; i < 6; ++i) io.i16(5742 + 2 * i, *tone[i]);
  io.f64(5754, s.wbGainR);
  io.f64(5762, s.wbGainG);
  io.f64(5770, s.wbGainB);
  io.i32(5778, s.lowPass);
  io.i32(5782, s.reserved5782);
  // There is room for nine texts here: 5786 + 9 * 256 = 8090, where the calibration points begin.
  for (size_t i = 0; i < s.batchTexts.size(); ++i) io.text(5786 + kText * i, s.batchTexts[i]);
  for (size_t i = 0; i < 4; ++i) io.f32(8090 + 4 * i, s.calibPoints[i]);
  io.i32(8106, s.firstFrame);
  io.i32(8110, s.lastFrame);
  io.i32(8114, s.markIn);
  io.i32(8118, s.markOut);
  io.i16(8122, s.lutSelect);
  io.i16(8124, s.rgbMatrix);
  // Carried along unread, so bytes found by decode are written again by encode.
  for (size_t i = 0; i < s.reserved8126.size(); ++i) io.u8(8126 + i, s.reserved8126[i]);
}

// Stores each field into the record. The references are non-const only to match Reader, so that
// ForEachField can drive either.
struct Writer {
  RecordWriter w;
  CodePage cp;
  void text(size_t off, std::string& v) { w.shortText(off, kText, v, cp); }
  void i32(size_t off, int32_t& v) { w.i32(off, v); }
  void i16(size_t off, int16_t& v) { w.i16(off, v); }
  void u8(size_t off, uint8_t& v) { w.u8(off, v); }
  void f32(size_t off, float& v) { w.f32(off, v); }
  void f64(size_t off, double& v) { w.f64(off, v); }
};

// The counterpart of Writer: the same method names, but each assigns the value found at the offset
// to the field.
struct Reader {
  RecordReader r;
  CodePage cp;
  void text(size_t off, std::string& v) { v = r.shortText(off, kText, cp); }
  void i32(size_t off, int32_t& v) { v = r.i32(off); }
  void i16(size_t off, int16_t& v) { v = r.i16(off); }
  void u8(size_t off, uint8_t& v) { v = r.u8(off); }
  void f32(size_t off, float& v) { v = r.f32(off); }
  void f64(size_t off, double& v) { v = r.f64(off); }
};
}  // namespace

// Starts from the defaults and sets the fields whose initial value differs. NormalizeRate treats
// the frame rate of -1 as unset and puts in a default.
VideoState VideoState::NewWindow() {
  VideoState s;
  s.frameRate = -1;
  s.reserved5706 = {-1, -1, -1};
  s.calibUnit = 6;
  s.calibScale = 1.0f;
  s.calibPoints = {-1.0f, -1.0f, -1.0f, -1.0f};
  return s;
}

std::vector<uint8_t> VideoState::encode() const {
  // Zero-filled first, so any byte that no field covers is written as zero.
  std::vector<uint8_t> out(kSize, 0);
  Writer w{RecordWriter(out), SystemCodePage()};
  ForEachField(const_cast<VideoState&>(*this), w);  // the writer only reads
  return out;
}

// Fails on fewer than kSize bytes and ignores any beyond that. Decoding goes into a scratch state,
// so this object changes only once the whole record has been read.
bool VideoState::decode(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return false;
  VideoState s;
  Reader r{RecordReader(bytes.first(kSize)), SystemCodePage()};
  ForEachField(s, r);
  *this = std::move(s);
  return true;
}

// Copies all fields of the record except frameCount, currentFrame, frameNumberText, calibPoints
// and reserved8126, which keep their values in b. buildQlzt relies on these gaps. A field added to
// the state has to be added here too, or it is silently left behind.
void CopyVideoState(const VideoState& a, VideoState& b) {
  b.fileName = a.fileName;
  b.sequenceBase = a.sequenceBase;
  b.firstFrame = a.firstFrame;
  b.lastFrame = a.lastFrame;
  b.markIn = a.markIn;
  b.markOut = a.markOut;
  b.digitCount = a.digitCount;
  b.sourceType = a.sourceType;
  b.paddedFrameText = a.paddedFrameText;
  b.tzero = a.tzero;
  b.frameRate = a.frameRate;
  b.description = a.description;
  b.period = a.period;
  b.gain = a.gain;
  b.gamma = a.gamma;
  b.enhance = a.enhance;
  b.wbPreset = a.wbPreset;
  b.chroma = a.chroma;
  b.conversionClass = a.conversionClass;
  b.knee = a.knee;
  b.frameOffset = a.frameOffset;
  b.camera = a.camera;
  b.batchFormat = a.batchFormat;
  b.batchQuality = a.batchQuality;
  b.batchCodec = a.batchCodec;
  b.batchFirst = a.batchFirst;
  b.batchLast = a.batchLast;
  b.width = a.width;
  b.height = a.height;
  b.reserved5706 = a.reserved5706;
  b.calibUnit = a.calibUnit;
  b.wbSampleX = a.wbSampleX;
  b.wbSampleY = a.wbSampleY;
  b.bayerWbMode = a.bayerWbMode;
  b.bayerWhiteR = a.bayerWhiteR;
  b.bayerWhiteG = a.bayerWhiteG;
  b.bayerWhiteB = a.bayerWhiteB;
  b.flags = a.flags;
  b.calibScale = a.calibScale;
  b.hue = a.hue;
  b.contrast = a.contrast;
  b.brightness = a.brightness;
  b.reserved5748 = a.reserved5748;
  b.chromaGainNum = a.chromaGainNum;
  b.chromaGainDen = a.chromaGainDen;
  b.wbGainR = a.wbGainR;
  b.wbGainG = a.wbGainG;
  b.wbGainB = a.wbGainB;
  b.lowPass = a.lowPass;
  b.reserved5782 = a.reserved5782;
  b.batchTexts = a.batchTexts;
  // Reloading a job or duplicating a window must not lose these two.
  b.lutSelect = a.lutSelect;
  b.rgbMatrix = a.rgbMatrix;
}

// Unlike CopyVideoState, this takes the frame count, current frame and frame number text along,
// but leaves the target's flags, reserved5748 and reserved5782 alone. Neither function copies
// calibPoints or reserved8126.
void CopyStateSettings(const VideoState& source, VideoState& target) {
  const VideoState a = source;  // scratch copy: source and target may alias
  VideoState& b = target;
  b.fileName = a.fileName;
  b.sequenceBase = a.sequenceBase;
  b.firstFrame = a.firstFrame;
  b.lastFrame = a.lastFrame;
  b.markIn = a.markIn;
  b.markOut = a.markOut;
  b.digitCount = a.digitCount;
  b.sourceType = a.sourceType;
  b.paddedFrameText = a.paddedFrameText;
  b.tzero = a.tzero;
  b.frameRate = a.frameRate;
  b.description = a.description;
  b.frameCount = a.frameCount;
  b.currentFrame = a.currentFrame;
  b.frameNumberText = a.frameNumberText;
  b.period = a.period;
  b.gain = a.gain;
  b.gamma = a.gamma;
  b.enhance = a.enhance;
  b.wbPreset = a.wbPreset;
  b.chroma = a.chroma;
  b.conversionClass = a.conversionClass;
  b.knee = a.knee;
  b.frameOffset = a.frameOffset;
  b.camera = a.camera;
  b.batchFormat = a.batchFormat;
  b.batchQuality = a.batchQuality;
  b.batchCodec = a.batchCodec;
  b.batchFirst = a.batchFirst;
  b.batchLast = a.batchLast;
  b.width = a.width;
  b.height = a.height;
  b.reserved5706 = a.reserved5706;
  // Only the first five texts are taken; the target keeps its others.
  for (size_t k = 0; k < 5; ++k) b.batchTexts[k] = a.batchTexts[k];
  b.calibUnit = a.calibUnit;
  b.calibScale = a.calibScale;
  b.wbSampleX = a.wbSampleX;
  b.wbSampleY = a.wbSampleY;
  b.bayerWbMode = a.bayerWbMode;
  b.bayerWhiteR = a.bayerWhiteR;
  b.bayerWhiteG = a.bayerWhiteG;
  b.bayerWhiteB = a.bayerWhiteB;
  b.hue = a.hue;
  b.contrast = a.contrast;
  b.brightness = a.brightness;
  b.chromaGainNum = a.chromaGainNum;
  b.chromaGainDen = a.chromaGainDen;
  b.wbGainR = a.wbGainR;
  b.wbGainG = a.wbGainG;
  b.wbGainB = a.wbGainB;
  b.lowPass = a.lowPass;
  // The converter settings of a duplicated window depend on these two.
  b.lutSelect = a.lutSelect;
  b.rgbMatrix = a.rgbMatrix;
}

// Carries over the picture adjustments only: gains, tone, white balance samples, low pass, lookup
// table and matrix choice. File, frame range, timing and Bayer white levels of the target stay.
// Both reserved words are included here, unlike in CopyStateSettings.
void CopyConverterSettings(const VideoState& source, VideoState& target) {
  const VideoState a = source;  // scratch copy: source and target may alias
  VideoState& b = target;
  b.gain = a.gain;
  b.gamma = a.gamma;
  b.enhance = a.enhance;
  b.wbPreset = a.wbPreset;
  b.chroma = a.chroma;
  b.conversionClass = a.conversionClass;
  b.knee = a.knee;
  b.wbSampleX = a.wbSampleX;
  b.wbSampleY = a.wbSampleY;
  b.hue = a.hue;
  b.contrast = a.contrast;
  b.brightness = a.brightness;
  b.reserved5748 = a.reserved5748;
  b.chromaGainNum = a.chromaGainNum;
  b.chromaGainDen = a.chromaGainDen;
  b.wbGainR = a.wbGainR;
  b.wbGainG = a.wbGainG;
  b.wbGainB = a.wbGainB;
  b.lowPass = a.lowPass;
  b.reserved5782 = a.reserved5782;
  b.lutSelect = a.lutSelect;
  b.rgbMatrix = a.rgbMatrix;
}

std::vector<uint8_t> buildQlzt(const VideoState& state) {
  VideoState scratch;  // all zero: count, current frame, calibration points
  CopyVideoState(state, scratch);
  // Makes tzero count from the marked start: tzero 100 with markIn 40 is stored as 60. The
  // subtraction runs in 64 bits, so it cannot overflow before the narrowing.
  scratch.tzero = static_cast<int32_t>(static_cast<int64_t>(state.tzero) - state.markIn);
  return scratch.encode();
}

// Takes only timing origin, rate, description and the leading camera texts from the chunk; file
// names, frame range and period stay as they are. A chunk too short to decode changes nothing.
bool applyQlzt(VideoState& state, std::span<const uint8_t> chunk) {
  VideoState c;
  if (!c.decode(chunk)) return false;
  state.tzero = c.tzero;
  state.frameRate = c.frameRate;
  state.description = c.description;
  // The bound is inclusive: the text at kMiiFileName is taken as well, and those after it are
  // kept.
  for (size_t i = 0; i <= kMiiFileName; ++i) state.camera[i] = c.camera[i];
  return true;
}

void applyCameraView(VideoState& s, int tzero, int rate, const std::map<int, std::string>& texts) {
  s.tzero = tzero;
  s.frameRate = rate;
  // A rate of 500 gives 0.002. Zero stands for no usable rate, and FrameForTime answers such a
  // period with tzero.
  s.period = rate > 0 ? static_cast<float>(1.0 / rate) : 0.0f;
  // A code missing from texts empties its field, so no value from an earlier view survives among
  // the fields listed below.
  auto take = [&](int code, std::string& field) {
    auto it = texts.find(code);
    field = it == texts.end() ? std::string() : it->second;
  };
  take(404, s.description);
  take(403, s.camera[kImagerMake]);
  take(402, s.camera[kOrigin]);
  take(405, s.camera[kLensFocalLength]);
  take(408, s.camera[kShutter]);
  take(409, s.camera[kAperture]);
  take(411, s.camera[kTimeVectorFile]);
  take(412, s.camera[kReferenceSystem]);
  take(413, s.camera[kLocationX]);
  take(414, s.camera[kLocationY]);
  take(415, s.camera[kLocationZ]);
  take(416, s.camera[kThetaX]);
  take(417, s.camera[kThetaY]);
  take(418, s.camera[kThetaZ]);
  take(427, s.camera[kComments]);
}

}  // namespace zen::video
