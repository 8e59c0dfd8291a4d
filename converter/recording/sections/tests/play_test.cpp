// Recording conditions, defect points and exposure records over hand-built
// records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "sections/Defect.h"
#include "sections/ETime.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/VqPlay.h"
#include "sections/z8Play.h"

#include "record_builder.h"

namespace {

using sections_test::Rec;

// A Qx/T3 block entry: in-use word, record range, block range.
void QxBlock(Rec& r, int i, int32_t begin, int32_t end, bool used = true) {
  // Entries are 64 bytes long from offset 272. Both ranges get the same frames, so a test can
  // compare either accessor with one pair.
  const std::size_t e = 272 + 64 * std::size_t(i);
  r.u16(e + 2, used ? 1 : 0).u32(e + 4, uint32_t(begin)).u32(e + 8, uint32_t(end));
  r.u32(e + 12, uint32_t(begin)).u32(e + 16, uint32_t(end));
}

// The pair 0 to -1 makes an entry marked unused. Both count words, 184 and 186, take the number of
// pairs, unused ones included.
Rec QxBlocks(std::initializer_list<std::pair<int32_t, int32_t>> blocks) {
  Rec r(QxPlay::kRecordSize);
  int i = 0;
  for (auto [b, e] : blocks) QxBlock(r, i++, b, e, !(b == 0 && e == -1));
  r.u16(184, uint16_t(blocks.size())).u16(186, uint16_t(blocks.size()));
  return r;
}

TEST(QxPlay, ZeroPresetWordsGetDefaults) {
  Rec r(QxPlay::kRecordSize);
  QxPlay p(r.b.data(), r.b.size());
  struct { int preset; uint16_t R, G, B; } cases[] = {
      {1, 282, 128, 221}, {2, 336, 128, 180}, {3, 366, 128, 157}, {4, 0, 128, 0},
      {9, 336, 128, 180}};
  for (auto c : cases) {
    SCOPED_TRACE(c.preset);
    EXPECT_EQ(p.GetWBPresetR(c.preset), c.R);
    EXPECT_EQ(p.GetWBPresetG(c.preset), c.G);
    EXPECT_EQ(p.GetWBPresetB(c.preset), c.B);
  }
  // A stored word is kept; the product is cut to 16 bits.
  r.u8(1600, 20).u8(1601, 0xFF).u8(1602, 1).u8(1603, 3);
  // The first byte is a power of two and the second a factor: 3 << 1 gives 6, while 255 << 20
  // leaves nothing in the low 16 bits.
  QxPlay q(r.b.data(), r.b.size());
  EXPECT_EQ(q.GetWBPresetR(1), 0);
  EXPECT_EQ(q.GetWBPresetB(1), 6);
}

TEST(QxPlay, CodedTimes) {
  // The upper 12 bits are the count and the low four an exponent n that scales it by 10^(9 - n):
  // 0x0126 is 18 times 10^3. An exponent above 9 does not divide further.
  EXPECT_EQ(CodedTimeToNanoseconds(0x0126), 18000);
  EXPECT_EQ(CodedTimeToNanoseconds(0x0129), 18);  // exponent 9: unscaled
  EXPECT_EQ(CodedTimeToNanoseconds(0x012F), 18);
  // Exponent 0 needs more than 32 bits.
  EXPECT_EQ(CodedTimeToNanoseconds(0xFFF0), int64_t(4095) * 1000000000);
  Rec r(QxPlay::kRecordSize);
  // Bit 3 of word 1594 enables the gate; with it clear the gate reads -1. Selector 9 takes the
  // coded time at 1640, while selector 3 below gives a fixed 10000. The interval word 0x0105 is 16
  // times 10^4.
  r.u16(1594, 1 << 3).u16(1630, 9).u16(1640, 0x0126).u16(194, 0x0105);
  QxPlay p(r.b.data(), r.b.size());
  EXPECT_EQ(p.GetIIGate(), 18000);
  EXPECT_EQ(p.GetIIExposureInterval(), 16 * 10000);
  r.u16(1630, 3);
  EXPECT_EQ(QxPlay(r.b.data(), r.b.size()).GetIIGate(), 10000);
  r.u16(1594, 0);
  EXPECT_EQ(QxPlay(r.b.data(), r.b.size()).GetIIGate(), -1);
}

TEST(QxPlay, ValidBlockRangeAndAggregates) {
  // The valid range is the first unbroken run of used blocks, so it stops at 2 although block 4
  // has frames. Block number -1 spans the used blocks, 10 to 50, and skips the empty ones, whose
  // begin of 0 would otherwise win.
  auto r = QxBlocks({{0, -1}, {10, 20}, {21, 30}, {0, -1}, {40, 50}});
  QxPlay p(r.b.data(), r.b.size());
  EXPECT_EQ(p.GetValidBlockRange(), Range<int16_t>(1, 2));
  EXPECT_EQ(p.GetBlockBegin(-1), 10);
  EXPECT_EQ(p.GetBlockEnd(-1), 50);
  EXPECT_EQ(p.GetTotalFrames(), 11 + 10 + 11);
  EXPECT_EQ(p.GetUsedBlockCount(), 3);

  auto e = QxBlocks({{0, -1}, {0, -1}, {0, -1}});
  QxPlay q(e.b.data(), e.b.size());
  EXPECT_EQ(q.GetValidBlockRange(), Range<int16_t>(0, 0));
  EXPECT_EQ(q.GetBlockBegin(-1), 0);
  EXPECT_EQ(q.GetBlockEnd(-1), -1);
  EXPECT_TRUE(q.GetBlockRange(1).IsEmpty());
}

TEST(QxPlay, BlockSetters) {
  auto r = QxBlocks({{0, 9}, {10, 19}, {20, 29}, {30, 39}});
  {
    // Each scope builds a new object from the same r and expects the original ranges, so the
    // setters must write to the object's own record and not to r.
    QxPlay p(r.b.data(), r.b.size());
    // Moving one block's begin empties the blocks before it, and moving its end empties those
    // after it, so the frames left form one stretch.
    p.SetBlockBegin(2, 25);
    EXPECT_TRUE(p.GetBlockRange(0).IsEmpty());
    EXPECT_TRUE(p.GetBlockRange(1).IsEmpty());
    EXPECT_EQ(p.GetBlockRange(2), Range<int32_t>(25, 29));
    EXPECT_EQ(p.GetBlockRange(3), Range<int32_t>(30, 39));
  }
  {
    QxPlay p(r.b.data(), r.b.size());
    p.SetBlockEnd(1, 15);
    EXPECT_EQ(p.GetBlockRange(1), Range<int32_t>(10, 15));
    EXPECT_TRUE(p.GetBlockRange(2).IsEmpty());
    EXPECT_TRUE(p.GetBlockRange(3).IsEmpty());
  }
  {
    QxPlay p(r.b.data(), r.b.size());
    p.SetBlockEnd(-1, 25);  // below block 3's begin: emptied; above 0/1: kept
    EXPECT_EQ(p.GetBlockRange(0), Range<int32_t>(0, 9));
    EXPECT_EQ(p.GetBlockRange(2), Range<int32_t>(20, 25));
    EXPECT_TRUE(p.GetBlockRange(3).IsEmpty());
    p.SetBlockBegin(-1, 5);
    EXPECT_EQ(p.GetBlockRange(0), Range<int32_t>(5, 9));
    EXPECT_EQ(p.GetBlockRange(1), Range<int32_t>(10, 19));
  }
  {
    // Block numbers outside the table read defaults and write nothing.
    QxPlay p(r.b.data(), r.b.size());
    const std::vector<uint8_t> before(p.Record().begin(), p.Record().end());
    // -1 is left out because it addresses all blocks; 16 is the first number past the 16 entries.
    for (int b : {-2, 16, 17, 1000}) {
      p.SetBlockBegin(b, 7);
      p.SetBlockEnd(b, 7);
      p.SetRecordStart(b, 7);
      p.SetRecordEnd(b, 7);
      EXPECT_EQ(p.GetBlockBegin(b), 0);
      EXPECT_EQ(p.GetBlockEnd(b), -1);
      EXPECT_EQ(p.GetRecordStart(b), 0);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), p.Record().begin()));
  }
}

