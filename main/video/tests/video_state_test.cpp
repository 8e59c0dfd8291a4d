/*
 * Checks the 8378-byte state record at the level of its bytes: defaults, round trip, cut texts,
 * partial copies, and the chunk that carries a state to another window. The tests mostly fill
 * states, run one operation and compare encodings at fixed offsets. For the copies, Expected
 * builds the wanted bytes from both encodings and a list of ranges, so a copy that takes too much
 * or too little shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "zen/base/byteorder.h"
#include "zen/video/video_state.h"

using namespace zen::video;

namespace {
// Values stay below 128, so text bytes are plain ASCII and need no conversion. Seed 3 starts with
// 3, 10, 17.
std::vector<uint8_t> Pattern(int seed) {
  std::vector<uint8_t> b(VideoState::kSize);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) % 251 % 128);
  return b;
}

// Reads little-endian bytes. The top one is widened to uint32_t first, so that the shift by 24
// does not run into the sign bit of an int.
int32_t I32(const std::vector<uint8_t>& b, size_t off) {
  return static_cast<int32_t>(b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24);
}

using Ranges = std::vector<std::pair<size_t, size_t>>;  // [begin, end)

// Target bytes after a copy: the target's own encoding with the copied
// ranges taken from the source's encoding.
std::vector<uint8_t> Expected(const VideoState& src, const VideoState& dst, const Ranges& copied) {
  // Starts from encodings and not from the raw patterns, because bytes behind the end of a text
  // need not survive decoding.
  auto s = src.encode();
  auto d = dst.encode();
  for (auto [b, e] : copied) std::copy(s.begin() + b, s.begin() + e, d.begin() + b);
  return d;
}
}  // namespace

TEST(VideoState, NewWindowDefaults) {
  auto b = VideoState::NewWindow().encode();
  ASSERT_EQ(b.size(), 8378u);
  EXPECT_EQ(I32(b, 780), -1);
  for (size_t off : {5706, 5710, 5714}) EXPECT_EQ(I32(b, off), -1);
  EXPECT_EQ(I32(b, 5718), 6);
  float f;
  // Offset 5738 is not a multiple of 4, so the float is copied out and not read through a pointer.
  std::memcpy(&f, &b[5738], 4);
  EXPECT_EQ(f, 1.0f);
  for (size_t off = 8090; off < 8106; off += 4) {
    std::memcpy(&f, &b[off], 4);
    EXPECT_EQ(f, -1.0f);
  }
}

TEST(VideoState, RoundTripKeepsReservedBytes) {
  VideoState s;
  ASSERT_TRUE(s.decode(Pattern(3)));
  auto once = s.encode();
  VideoState t;
  ASSERT_TRUE(t.decode(once));
  EXPECT_EQ(t.encode(), once);
  // Reserved bytes and the numeric fields come back raw.
  auto p = Pattern(3);
  EXPECT_TRUE(std::equal(p.begin() + 8126, p.end(), once.begin() + 8126));
  EXPECT_TRUE(std::equal(p.begin() + 5678, p.begin() + 5786, once.begin() + 5678));
  // One byte short is refused, while bytes beyond the record are ignored.
  EXPECT_FALSE(t.decode(std::vector<uint8_t>(8377)));
  std::vector<uint8_t> longer = p;
  longer.resize(9000, 0xEE);
  EXPECT_TRUE(t.decode(longer));
  EXPECT_EQ(t.encode(), once);
}

TEST(VideoState, TextsAreCutWhenEncoded) {
  VideoState s;
  s.fileName = std::string(300, 'x');
  // 254 letters and the one-byte accent make 255, so "zz" falls away. The cut has to follow the
  // conversion, since in UTF-8 the accent takes two bytes and would be split.
  s.description = std::string(254, 'a') + "\xc3\xa9" + "zz";  // e-acute is one byte in CP1252
  auto b = s.encode();
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[256], 0);  // the next field is untouched
  EXPECT_EQ(b[784], 255);
  EXPECT_EQ(b[784 + 255], 0xE9);
  EXPECT_EQ(s.fileName.size(), 300u);  // memory keeps the full text
}

TEST(VideoState, CopyMasksChangeExactlyTheirFields) {
  VideoState src, dst;
  ASSERT_TRUE(src.decode(Pattern(11)));
  // Seeds 11 and 57 give different values at every offset, so each byte wrongly copied or left out
  // is noticed.
  ASSERT_TRUE(dst.decode(Pattern(57)));

  VideoState a = dst;
  CopyVideoState(src, a);
  // The ranges join at 776 and 5678, so what stays with the target is 1040 to 1304, 8090 to 8106
  // and everything from 8126.
  Ranges state = {{0, 520 + 256}, {776, 784 + 256}, {1304, 1326 + 17 * 256}, {5678, 8090},
                  {8106, 8126}};
  EXPECT_EQ(a.encode(), Expected(src, dst, state));

  VideoState b = dst;
  CopyConverterSettings(src, b);
  Ranges conv = {{1308, 1322}, {5722, 5726}, {5742, 5786}, {8122, 8126}};
  EXPECT_EQ(b.encode(), Expected(src, dst, conv));
}

TEST(VideoState, QlztRebasesTzeroAndTakesItsFields) {
  VideoState w = VideoState::NewWindow();
  w.tzero = 150;
  w.markIn = 100;
  w.frameRate = 1000;
  w.description = "Cam A";
  w.frameCount = 500;
  w.currentFrame = 17;
  w.camera[kImagerMake] = "make";
  w.camera[kBatchOutputFile] = "out";
  auto chunk = buildQlzt(w);
  ASSERT_EQ(chunk.size(), 8378u);
  // The mark-in becomes the new origin: 150 - 100 = 50.
  EXPECT_EQ(I32(chunk, 776), 50);
  EXPECT_EQ(I32(chunk, 1040), 0);  // frame count and current frame are not carried
  EXPECT_EQ(I32(chunk, 1044), 0);

  VideoState r = VideoState::NewWindow();
  r.camera[kBatchOutputFile] = "keep";
  r.frameCount = 9;
  EXPECT_TRUE(applyQlzt(r, chunk));
  EXPECT_EQ(r.tzero, 50);
  EXPECT_EQ(r.frameRate, 1000);
  EXPECT_EQ(r.description, "Cam A");
  EXPECT_EQ(r.camera[kImagerMake], "make");
  // The output file belongs to the receiving window and is not overwritten.
  EXPECT_EQ(r.camera[kBatchOutputFile], "keep");
  EXPECT_EQ(r.frameCount, 9);
  chunk.pop_back();
  EXPECT_FALSE(applyQlzt(r, chunk));
}

TEST(VideoState, CameraView) {
  VideoState s;
  std::map<int, std::string> t = {{404, "desc"}, {403, "make"}, {401, "model?"}, {427, "note"}, {418, "tz"}};
  applyCameraView(s, 120, 500, t);
  EXPECT_EQ(s.tzero, 120);
  EXPECT_FLOAT_EQ(s.period, 0.002f);
  EXPECT_EQ(s.description, "desc");
  EXPECT_EQ(s.camera[kImagerMake], "make");
  // The text under key 401 is not taken as the model.
  EXPECT_EQ(s.camera[kImagerModel], "");
  EXPECT_EQ(s.camera[kComments], "note");
  EXPECT_EQ(s.camera[kThetaZ], "tz");
}
