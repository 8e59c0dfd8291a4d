// A data channel: one time history with its ISO 13499 channel header.
//
// The header is a 9736-byte little-endian record that desktop files store byte
// for byte, so it is kept as raw bytes and read and written field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zen {

class TISOChannelHeader {
 public:
  static constexpr std::size_t kSize = 9736;
  static constexpr std::size_t kTextSize = 256;
  static constexpr int kTextFields = 28;  // codes 301..326 plus two reserved

  // Offsets of the typed fields.
  static constexpr std::size_t kSampleInterval = 7168;
  static constexpr std::size_t kSampleCount = 7180;
  static constexpr std::size_t kTimeOfFirst = 7184;
  static constexpr std::size_t kSourcePath = 7194;
  static constexpr std::size_t kTestName = 7450;
  static constexpr std::size_t kFlag7706 = 7706;
  static constexpr std::size_t kFlag7707 = 7707;
  static constexpr std::size_t kXUnit = 7708;
  static constexpr std::size_t kText7964 = 7964;
  static constexpr std::size_t kText8220 = 8220;
  static constexpr std::size_t kDataKind = 8480;
  static constexpr std::size_t kDataSource = 9252;
  static constexpr std::size_t kSampleStep = 9508;
  static constexpr std::size_t kXIsTime = 9512;
  static constexpr std::size_t kTimeGrid = 9524;
  static constexpr std::size_t kInitialVelocity = 9528;

  // ISO channel-file keyword codes used directly by the channel code.
  enum Code : int {
    TestObjectNumber = 301,
    NameOfTheChannel = 303,
    ChannelCode = 306,
    Unit = 311,
    SamplingInterval = 316,
    Comments = 318,
    TimeOfFirstSample = 319,
    NumberOfSamples = 320,
  };

  // New headers are zero-filled. The record is allocated on the first write:
  // a data set lists thousands of channels whose headers are never touched,
  // and until then every read sees the zeros of a shared empty record.
  TISOChannelHeader() = default;
  TISOChannelHeader(const TISOChannelHeader& o);
  TISOChannelHeader& operator=(const TISOChannelHeader& o);
  TISOChannelHeader(TISOChannelHeader&&) noexcept = default;
  TISOChannelHeader& operator=(TISOChannelHeader&&) noexcept = default;

  std::array<uint8_t, kSize>& bytes() { return edit(); }
  const std::array<uint8_t, kSize>& bytes() const { return view(); }
  // Replaces the record with exactly kSize bytes; false (unchanged) otherwise.
  bool assign(std::span<const uint8_t> bytes);

  // Text fields, decoded from / encoded to the machine's code page. Bytes after
  // the text's length are left as they stand when a text is written.
  static std::size_t codeOffset(int code) { return static_cast<std::size_t>(code - 301) * kTextSize; }
  std::string textAt(std::size_t offset) const;
  void setTextAt(std::size_t offset, std::string_view utf8);
  // ISO code 301..328 (327 and 328 are the two reserved fields).
  std::string text(int code) const { return textAt(codeOffset(code)); }
  void setText(int code, std::string_view utf8) { setTextAt(codeOffset(code), utf8); }

  std::string name() const { return text(NameOfTheChannel); }
  void setName(std::string_view v) { setText(NameOfTheChannel, v); }
  std::string unit() const { return text(Unit); }
  void setUnit(std::string_view v) { setText(Unit, v); }
  std::string channelCode() const { return text(ChannelCode); }
  void setChannelCode(std::string_view v) { setText(ChannelCode, v); }

  double sampleInterval() const;
  void setSampleInterval(double v);
  int32_t sampleCount() const;
  void setSampleCount(int32_t v);
  double timeOfFirst() const;
  void setTimeOfFirst(double v);
  std::string sourcePath() const { return textAt(kSourcePath); }
  void setSourcePath(std::string_view v) { setTextAt(kSourcePath, v); }
  std::string testName() const { return textAt(kTestName); }
  void setTestName(std::string_view v) { setTextAt(kTestName, v); }
  std::string xUnit() const { return textAt(kXUnit); }
  void setXUnit(std::string_view v) { setTextAt(kXUnit, v); }
  std::string dataSource() const { return textAt(kDataSource); }
  void setDataSource(std::string_view v) { setTextAt(kDataSource, v); }
  uint8_t byteAt(std::size_t off) const { return view().at(off); }
  void setByteAt(std::size_t off, uint8_t v) { edit().at(off) = v; }
  int32_t dataKind() const;
  void setDataKind(int32_t v);
  int32_t sampleStep() const;
  void setSampleStep(int32_t v);
  int32_t xIsTime() const;
  void setXIsTime(int32_t v);
  uint8_t timeGrid() const { return view()[kTimeGrid]; }
  void setTimeGrid(uint8_t v) { edit()[kTimeGrid] = v; }
  float initialVelocity() const;
  void setInitialVelocity(float v);

 private:
  using Record = std::array<uint8_t, kSize>;
  static const Record& zeros();
  const Record& view() const { return bytes_ ? *bytes_ : zeros(); }
  Record& edit() {
    if (!bytes_) bytes_ = std::make_unique<Record>();  // value-initialised: zeros
    return *bytes_;
  }
  std::unique_ptr<Record> bytes_;
};

class TABChannel {
 public:
  static constexpr int32_t kDoubleDataKind = 137;
  static constexpr float kMissing = -1.0f;

  // Create: empty channel, flags cleared, no doubles.
  TABChannel();
  static TABChannel CreateFromSingle(std::vector<float> x, std::vector<float> y);
  static TABChannel CreateFromDouble(const std::vector<double>& x, const std::vector<double>& y);
  // Copies the auxiliary fields, colour and whole header, then sets DataKind 0;
  // never copies the doubles and never inherits Inverted.
  static TABChannel CreateCopy(const TABChannel& src);

  // Kept and copied as the channel makers expect; their meaning is the makers'.
  std::vector<double> auxCopied;
  std::vector<double> auxSized;
  std::array<uint8_t, 5> flags{};
  uint32_t word = 0;

  TISOChannelHeader Header;
  std::vector<float> XValues;
  std::vector<float> YValues;
  std::optional<std::vector<double>> XDoubles;
  std::optional<std::vector<double>> YDoubles;
  uint32_t Colour = 0;  // COLORREF order: red in the low byte
  uint8_t Inverted = 0;

  std::size_t size() const { return XValues.size() < YValues.size() ? XValues.size() : YValues.size(); }
  // Doubles are usable only when both exist and match the sample arrays.
  bool hasUsableDoubles() const;
};

// Index of the sample nearest t; nullopt when the interval is unusable.
std::optional<long long> NearestIndex(double t, double timeOfFirst, double interval);

}  // namespace zen