TEST(QxPlay, InvertedBlockThrows) {
  auto r = QxBlocks({{10, 5}});
  QxPlay p(r.b.data(), r.b.size());
  // The range accessor throws, not construction. 0 to -1 is a valid empty range, but 10 to 5 is
  // not.
  EXPECT_THROW(p.GetBlockRange(0), Range<int32_t>::illegal);
}

TEST(QxPlay, BlockCountsAreCapped) {
  Rec r(QxPlay::kRecordSize);
  // The reported count stays within 1 to 16: a stored 0 reads as one block, and 0xFFFF is taken as
  // large, not negative.
  struct { uint16_t stored; int16_t reported; } cases[] = {{0, 1}, {1, 1}, {16, 16}, {17, 16},
                                                          {0xFFFF, 16}};
  for (auto c : cases) {
    r.u16(184, c.stored).u16(186, c.stored);
    QxPlay p(r.b.data(), r.b.size());
    EXPECT_EQ(p.GetNumBlocks(), c.reported);
    EXPECT_EQ(p.GetNumPlayBlocks(), c.reported);
    EXPECT_EQ(p.GetTotalFrames(), c.reported);  // zeroed entries hold frame 0..0
  }
}

TEST(QxPlay, TriggerAndRecMethod) {
  auto single = QxBlocks({{0, 9}});
  // Bit 15 asks for trigger mode 4, but with one block it is ignored and the low bits give select
  // 3. With three blocks below it takes effect.
  single.u16(162, 0x8003);
  QxPlay s(single.b.data(), single.b.size());
  EXPECT_EQ(s.GetTriggerSelect(), 3);
  EXPECT_FALSE(s.IsTriggerMode4());
  EXPECT_EQ(s.GetRecMethod(), 0);

  auto multi = QxBlocks({{0, 9}, {10, 19}, {20, 29}});
  multi.u16(162, 0x8000);
  QxPlay m(multi.b.data(), multi.b.size());
  EXPECT_EQ(m.GetTriggerSelect(), 4);
  EXPECT_TRUE(m.IsTriggerMode4());
  EXPECT_EQ(m.GetRecMethod(), 2);
  multi.u16(162, 0x0001).u32(188, 2);
  EXPECT_EQ(QxPlay(multi.b.data(), multi.b.size()).GetRecMethod(), 4);
  multi.u16(162, 7);
  EXPECT_EQ(QxPlay(multi.b.data(), multi.b.size()).GetTriggerSelect(), -1);

  // Event flag only in block 0 is not an event recording; in block 3 it is,
  // whatever the block count.
  single.u16(162, 0).u16(272 + 30, 1);
  EXPECT_EQ(QxPlay(single.b.data(), single.b.size()).GetRecMethod(), 0);
  single.u16(272 + 64 * 3 + 30, 1);
  EXPECT_EQ(QxPlay(single.b.data(), single.b.size()).GetRecMethod(), 1);
}

