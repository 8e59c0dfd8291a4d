// The 10295-byte channel header record exchanged with channel-import plug-ins
// and filled by the channel-file readers for previews. Raw little-endian
// bytes with typed accessors by offset; no struct is laid over the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zen {

class TPlugChannelHeader {
 public:
  static constexpr std::size_t kSize = 10295;
  static constexpr std::size_t kTextSize = 256;
  static constexpr int kChannelStrings = 29;  // ISO 301..326 and three more

  static constexpr std::size_t kTitle = 512;  // ISO 303, the channel name
  static constexpr std::size_t kUnit = 2560;   // ISO 311
  static constexpr std::size_t kSamplingInterval = 7424;
  static constexpr std::size_t kNumberOfSamples = 7434;
  static constexpr std::size_t kTimeOfFirst = 7438;
  static constexpr std::size_t kFileName = 7448;
  static constexpr std::size_t kTestName = 7704;
  static constexpr std::size_t kFlag1 = 7960;
  static constexpr std::size_t kFlag2 = 7961;
  static constexpr std::size_t kXUnit = 7962;
  static constexpr std::size_t kText8218 = 8218;
  static constexpr std::size_t kText8474 = 8474;
  static constexpr std::size_t kTimeUnit = 8730;
  static constexpr std::size_t kDataKind = 8734;
  static constexpr std::size_t kMode = 9766;
  static constexpr std::size_t kTimeChannel = 9770;
  static constexpr std::size_t kChannelIndex = 9772;
  static constexpr std::size_t kMmeDbPath = 9783;
  static constexpr std::size_t kMmeImagePath = 10039;

  TPlugChannelHeader() { bytes_.fill(0); }
  void clear() { bytes_.fill(0); }
  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

  // Channel string k (0..28): ISO code 301 + k for k <= 25.
  static std::size_t stringOffset(int k) { return static_cast<std::size_t>(k) * kTextSize; }
  std::string channelString(int k) const { return textAt(stringOffset(k)); }
  void setChannelString(int k, std::string_view utf8) { setTextAt(stringOffset(k), utf8); }
  std::string textAt(std::size_t offset) const;
  void setTextAt(std::size_t offset, std::string_view utf8);

  double samplingInterval() const;
  void setSamplingInterval(double v);
  int32_t numberOfSamples() const;
  void setNumberOfSamples(int32_t v);
  double timeOfFirst() const;
  void setTimeOfFirst(double v);
  int32_t i32At(std::size_t off) const;
  void setI32At(std::size_t off, int32_t v);
  int16_t i16At(std::size_t off) const;
  void setI16At(std::size_t off, int16_t v);
  // An 80-bit extended float at `off`, from a long double (x87 extended:
  // nothing of the 64-bit significand is lost on the way).
  void setExtendedAt(std::size_t off, long double v);

 private:
  std::array<uint8_t, kSize> bytes_;
};

}  // namespace zen
