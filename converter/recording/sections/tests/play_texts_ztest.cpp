// Time texts and frame-time operations of the Qx, T3, Z8, Jo and raw records.
#include <gtest/gtest.h>

#include <vector>

#include "sections/ETime.h"
#include "sections/FTime.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"
#include "sections/QxPlay.h"
#include "sections/z8Play.h"
#include "zen/calendar/calendar.h"

#include "record_builder.h"

namespace {

using sections_test::Rec;
using sections_test::S;

// Three play blocks; blocks 1 and 2 are events beginning at -500 and 200.
Rec QxRecord() {
  Rec r(QxPlay::kRecordSize);
  const int32_t begins[] = {-10, -500, 200};
  for (int i = 0; i < 3; ++i) {
    // Each play block is a 64-byte entry counted from offset 272, so block 2 starts at 272 + 128 =
    // 400. Inside an entry the recorded range sits at +4 and +8, the play range at +12 and +16,
    // the event bits at +30 and the start stamp at +32. Block 0 thus records -15..5 and plays
    // -10..-1.
    const std::size_t e = 272 + 64 * std::size_t(i);
    r.u16(e + 2, 1).u32(e + 4, uint32_t(begins[i] - 5)).u32(e + 8, uint32_t(begins[i] + 15));
    r.u32(e + 12, uint32_t(begins[i])).u32(e + 16, uint32_t(begins[i] + 9));
    if (i > 0) r.u16(e + 30, 1);
    // The seconds 30, 31 and 32 tell the blocks apart in the expected texts. With 999 ms and 420
    // ticks each start lies half a millisecond before the next second, so one added millisecond
    // has to carry.
    r.stamp(e + 32, 2008, 5, 6, 10, 20, 30 + i, 999, 420);
  }
  r.u16(184, 3).u16(186, 3);
  return r;
}

// The field at 48 is the frame rate in frames per second; the rest stays zero unless a test sets
// it.
Rec QxFszRecord(uint32_t rate) {
  Rec f(400);
  f.u32(48, rate);
  return f;
}

TEST(QxTexts, BlockListsAndEvents) {
  Rec r = QxRecord();
  QxPlay p(r.b.data(), r.b.size());
  // The separators are part of the format. The frame list ends each number with a space, the event
  // info ends each entry with a slash and gives no block index, and the trigger list numbers its
  // entries and has no closing slash.
  EXPECT_EQ(p.EventFrameListText(), "-500 200 ");
  EXPECT_EQ(p.EventInfoText(), "2/-500 080506102031 999 420/200 080506102032 999 420/");
  EXPECT_EQ(p.TriggerTimeListText(),
            "3/0 080506102030 999 420/1 080506102031 999 420/2 080506102032 999 420");
  Rec f = QxFszRecord(1000);
  QxFsz fsz(f.b.data(), f.b.size());
  EXPECT_EQ(p.BlockPlayListText(nullptr, &fsz, nullptr, 1000, 0, 0, 0, 0),
            "3/0 080506102030 999 420 -10..-1/1 080506102031 999 420 -500..-491"
            "/2 080506102032 999 420 200..209");
  // Extended precision: 420 ticks are 500 microseconds.
  EXPECT_EQ(p.BlockRecordListText2(nullptr, &fsz, nullptr, 1000, 0, 0, 0, 0).substr(0, 36),
            "3/0 080506102030 999 500 -15..5/1 08");
  EXPECT_EQ(p.RecordedTimeTextEx(nullptr, &fsz, nullptr, 1, 1000, 0, 0, 0, 0),
            "2008/05/06 10:20:31 999 420");
  Rec none(QxPlay::kRecordSize);
  QxPlay q(none.b.data(), none.b.size());
  EXPECT_EQ(q.EventFrameListText(), "");
  EXPECT_EQ(q.EventInfoText(), "0/");
}

TEST(QxTexts, FrameTime) {
  Rec r = QxRecord();
  QxPlay p(r.b.data(), r.b.size());
  Rec f = QxFszRecord(1000);
  QxFsz fsz(f.b.data(), f.b.size());
  int32_t num = -7, den = -7;
  // Frame 1 is counted from the block's start stamp, not from its begin of -10: 30.999 s and 420
  // ticks plus 1 ms at rate 1000 gives 31.000 s and 420 ticks. The preset -7 proves that both
  // outputs are written, here as 0/1.
  EXPECT_EQ(p.FrameTimeText(0, 1, 0, nullptr, &fsz, nullptr, 0, &num, &den),
            "2008/05/06 10:20:31 000 420");
  EXPECT_EQ(num, 0);
  EXPECT_EQ(den, 1);
  EXPECT_EQ(p.FrameTimeText2(0, 1, 0, nullptr, &fsz, nullptr, 0, &num, &den),
            "2008/05/06 10:20:31 000 500");
  // Block 5 with three play blocks recorded: no text, outputs untouched.
  num = den = -7;
  EXPECT_EQ(p.FrameTimeText(5, 0, 0, nullptr, &fsz, nullptr, 0, &num, &den), "");
  EXPECT_EQ(num, -7);
  // Rate 0: the unmoved start time.
  Rec z = QxFszRecord(0);
  QxFsz fz(z.b.data(), z.b.size());
  EXPECT_EQ(p.FrameTimeText(0, 100, 0, nullptr, &fz, nullptr, 0, &num, &den),
            "2008/05/06 10:20:30 999 420");
  // A start time that is no date fails in the calendar step.
  Rec bad(QxPlay::kRecordSize);
  QxPlay b(bad.b.data(), bad.b.size());
  EXPECT_THROW(b.FrameTimeText(0, 1, 0, nullptr, &fsz, nullptr, 0, &num, &den), zen::DateError);
}

TEST(QxFrameOps, StampOperations) {
  // The field below the millisecond counts 840 ticks per millisecond. 839 ticks are 839 x 1000 /
  // 840 = 998.8095 microseconds, and the nanoseconds are cut to 809 rather than rounded to 810.
  const PlayTimeStampEx x = QxPlay::ExtendStamp(S(2008, 5, 6, 10, 20, 30, 0, 839));
  EXPECT_EQ(x.microsecond, 998);
  EXPECT_EQ(x.nanosecond, 809);
  PlayTimeStampEx in = QxPlay::ExtendStamp(S(2008, 5, 6, 10, 20, 30, 999, 0));
  in.microsecond = 999;
  in.nanosecond = 500;
  // 500 ns round up to a whole microsecond, which carries through 999 us and 999 ms into the
  // second. The nanosecond field itself keeps its 500.
  const PlayTimeStampEx r = QxPlay::RoundStamp(in);
  EXPECT_EQ(r.second, 31);
  EXPECT_EQ(r.millisecond, 0);
  EXPECT_EQ(r.microsecond, 0);
  EXPECT_EQ(r.nanosecond, 500);

  // At rate 3 one frame is 333 ms and a third, and the third is 840 / 3 = 280 ticks. At rate
  // 840000 a frame is a single tick, so 839 + 1 fills the millisecond and carries as far as the
  // year. Rate 0 leaves the stamp unmoved.
  struct Case {
    PlayTimeStamp in;
    uint32_t rate;
    int32_t frames;
    PlayTimeStamp out;
  } cases[] = {
      {S(2008, 5, 6, 10, 0, 0), 3, 1, S(2008, 5, 6, 10, 0, 0, 333, 280)},
      {S(2008, 5, 6, 10, 0, 0), 1000, -1, S(2008, 5, 6, 9, 59, 59, 999, 0)},
      {S(2008, 12, 31, 23, 59, 59, 999, 839), 840000, 1, S(2009, 1, 1, 0, 0, 0, 0, 0)},
      {S(2008, 5, 6, 10, 0, 0), 0, 5, S(2008, 5, 6, 10, 0, 0)},
  };
  for (const auto& c : cases) {
    const PlayTimeStamp o = QxPlay::AddFrames(c.in, c.rate, c.frames);
    EXPECT_EQ(QxPlay::ExtendStamp(o).year, c.out.year);
    EXPECT_EQ(o.hour, c.out.hour) << c.rate << " " << c.frames;
    EXPECT_EQ(o.second, c.out.second);
    EXPECT_EQ(o.millisecond, c.out.millisecond);
    EXPECT_EQ(o.subMillisecond, c.out.subMillisecond);
  }
  // The extended move across a second, both ways.
  PlayTimeStampEx e = QxPlay::ExtendStamp(S(2008, 5, 6, 10, 0, 0, 999, 0));
  e.microsecond = 900;
  // 0.999900000 s plus 0.333333333 s is 1.333233333 s. Stepping back returns to the exact start
  // only if both directions use the same cut frame length.
  PlayTimeStampEx m = QxPlay::AddFramesExt(e, 3, 1);
  EXPECT_EQ(m.second, 1);
  EXPECT_EQ(m.millisecond, 333);
  EXPECT_EQ(m.microsecond, 233);
  EXPECT_EQ(m.nanosecond, 333);
  m = QxPlay::AddFramesExt(m, 3, -1);
  EXPECT_EQ(m.second, 0);
  EXPECT_EQ(m.millisecond, 999);
  EXPECT_EQ(m.microsecond, 900);
}

TEST(QxFrameOps, ExposureTimedFrameStart) {
  // Block 0: in use (3), event bit 1, cycle position 0; shutter code 2 (1/2000 s);
  // exposure timing 2 on. Area byte 58 = 2 and rate unit 0 choose the variant
  // that moves (2 - 0) x 840 - 420 / 2 ticks from the start millisecond.
  Rec r(QxPlay::kRecordSize);
  const std::size_t e = 272;
  // Field 184, which holds 3 in the three-block record, stays zero here, and the range text at the
  // end still reports one block.
  r.u16(e + 2, 3).u16(e + 30, 2).u32(e + 16, 5);
  r.stamp(e + 32, 2008, 5, 6, 10, 20, 30, 10, 100);
  r.u16(1590, 2).u32(188, 1u << 6);
  QxPlay p(r.b.data(), r.b.size());
  Rec f = QxFszRecord(1000);
  f.u8(48 + 58, 2);
  QxFsz fsz(f.b.data(), f.b.size());
  int32_t num = 0, den = 0;
  EXPECT_TRUE(p.UsesCycleStamps(nullptr, &fsz));
  // 1/2000 s is 420 ticks, so the move is 1680 - 210 = 1470 ticks, or 1 ms and 630 ticks. It is
  // added to the 10 ms alone; the stored 100 ticks drop out.
  EXPECT_EQ(p.FrameTimeText(0, 0, 0, nullptr, &fsz, nullptr, 1, &num, &den),
            "2008/05/06 10:20:30 011 630");
  EXPECT_EQ(num, 1);
  EXPECT_EQ(den, 2000);
  // In nanoseconds: 2 ms - 250 us from the start millisecond.
  EXPECT_EQ(p.FrameTimeText2(0, 0, 0, nullptr, &fsz, nullptr, 1, &num, &den),
            "2008/05/06 10:20:30 011 750");
  // Gated: without event bit 1 the stored start stays.
  r.u16(e + 30, 0);
  QxPlay q(r.b.data(), r.b.size());
  EXPECT_EQ(q.FrameTimeText(0, 0, 0, nullptr, &fsz, nullptr, 1, &num, &den),
            "2008/05/06 10:20:30 010 100");
  // The offset range text uses the same timing for the block's own start.
  EXPECT_EQ(p.BlockOffsetRangeText(nullptr, &fsz, 1000, 0, 0, 1), "1/0 080506102030 011 630 0..5");
}

TEST(QxFrameOps, ExposureTableNeedsOneBlock) {
  Rec g(576);
  g.u32(336, 1u << 7);  // auto exposure supported
  QxGen gen(g.b.data(), g.b.size());
  Rec r(QxPlay::kRecordSize);
  r.u8(204, 1);
  // Field 184 is still zero here and the table is used. A 2 there rules it out, and so does a 4 in
  // field 162 even with the count back at 1.
  EXPECT_TRUE(QxPlay(r.b.data(), r.b.size()).UsesExposureTable(&gen));
  r.u16(184, 2);
  EXPECT_FALSE(QxPlay(r.b.data(), r.b.size()).UsesExposureTable(&gen));
  r.u16(184, 1).u16(162, 4);
  EXPECT_FALSE(QxPlay(r.b.data(), r.b.size()).UsesExposureTable(&gen));
}

TEST(QxFrameOps, ShiftBlock) {
  Rec r = QxRecord();
  r.u16(272 + 28, 1);
  QxPlay p(r.b.data(), r.b.size());
  // The shift adds 3 to the block's frame numbers and takes 3 frames, 3 ms at rate 1000, off its
  // start time. The phase goes from 1 to 1 - 3 = -2, which wraps to 2 in a cycle of 4.
  p.ShiftBlock(0, 1000, 3, 4);
  EXPECT_EQ(p.GetBlockBegin(0), -7);
  EXPECT_EQ(p.GetRecordStart(0), -12);
  EXPECT_EQ(p.GetBlockPhase(0), 2);
  const PlayTimeStamp t = p.GetBlockStartTime(0);
  EXPECT_EQ(t.millisecond, 996);
  // A cycle length of 1 leaves the phase alone; reducing it modulo 1 would have given 0.
  p.ShiftBlock(0, 1000, 1, 1);
  EXPECT_EQ(p.GetBlockPhase(0), 2);
}

TEST(T3Texts, FrameTimesAndBlockInfo) {
  Rec r(T3Play::kRecordSize);
  const std::size_t e = 272;
  r.u16(e + 2, 1).u32(e + 4, uint32_t(-2)).u32(e + 8, 1).u32(e + 12, uint32_t(-2)).u32(e + 16, 1);
  r.stamp(e + 32, 2008, 5, 6, 10, 20, 29, 999, 950);
  T3Play p(r.b.data(), r.b.size());
  EXPECT_EQ(p.RecordedTimeText(nullptr, nullptr, 0, 1000, 0, 0, 0), "2008/05/06 10:20:29 999 950");
  EXPECT_EQ(p.RecordedStampText(nullptr, nullptr, 0, 1000, 0, 0, 0), "080506102029 999 950");
  std::string s, m, x;
  // The rate comes in as an argument, so no frame size record is needed. One frame carries 29.999
  // into second 30 while the 950 counts stay; the first text is an all-zero placeholder for this
  // input.
  p.FrameTimeTexts(nullptr, 0, 1, 1000, 0, s, m, x);
  EXPECT_EQ(s, "0000/00/00 00:00:00 000 000");
  EXPECT_EQ(m, "2008/05/06 10:20:30 000 950");
  EXPECT_EQ(p.BlockInfoText(nullptr, 1000, 0), "1/0 080506102029 999 950 -2..1");
  // Counts of 1/1000 ms: one frame at 3 fps adds 333 ms and 333 counts.
  const PlayTimeStamp t = T3Play::AddFrames(S(2008, 5, 6, 10, 0, 0), 3, 1, 1000);
  EXPECT_EQ(t.millisecond, 333);
  EXPECT_EQ(t.subMillisecond, 333);
  // Going back subtracts the same cut step of 333 ms and 333 counts, and 1000.000 - 333.333 leaves
  // 666 ms and 667 counts.
  const PlayTimeStamp n = T3Play::AddFrames(S(2008, 5, 6, 10, 0, 0), 3, -1, 1000);
  EXPECT_EQ(n.second, 59);
  EXPECT_EQ(n.millisecond, 666);
  EXPECT_EQ(n.subMillisecond, 667);
  // A stamp without a date gives an all-zero stamp, losing the clock part too, where the Qx frame
  // time throws.
  EXPECT_EQ(T3Play::AddFrames(S(0, 0, 0, 1, 2, 3, 4, 5), 3, 1, 1000), PlayTimeStamp{});
}

TEST(z8Texts, ShiftBlockAndOffsetRange) {
  // Just whole seconds move the start time: 2500 / 1000 gives 2 and drops the rest, and 999 gives
  // 0. A positive shift moves the time back, a negative one forward. Month 13 cannot be stepped:
  // the year stays, month and day become 0, and hour, minute and second become 255.
  struct Case {
    uint32_t rate;
    int32_t shift;
    PlayTimeStamp in, out;
  } cases[] = {
      {1000, 2500, S(2008, 5, 6, 10, 20, 30, 5, 6), S(2008, 5, 6, 10, 20, 28, 5, 6)},
      {1000, 999, S(2008, 5, 6, 10, 20, 30), S(2008, 5, 6, 10, 20, 30)},
      {1000, -1000, S(2008, 12, 31, 23, 59, 59), S(2009, 1, 1, 0, 0, 0)},
      {0, 5, S(2008, 5, 6, 10, 20, 30), S(2008, 5, 6, 10, 20, 30)},
      {1000, -1000, S(2008, 13, 1, 0, 0, 0), S(2008, 0, 0, 255, 255, 255)},
  };
  for (const auto& c : cases) {
    Rec r(z8Play::kRecordSize);
    const PlayTimeStamp& i = c.in;
    r.stamp(176, i.year, i.month, i.day, i.hour, i.minute, i.second, i.millisecond,
            i.subMillisecond);
    r.u32(168, 10).u32(172, 20);
    z8Play p(r.b.data(), r.b.size());
    p.ShiftBlock(0, c.rate, c.shift, 0);
    EXPECT_EQ(p.GetStartTime(), [&] { auto o = c.out; o.reserved = 0; return o; }())
        << c.shift;
    // The frame numbers move by the full shift in each case, even where the time stands still or
    // the date is bad.
    EXPECT_EQ(p.GetPlayBegin(0), 10 + c.shift);
  }
  Rec r(z8Play::kRecordSize);
  r.stamp(176, 2008, 5, 6, 10, 20, 30, 1, 2).u32(168, 3).u32(172, 9);
  EXPECT_EQ(z8Play(r.b.data(), r.b.size()).BlockOffsetRangeText(nullptr, nullptr, 0, 0, 0, 0),
            "1/0 080506102030 001 002 3..9");
}

TEST(JoTexts, StartAndFrameTimes) {
  Rec r(JoPlay::kRecordSize);
  // The year byte is an offset from 2000. The 16-bit value counts tenths of a millisecond: 1235 is
  // 123 ms and 5 tenths, printed as 420 of 840 ticks.
  r.u8(244, 8).u8(245, 5).u8(246, 6).u8(247, 10).u8(248, 20).u8(249, 30).u16(250, 1235);
  JoPlay p(r.b.data(), r.b.size());
  EXPECT_EQ(p.RecordedTimeText(nullptr, nullptr, 0, 0, 0, 0, 0), "2008/05/06 10:20:30 123 420");
  EXPECT_EQ(p.TriggerTimeListText(), "1/0 080506102030 123 420");
  Rec f(JoFsz::kRecordSize);
  f.u16(54, 1000);
  JoFsz fsz(f.b.data(), f.b.size());
  EXPECT_EQ(p.FrameTimeText(0, 1000, 0, nullptr, &fsz, nullptr, 0, nullptr, nullptr),
            "2008/05/06 10:20:31 123 420");
  // Half a millisecond on top of the stored half carries into the millisecond.
  f.u16(54, 2000);
  JoFsz f2(f.b.data(), f.b.size());
  EXPECT_EQ(p.FrameTimeText(0, 1, 0, nullptr, &f2, nullptr, 0, nullptr, nullptr),
            "2008/05/06 10:20:30 124 000");
  r.u16(250, 1230).u8(245, 13);
  JoPlay bad(r.b.data(), r.b.size());
  // A bad month gives this fixed text instead of an exception.
  EXPECT_EQ(bad.FrameTimeText(0, 1, 0, nullptr, &fsz, nullptr, 0, nullptr, nullptr),
            "2000/00/00 00:00:00 000 000");
}

TEST(RawTexts, PlaceholderTimes) {
  RawPlay p(0, 9, 1);
  // The dashes fill the same 12, 3 and 3 columns as a compact stamp, so the layout of the text
  // does not change.
  EXPECT_EQ(p.TriggerTimeListText(), "1/0 ------------ --- ---");
  EXPECT_EQ(p.BlockOffsetRangeText(nullptr, nullptr, 0, 0, 0, 0), "1/0 ------------ --- --- 0..9");
  EXPECT_EQ(p.EventInfoText(), "0/");
  EXPECT_EQ(p.EventFrameListText(), "");
}

}  // namespace