TEST(QxPlay, CodeTables) {
  Rec r(QxPlay::kRecordSize);
  auto P = [&] { return QxPlay(r.b.data(), r.b.size()); };
  r.u16(1584, 7);
  EXPECT_EQ(P().GetChroma(), 7);
  r.u16(1584, uint16_t(-3));
  EXPECT_EQ(P().GetChroma(), -3);
  r.u16(1584, 5);
  EXPECT_EQ(P().GetChroma(), 150);
  r.u16(1590, 9);
  EXPECT_EQ(P().GetShutterSpeed(), -1);
  EXPECT_EQ(P().GetShutterCode(), -11);
  r.u16(1590, 3);
  EXPECT_EQ(P().GetShutterSpeed(), 5000);
  EXPECT_EQ(P().GetShutterCode(), -2);
  // This bit overrides the shutter word, which still holds 3: the speed becomes -9999 and the code
  // the same -11 as for an unknown code.
  r.u16(1594, 1 << 3);
  EXPECT_EQ(P().GetShutterSpeed(), -9999);
  EXPECT_EQ(P().GetShutterCode(), -11);
  r.u16(1586, 0xFFFF);
  EXPECT_EQ(P().GetKnee(), -1);
  r.u16(1586, 5);
  EXPECT_EQ(P().GetKnee(), 1);
  r.u16(1582, 2).u16(1580, 1).u16(1578, 3).u16(1576, 5);
  EXPECT_EQ(P().GetGain(), 12);
  EXPECT_EQ(P().GetEnhance(), 4);
  EXPECT_EQ(P().GetGamma(), -1);
  EXPECT_EQ(P().GetWhiteBalance(), -1);
  // Code 11 takes the gain from the word at 1644; with code 4 that word is ignored and 40 results.
  r.u16(1642, 11).u16(1644, 77);
  EXPECT_EQ(P().GetIIGain(), 77);
  r.u16(1642, 4);
  EXPECT_EQ(P().GetIIGain(), 40);
  r.u32(188, (1 << 2) | (1 << 4));
  EXPECT_EQ(P().GetIIExposure(), 1);
  EXPECT_EQ(P().GetIIProtect(), 0);
  EXPECT_EQ(P().GetIIAutoShutDown(), 1);
  EXPECT_EQ(P().GetComment().size(), 256u);
  EXPECT_EQ(P().SensorTypeText(), "");
  r.u16(160, 3);
  EXPECT_EQ(P().SensorTypeText(), "RGB2");
  r.u16(160, 7);
  EXPECT_EQ(P().SensorTypeText(), "");
}

TEST(QxPlay, ShortPayloadIsZeroFilled) {
  // Only 200 bytes exist, so fields beyond them read zero: the preset falls back to its default
  // 282 and block 0 ends at frame 0. PayloadLength still reports the original 200.
  Rec r(200);
  r.u16(184, 3).u16(144, 42);
  QxPlay p(r.b.data(), r.b.size());
  EXPECT_EQ(p.GetNumBlocks(), 3);
  EXPECT_EQ(p.GetSceneNumber(), 42);
  EXPECT_EQ(p.PayloadLength(), 200u);
  EXPECT_EQ(p.GetWBPresetR(1), 282);
  EXPECT_EQ(p.GetBlockEnd(0), 0);
}

TEST(T3Play, DiffersFromQx) {
  auto base = QxBlocks({{0, 9}, {10, 19}, {20, 29}, {30, 39}});
  Rec r(T3Play::kRecordSize);
  // A Qx record serves as the start of the T3 record, since blocks and counts lie at the same
  // offsets; the fields that differ are written afterwards.
  std::copy(base.b.begin(), base.b.end(), r.b.begin());
  r.u16(186, 2);  // play blocks 2, blocks 4
  r.u16(1590, 0).u32(1648, 7).u16(1626, uint16_t(-5));
  T3Play p(r.b.data(), r.b.size());
  EXPECT_EQ(p.GetShutterSpeed(), 0);
  EXPECT_EQ(p.GetShutterNumerator(), -5);
  // The device tag changes which fields are read: without it the numerator is the signed word at
  // 1626 (-5), with it the value at 1648 (7), and shutter word 0 gives 50 instead of 0.
  p.SetDeviceTag("vqe3");
  EXPECT_EQ(p.GetShutterSpeed(), 50);
  EXPECT_EQ(p.GetShutterNumerator(), 7);
  EXPECT_EQ(p.GetValidBlockRange(), Range<int16_t>(0, 3));  // counts GetNumBlocks
  EXPECT_EQ(p.GetLutSel(), -1);
  EXPECT_FALSE(p.IsTriggerMode4());

  // SetBlockEnd(-1) touches only block entries.
  T3Play q(r.b.data(), r.b.size());
  const std::vector<uint8_t> before(q.Record().begin(), q.Record().end());
  q.SetBlockEnd(-1, 5);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i >= 272 && i < 272 + 64 * 16) continue;
    ASSERT_EQ(before[i], q.Record()[i]) << i;
  }
  EXPECT_EQ(q.GetBlockRange(0), Range<int32_t>(0, 5));
  EXPECT_TRUE(q.GetBlockRange(1).IsEmpty());
  // Block-end setter empties through GetNumBlocks, not the play-block count.
  T3Play s(r.b.data(), r.b.size());
  s.SetBlockEnd(1, 12);
  EXPECT_TRUE(s.GetBlockRange(3).IsEmpty());

  // Trigger mode 4 from bit 15 only on single-block recordings.
  Rec one(T3Play::kRecordSize);
  // The reverse of Qx, where 0x8003 on one block gave select 3. Record method and exposure are
  // read straight from 202 and 204, the latter signed.
  one.u16(162, 0x8002).u16(202, 9).u16(204, uint16_t(-3));
  T3Play o(one.b.data(), one.b.size());
  EXPECT_EQ(o.GetTriggerSelect(), 4);
  EXPECT_EQ(o.GetRecMethod(), 9);
  EXPECT_EQ(o.GetAutoExposure(), -3);
  EXPECT_EQ(o.GetAEMode(), false);
}

TEST(z8Play, Fields) {
  Rec r(z8Play::kRecordSize);
  // Three frame pairs; play and block ranges come from the third, 5 to 50, which makes 46 frames.
  r.u32(152, 1).u32(156, 100).u32(160, 2).u32(164, 99).u32(168, 5).u32(172, 50);
  r.u8(584, 0x13).u8(508, 5).u8(507, 5).u8(506, 2).u8(511, 12).u8(147, 4);
  r.u8(516 + 8 * 1, 2).u8(516 + 8 * 1 + 1, 100).u8(516 + 8 * 1 + 5, 9);
  z8Play p(r.b.data(), r.b.size());
  EXPECT_EQ(p.GetLiveRotate(), 90);
  EXPECT_EQ(p.GetLiveFlip(), 1);
  EXPECT_EQ(p.GetGain(), 0);
  EXPECT_EQ(p.GetEnhance(), -1);
  EXPECT_EQ(p.GetGamma(), 4);
  EXPECT_EQ(p.GetShutterSpeed(), 333000);
  EXPECT_EQ(p.GetTriggerSelect(), -1);
  EXPECT_EQ(p.GetWBPresetR(1), 400);
  EXPECT_EQ(p.GetWBPresetB(1), 9);
  EXPECT_EQ(p.GetTotalFrames(), 46);
  // There is one range for all: an end set through block 0 is read back through block 3 and also
  // moves the block range.
  p.SetPlayEnd(0, 77);
  EXPECT_EQ(p.GetPlayBegin(0), 5);
  EXPECT_EQ(p.GetPlayEnd(3), 77);
  EXPECT_EQ(p.GetBlockRange(0), Range<int32_t>(5, 77));
  // The low half of the byte gives the rotation and the high half the flip: 0x13 gave 90 and 1,
  // 0x30 gives 0 and 3.
  r.u8(584, 0x30);
  z8Play q(r.b.data(), r.b.size());
  EXPECT_EQ(q.GetLiveRotate(), 0);
  EXPECT_EQ(q.GetLiveFlip(), 3);
}

TEST(JoPlay, Codes) {
  Rec r(JoPlay::kRecordSize);
  auto J = [&] { return JoPlay(r.b.data(), r.b.size()); };
  struct { int16_t wb; int16_t expect; } wb[] = {{65, 0}, {0, 4}, {4, -1}, {3, 3}};
  for (auto c : wb) {
    r.u16(698, uint16_t(c.wb));
    EXPECT_EQ(J().GetWhiteBalance(), c.expect) << c.wb;
  }
  struct { int16_t code; int32_t shutter; int16_t index; } sh[] = {
      {9, -2, 1}, {11, -10, -1}, {3, 0, -1}, {8, -2, 0}, {0, -9, -1}};
  for (auto c : sh) {
    r.u16(1488, uint16_t(c.code));
    EXPECT_EQ(J().GetShutterCode(), c.shutter) << c.code;
    EXPECT_EQ(J().GetShutterIndex(), c.index) << c.code;
  }
  // Preset entry n at 1014 + 26 n: exponent 1, mantissa 255 -> 254.
  r.u8(1014 + 26 * 2, 1).u8(1014 + 26 * 2 + 6, 255);
  // The product 255 << 1 is 510, cut to eight bits here, where Qx keeps 16.
  EXPECT_EQ(J().GetWBPresetR(2), 254);
  EXPECT_EQ(J().GetWBPresetR(-1), 0);
  EXPECT_EQ(J().GetWBPresetR(26), 0);  // 1014 + 676 + 12 > 1680
  EXPECT_EQ(J().GetAttribute(), 0x3200u);
  // Two-digit years below 80 belong to the 2000s, from 80 on to the 1900s; 0xFF reads as 99.
  struct { uint8_t y; int32_t year; } years[] = {{79, 2079}, {80, 1980}, {0xFF, 1999}};
  for (auto c : years) {
    r.u8(244, c.y);
    EXPECT_EQ(J().GetStartYear(), c.year);
  }
  r.u8(1496, 0x34).u8(1497, 0x12);
  EXPECT_EQ(J().GetCameraSN(), 0x1234);
}

TEST(JoPlay, SceneRecordAndVd6) {
  std::vector<uint8_t> scene(JoPlay::kSceneRecordSize, 0);
  // A scene record lacks the first 48 bytes of a full one, so full-record offsets are reduced by
  // 48. FromScene restores the 1680 bytes, including the DCOM mark at 40 checked below.
  scene[1494 - 48] = 0x02;
  scene[1495 - 48] = 0x00;
  scene[236 - 48 + 3] = 7;
  Vd6Play v = Vd6Play::FromScene(scene.data(), scene.size());
  EXPECT_EQ(v.GetShutterIndex(), 2);
  EXPECT_EQ(v.GetShutterCode(), -2);
  EXPECT_EQ(v.GetSize(), 1680u);
  EXPECT_EQ(v.GetBlockBegin(0), 7);
  EXPECT_EQ(std::memcmp(v.Record().data() + 40, "DCOM", 4), 0);
  std::array<uint8_t, 24> w{};
  EXPECT_TRUE(v.GetColourWeights(w));
  std::vector<uint8_t> far(JoPlay::kSceneRecordSize, 0);
  far[734 - 48] = 200;  // mode 200: outside the record
  EXPECT_FALSE(JoPlay::FromScene(far.data(), far.size()).GetColourWeights(w));
}

TEST(RawPlay, Defaults) {
  RawPlay mono(100, 149, 1), colour(0, 9, 2);
  EXPECT_EQ(mono.GetChroma(), 0);
  EXPECT_EQ(colour.GetChroma(), 100);
  EXPECT_EQ(mono.GetTotalFrames(), 50);
  EXPECT_EQ(mono.GetKnee(), 1);
  EXPECT_EQ(mono.GetWhiteBalance(), -1);
  EXPECT_EQ(mono.GetShutterIndex(), -9999);
  // RawPlay has a single block, so the number 5 is not looked up: the end of block 0 changes.
  mono.SetBlockEnd(5, 120);
  EXPECT_EQ(mono.GetBlockEnd(0), 120);
  EXPECT_EQ(mono.RecordedStampText(nullptr, nullptr, 0, 0, 0, 0, 0), "------------ --- ---");
}

Rec VqRanges(std::initializer_list<std::pair<int32_t, int32_t>> play) {
  Rec r(VqPlay::kRecordSize);
  int i = 0;
  for (auto [b, e] : play) {
    const std::size_t en = 180 + 68 * std::size_t(i++);
    // The three ranges of a 68-byte entry at +4, +12 and +20 get the same frames, so a test that
    // moves one can be compared with the others.
    for (std::size_t k : {4u, 12u, 20u}) r.u32(en + k, uint32_t(b)).u32(en + k + 4, uint32_t(e));
  }
  r.u8(168, uint8_t(play.size())).u8(169, uint8_t(play.size()));
  return r;
}

TEST(VqPlay, Ranges) {
  auto r = VqRanges({{0, -1}, {10, 20}, {21, 30}});
  VqPlay p(r.b.data(), r.b.size());
  EXPECT_EQ(p.GetValidBlockRange(), Range<int16_t>(1, 2));
  EXPECT_TRUE(p.GetBlockRange(0).IsEmpty());
  EXPECT_EQ(p.GetPlayBegin(-1), 0);  // empties count for the smallest begin
  EXPECT_EQ(p.GetPlayEnd(-1), 30);
  {
    VqPlay q(r.b.data(), r.b.size());
    // A begin of 15 falls inside block 1 and trims it, while block 2 starts above 15 and stays.
    // The block ranges follow the play setter.
    q.SetPlayBegin(-1, 15);
    EXPECT_EQ(q.GetBlockRange(1), Range<int32_t>(15, 20));
    EXPECT_EQ(q.GetBlockRange(2), Range<int32_t>(21, 30));
  }
  {
    VqPlay q(r.b.data(), r.b.size());
    q.SetPlayBegin(-1, 25);
    EXPECT_TRUE(q.GetBlockRange(1).IsEmpty());
    EXPECT_EQ(q.GetBlockRange(2), Range<int32_t>(25, 30));
  }
  auto empty = VqRanges({{0, -1}, {0, -1}});
  VqPlay e(empty.b.data(), empty.b.size());
  EXPECT_EQ(e.GetPlayEnd(-1), -1);
  EXPECT_EQ(e.GetValidBlockRange(), Range<int16_t>(0, 0));
  auto four = VqRanges({{0, 9}, {10, 19}, {20, 29}, {30, 39}});
  VqPlay f(four.b.data(), four.b.size());
  f.SetBlockEnd(1, 15);
  EXPECT_EQ(f.GetBlockEnd(1), 15);
  EXPECT_EQ(f.GetBlockEnd(2), -1);
  EXPECT_EQ(f.GetBlockEnd(3), -1);
  EXPECT_EQ(f.GetPlayEnd(3), 39);  // only the block ranges
  uint8_t stamp[12] = {0x07, 0xE9, 1, 2, 0, 3, 4, 5, 0, 6, 0, 7};
  // The shift of 5 is subtracted from the frame numbers: record start 20 becomes 15 and play end
  // 29 becomes 24. The stamp starts with the year, 0x07E9 being 2025, and ends with the
  // submillisecond word, 7.
  f.ShiftBlockTo(2, stamp, 5);
  EXPECT_EQ(f.GetRecordStart(2), 15);
  EXPECT_EQ(f.GetPlayEnd(2), 24);
  EXPECT_EQ(f.GetBlockStartTime(2).year, 2025);
  EXPECT_EQ(f.GetBlockStartTime(2).subMillisecond, 7);
}

TEST(VqPlay, SettingsAndModeFlags) {
  Rec r(VqPlay::kRecordSize);
  auto V = [&] { return VqPlay(r.b.data(), r.b.size()); };
  // A nonzero value at 1736 wins, with -2 read as 0; when it is zero the code byte at 1626 is
  // looked up, and 13 has no entry.
  r.u32(1736, uint32_t(-2));
  EXPECT_EQ(V().GetShutterSpeed(), 0);
  r.u32(1736, 0).u8(1626, 12);
  EXPECT_EQ(V().GetShutterSpeed(), 333000);
  r.u8(1626, 13);
  EXPECT_EQ(V().GetShutterSpeed(), -1);
  r.u32(1736, 5000);
  EXPECT_EQ(V().GetShutterSpeed(), 5000);
  r.u16(1632, 0x0340);
  EXPECT_EQ(V().GetWBPresetR(4), 512);
  r.u8(1746, 0x33);
  EXPECT_EQ(V().GetLiveRotate(), 90);
  EXPECT_EQ(V().GetLiveFlip(), 3);
  r.u8(1623, 3).u8(1625, 0x80);
  EXPECT_EQ(V().GetGain(), -1);
  EXPECT_EQ(V().GetKnee(), 1);

  // ExposureTimmingCode depends on the mode while GetExposureTimmingCode returns the stored byte
  // 2: with mode 0x10 the first gives 0, and after the change to 0x30 with byte 167 zero it gives
  // 2.
  r.u8(1747, 0x10).u8(167, 6).u8(171, 2);
  EXPECT_TRUE(V().IsTriggerMode4());
  EXPECT_EQ(V().GetTriggerSelect(), 4);
  EXPECT_FALSE(V().IsVariableFrameRate());
  EXPECT_TRUE(V().CheckModeFlags());
  EXPECT_EQ(V().ExposureTimmingCode(), 0);
  EXPECT_EQ(V().GetExposureTimmingCode(), 2);
  r.u8(1747, 0x30).u8(167, 0);
  EXPECT_TRUE(V().IsVariableFrameRate());
  EXPECT_FALSE(V().CheckModeFlags());
  EXPECT_EQ(V().ExposureTimmingCode(), 2);
  r.u8(1747, 0x04).u8(1628, 0x02);
  EXPECT_TRUE(V().IsESTActive());
  EXPECT_FALSE(V().IsTriggerReset());
  r.u8(1628, 0x30);
  EXPECT_TRUE(V().IsTriggerReset());
  EXPECT_EQ(V().GetESTModeJ1EST1Polar(), 1);
  EXPECT_EQ(V().GetESTModeJ3EST2Polar(), 1);

  // One day 2:03:04.005006 as a count of microseconds. It needs more than 32 bits, so it is stored
  // as two words, high word first.
  const uint64_t hub = ((((1ull * 24 + 2) * 60 + 3) * 60 + 4) * 1000 + 5) * 1000 + 6;
  r.u32(1528, uint32_t(hub >> 32)).u32(1532, uint32_t(hub));
  int32_t d; uint8_t h, m, s; int16_t ms, us;
  V().GetHubTime(d, h, m, s, ms, us);
  EXPECT_EQ(d, 1); EXPECT_EQ(h, 2); EXPECT_EQ(m, 3); EXPECT_EQ(s, 4);
  EXPECT_EQ(ms, 5); EXPECT_EQ(us, 6);

  r.u16(1674, uint16_t(-7));
  int32_t mat[9];
  EXPECT_TRUE(V().GetRgbMatrixData(mat));
  EXPECT_EQ(mat[0], -7);
  uint8_t dsp[6];
  EXPECT_FALSE(V().GetDspData(dsp));

  // Other series never satisfy the Vq predicates.
  Rec q(QxPlay::kRecordSize);
  QxPlay qx(q.b.data(), q.b.size());
  EXPECT_FALSE(qx.CheckModeFlags() || qx.IsTriggerReset() || qx.IsESTActive() || qx.IsAEST());
}

TEST(Defect, PointsAndAddPoint) {
  QxDefect d;
  EXPECT_EQ(d.GetCount(), 0);
  EXPECT_EQ(d.GetSize(), 64u);
  EXPECT_EQ(d.GetRefWidth(), 0);
  uint8_t out[8] = {0xAA};
  EXPECT_EQ(d.StorePoints(out), 0);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_TRUE(d.AddPoint(Point2D<int>(3, -2, false)));
  EXPECT_EQ(d.GetCount(), 1);
  EXPECT_EQ(d.GetSize(), 68u);
  EXPECT_EQ(d.Header()[54] << 8 | d.Header()[55], 4);
  EXPECT_EQ(d.Header()[28] << 24 | d.Header()[29] << 16 | d.Header()[30] << 8 | d.Header()[31],
            36);
  EXPECT_TRUE(d.IsModified());
  EXPECT_EQ(d.StorePoints(out), 1);
  EXPECT_EQ(out[0], 0); EXPECT_EQ(out[1], 3); EXPECT_EQ(out[2], 0xFF); EXPECT_EQ(out[3], 0xFE);

  // From a payload: pair FFFF 0010 -> (-1, 16).
  QxDefect base;
  // The header of an empty object is reused, so its data offset already points to the pairs
  // appended at byte 64.
  std::vector<uint8_t> p(base.Header().begin(), base.Header().end());
  p[56] = 0; p[57] = 2;
  p.insert(p.end(), {0xFF, 0xFF, 0x00, 0x10, 0x00, 0x05, 0x00, 0x06});
  T3Defect t(p.data(), p.size());
  ASSERT_EQ(t.GetCount(), 2);
  EXPECT_EQ(t.GetPoints()[0], Point2D<int>(-1, 16, false));
  EXPECT_FALSE(t.IsModified());
  // A count beyond the section loads only whole pairs inside it.
  p[57] = 200;
  EXPECT_EQ(z8Defect(p.data(), p.size()).GetCount(), 2);
  EXPECT_EQ(z8Defect(p.data(), p.size() - 1).GetCount(), 1);
  // Negative 16-bit counts load nothing; a short header gives an empty object.
  p[56] = 0x80;
  EXPECT_EQ(z8Defect(p.data(), p.size()).GetCount(), 0);
  EXPECT_EQ(z8Defect(p.data(), 40).GetCount(), 0);
  // A data offset past the section loads nothing.
  p[56] = 0; p[57] = 1; p[62] = 0x10; p[63] = 0;
  EXPECT_EQ(z8Defect(p.data(), p.size()).GetCount(), 0);
}

TEST(Defect, AddPointStopsBeforeTheLengthWraps) {
  QxDefect d;
  // The data length in the header is 16 bits wide, so four times the point count has to stay below
  // 65536; the refused point changes neither count nor length.
  for (int i = 0; i < BaseDefect::kMaxPoints; ++i) ASSERT_TRUE(d.AddPoint(Point2D<int>(i, i, false)));
  EXPECT_FALSE(d.AddPoint(Point2D<int>(0, 0, false)));
  EXPECT_EQ(d.GetCount(), BaseDefect::kMaxPoints);
  EXPECT_EQ(d.Header()[54] << 8 | d.Header()[55], 4 * BaseDefect::kMaxPoints);
}

// Records follow a 64-byte header as numerator, denominator, first frame, last frame. count is
// stored as given and need not match the records present.
std::vector<uint8_t> ETimePayload(uint16_t count, std::vector<std::array<uint32_t, 4>> recs) {
  Rec r(64 + 16 * recs.size());
  r.u16(50, count);
  for (std::size_t i = 0; i < recs.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) r.u32(64 + 16 * i + 4 * k, recs[i][k]);
  return r.b;
}

TEST(ETime, FrameShutterAndRecords) {
  auto p = ETimePayload(2, {{1, 1000, uint32_t(-100), 49}, {1, 2000, 50, 300}});
  CQxETime e(p.data(), p.size());
  struct { int32_t frame; bool found; int32_t num, den; } cases[] = {
      {49, true, 1, 1000}, {50, true, 1, 2000}, {-100, true, 1, 1000}, {301, false, 0, 0}};
  for (auto c : cases) {
    // The 9s show that a miss overwrites both outputs with 0.
    int32_t n = 9, d = 9;
    EXPECT_EQ(e.GetFrameShutter(c.frame, n, d), c.found) << c.frame;
    EXPECT_EQ(n, c.num);
    EXPECT_EQ(d, c.den);
  }
  int32_t f, l, n, d;
  EXPECT_FALSE(e.GetRecord(2, f, l, n, d));
  EXPECT_EQ(f, 0); EXPECT_EQ(l, -1); EXPECT_EQ(n, 0); EXPECT_EQ(d, 0);
  EXPECT_TRUE(e.GetRecord(0, f, l, n, d));
  EXPECT_EQ(f, -100);

  // 40000 stored records are all found; a count beyond the section is cut.
  std::vector<std::array<uint32_t, 4>> many(40000, {1, 500, 0, 0});
  // Frames 1000 and 1001 are only in the last record, number 39999, past what a signed 16-bit
  // count can reach.
  many.back() = {3, 7, 1000, 1001};
  auto big = ETimePayload(40000, many);
  CQxETime b(big.data(), big.size());
  EXPECT_EQ(b.GetRecordCount(), 40000);
  EXPECT_TRUE(b.GetFrameShutter(1001, n, d));
  EXPECT_EQ(n, 3);
  auto cut = ETimePayload(5, {{1, 2, 3, 4}});
  EXPECT_EQ(CQxETime(cut.data(), cut.size()).GetRecordCount(), 1);
  EXPECT_EQ(CQxETime(cut.data(), 10).GetRecordCount(), 0);
  // An object without a payload reports -1, unlike a payload too short for its header, which
  // reports 0.
  BaseETime none;
  EXPECT_EQ(none.GetRecordCount(), -1);
}

}  // namespace
