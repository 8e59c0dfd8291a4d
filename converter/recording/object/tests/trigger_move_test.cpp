// Trigger-frame moves saved into the recording file, and the normalisation of
// trigger-mode-4 ranges.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "VsffGen.h"
#include "kzvLib/Crc32.h"
#include "object/QxIVSFF.h"
#include "vsff/EditJournal.h"
#include "sections/QxPlay.h"
#include "sections/z8Play.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

struct MoveDir : zen::test::ScratchDir {
  MoveDir() : ScratchDir("zen_move") {}
};

using zen::test::ReadAll;
using zen::test::WriteAll;

// Holds the payload together with the CRC from the directory, so that a test can compute the CRC
// again and compare the two.
struct Stored {
  std::vector<uint8_t> payload;
  uint32_t crc = 0;
};
// A section's payload and directory CRC as the file holds them.
Stored SectionOf(const std::string& path, const char* tag) {
  IVSFF f(path, false);
  for (const auto& s : f.Directory()) {
    if (s.tag != VsffTag(tag)) continue;
    const auto all = ReadAll(path);
    return {std::vector<uint8_t>(all.begin() + std::ptrdiff_t(s.offset),
                                 all.begin() + std::ptrdiff_t(s.offset + s.length)),
            s.crc};
  }
  ADD_FAILURE() << "no section " << tag;
  return {};
}

// Reads a big-endian word as signed, since frame numbers before the trigger are negative.
int32_t S32(const std::vector<uint8_t>& b, std::size_t off) {
  return int32_t(zen::load_be32(b.data() + off));
}

// Two blocks of ten frames, recorded as -5 to 4, with the saved conditions that a move needs.
// Block 1 is marked as an event of block 0, and rate unit 3 with cycle 1 gives the phase something
// to change.
std::string QxFile(const MoveDir& t) {
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 2;
  o.framesPerBlock = 10;
  o.ply0 = true;
  o.rateUnit = 3;
  o.cycle = 1;
  o.events = 1;
  const std::string p = t.Path("q.vsf");
  WriteSyntheticVsff(p, o);
  return p;
}

template <typename F>
kzvException CatchKzv(F&& f) {
  try {
    f();
  } catch (const kzvException& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return kzvException(0, "", 0, "", 0);
}

// Checks a move in three places: in the open object, in the bytes of the file, and after a new
// open that reads those bytes with the CRC check on. Moving back to zero must then restore the
// file's PLAY section.
TEST(TriggerMove, QxMoveIsSavedAndUndoneByMovingBackToZero) {
  MoveDir t;
  const std::string p = QxFile(t);
  std::vector<uint8_t> frame0;
  {
    QxIVSFF r(p, true, 3);
    const uint8_t* f = r.ReadFrameRaw(0, 0);
    frame0.assign(f, f + r.GetFrameLength());
    // The number is the new place of the recorded trigger: the frames of block 0 are renumbered by
    // +2, from -5..4 to -3..6. The current frame follows its picture from 0 to 2.
    EXPECT_TRUE(r.SetTriggerFrameQx(0, 2));
    EXPECT_EQ(r.GetTriggerShift(0), 2);
    EXPECT_EQ(r.GetCurrentFrame(), 2);
    // The same picture under its new number, in the open object.
    const uint8_t* g = r.ReadFrameRaw(0, 2);
    EXPECT_EQ(std::vector<uint8_t>(g, g + r.GetFrameLength()), frame0);
  }
  const Stored play = SectionOf(p, "PLAY");
  const std::vector<uint8_t>& b = play.payload;
  // The save has to write a new CRC along with the payload, or the next checked open would fail.
  EXPECT_EQ(play.crc, Crc32(uint32_t(b.size()), b.data()));
  const std::size_t e0 = 272, e1 = 272 + 64;
  // Recorded and play range move together: -5 + 2 = -3 and 4 + 2 = 6.
  EXPECT_EQ(S32(b, e0 + 4), -3);
  EXPECT_EQ(S32(b, e0 + 8), 6);
  EXPECT_EQ(S32(b, e0 + 12), -3);
  EXPECT_EQ(S32(b, e0 + 16), 6);
  EXPECT_EQ(zen::load_be16(b.data() + e0 + 28), 2);  // (1 - 2) mod 3
  // Bytes 5 to 7 are hour, minute and second and the next two the milliseconds: 03:04:04 and
  // 0x03E6 = 998. The block's start time moves back as its frame numbers go up.
  const uint8_t start[12] = {0x07, 0xE8, 0x01, 0x02, 0x00, 0x03, 0x04, 0x04, 0x03, 0xE6, 0, 0};
  EXPECT_EQ(std::memcmp(b.data() + e0 + 32, start, 12), 0);
  // The event entry renumbers its block begin only.
  EXPECT_EQ(S32(b, e1 + 12), -3);
  EXPECT_EQ(S32(b, e1 + 16), 4);
  EXPECT_EQ(S32(b, e1 + 4), -5);
  EXPECT_EQ(S32(b, e1 + 8), 4);

  {
    QxIVSFF r(p, true, 3);  // CRC check on: the saved header and CRC agree
    const uint8_t* f = r.ReadFrameRaw(0, 0);
    const std::vector<uint8_t> shown(f, f + r.GetFrameLength());
    // After the move, frame 0 is another picture, the one that was frame -2 before.
    EXPECT_NE(shown, frame0);
    // The argument counts from the recorded trigger, not from the current one, so 0 undoes the
    // move made through the earlier object. The current frame 0 then becomes -2.
    EXPECT_TRUE(r.SetTriggerFrameQx(0, 0));
    EXPECT_EQ(r.GetTriggerShift(0), 0);
    EXPECT_EQ(r.GetCurrentFrame(), -2);
    const uint8_t* g = r.ReadFrameRaw(0, -2);
    EXPECT_EQ(std::vector<uint8_t>(g, g + r.GetFrameLength()), shown);
    g = r.ReadFrameRaw(0, 0);
    EXPECT_EQ(std::vector<uint8_t>(g, g + r.GetFrameLength()), frame0);
  }
  // PLY0 holds the conditions as recorded, so equal payloads show that the undo left no trace in
  // ranges, phase or start times.
  EXPECT_EQ(SectionOf(p, "PLAY").payload, SectionOf(p, "PLY0").payload);
}

// Moves do not add up: 3 and then 1 give a shift of 1, not 4. Block 0 begins at -5 + 1 = -4, and
// the current frame goes from 0 to 3 and then to 1.
TEST(TriggerMove, SecondMoveStartsFromTheRecordedBlock) {
  MoveDir t;
  const std::string p = QxFile(t);
  QxIVSFF r(p, true, 3);
  r.ReadFrameRaw(0, 0);
  r.SetTriggerFrameQx(0, 3);
  r.SetTriggerFrameQx(0, 1);
  EXPECT_EQ(r.GetTriggerShift(0), 1);
  EXPECT_EQ(r.GetCurrentFrame(), 1);
  EXPECT_EQ(r.GetPlay()->GetRecordStart(0), -4);
  EXPECT_EQ(r.GetPlay()->GetBlockBegin(0), -4);
}

// Every frame's start, middle and end text of block 0, and the trigger time.
std::vector<std::string> FrameTimes(const QxIVSFF& r) {
  std::vector<std::string> out;
  const BaseFTime* t = r.GetFTime();
  // A recording without frame times gives an empty list, which would equal another empty list.
  if (!t) return out;
  out.push_back(t->GetTriggerTime(0).Text());
  const auto range = r.GetBlockIndex(0).PlayRange();
  for (int32_t f = range.First(); f <= range.Last(); ++f) {
    std::string s, m, e;
    t->GetFrameTimeTexts(0, f, s, m, e);
    out.push_back(std::to_string(f) + " " + s + " " + m + " " + e);
  }
  return out;
}

// The open object must renew its frame times when the trigger moves. The test holds them against
// those of an object that has read the saved file from the start, then goes back to zero and
// expects the first list.
TEST(TriggerMove, T3FrameTimesAfterAMoveAreThoseOfAFreshOpen) {
  MoveDir t;
  VsffGenOptions o;
  o.series = "t3";
  o.ply0 = true;
  o.ftim = true;
  const std::string p = t.Path("t3.vsf");
  WriteSyntheticVsff(p, o);
  std::vector<std::string> before, moved;
  {
    QxIVSFF r(p, true, 3);
    before = FrameTimes(r);
    r.SetTriggerFrameT3(0, 2);
    EXPECT_EQ(r.GetFTime()->GetTriggerOffset(), 2);
    moved = FrameTimes(r);
  }
  // Also shows that the lists are not both empty, in which case the comparisons below would say
  // nothing.
  EXPECT_NE(moved, before);
  {
    QxIVSFF fresh(p, true, 3);
    EXPECT_EQ(fresh.GetFTime()->GetTriggerOffset(), 2);
    EXPECT_EQ(FrameTimes(fresh), moved);
    fresh.SetTriggerFrameT3(0, 0);
    EXPECT_EQ(fresh.GetFTime()->GetTriggerOffset(), 0);
    EXPECT_EQ(FrameTimes(fresh), before);
  }
}

TEST(TriggerMove, T3StartTimesCountSubMillisecondsByDevice) {
  // At 3000 frames per second one frame is a third of a millisecond, so the start falls two thirds
  // past 04.999. The device "vqe3" counts these as 667 thousandths, while "t3  " stores 560, which
  // is two thirds of 840.
  struct Case {
    const char* device;
    uint16_t count;
  };
  for (const Case c : {Case{"vqe3", 667}, Case{"t3  ", 560}}) {
    SCOPED_TRACE(c.device);
    MoveDir t;
    VsffGenOptions o;
    o.series = "t3";
    o.device = c.device;
    o.ply0 = true;
    // The rate is written straight into FSZP below, so the file must not carry a CRC for it.
    o.crc = false;
    const std::string p = t.Path("t.vsf");
    WriteSyntheticVsff(p, o);
    uint64_t fszp = 0;
    {
      IVSFF f(p, false);
      for (const auto& s : f.Directory())
        if (s.tag == VsffTag("FSZP")) fszp = s.offset;
    }
    auto b = ReadAll(p);
    zen::store_be32(b.data() + fszp + 48, 3000);  // frames per second
    WriteAll(p, b);
    {
      QxIVSFF r(p, false, 3);
      r.SetTriggerFrameT3(0, 1);
    }
    const auto play = SectionOf(p, "PLAY").payload;
    // 03:04:05.000 moved back by one frame of 1/3 ms.
    const uint8_t* at = play.data() + 272 + 32;
    EXPECT_EQ(std::vector<uint8_t>(at + 5, at + 8), (std::vector<uint8_t>{3, 4, 4}));
    EXPECT_EQ(zen::load_be16(at + 8), 999);
    EXPECT_EQ(zen::load_be16(at + 10), c.count);
  }
}

TEST(TriggerMove, Z8RestoresTheRecordAndKeepsItsBlockWords) {
  MoveDir t;
  VsffGenOptions o;
  // PLY0 is not asked for: the generator writes it for Z8 anyway, as the comparison at the end of
  // the test needs it.
  o.series = "z8";
  const std::string p = t.Path("z.vsf");
  WriteSyntheticVsff(p, o);
  const std::vector<uint8_t> before = SectionOf(p, "PLAY").payload;
  {
    QxIVSFF r(p, true, 3);
    r.ReadFrameRaw(0, 0);
    r.SetTriggerFrameZ8(0, 5);
    EXPECT_EQ(r.GetTriggerShift(0), 5);
    EXPECT_EQ(r.GetCurrentFrame(), 5);
  }
  const std::vector<uint8_t> moved = SectionOf(p, "PLAY").payload;
  // The move changes the word at 152 by the shift and must leave those at 160 and 164 as recorded.
  EXPECT_EQ(S32(moved, 160), S32(before, 160));
  EXPECT_EQ(S32(moved, 164), S32(before, 164));
  EXPECT_EQ(S32(moved, 152), S32(before, 152) + 5);
  {
    QxIVSFF r(p, true, 3);
    r.SetTriggerFrameZ8(0, 0);
  }
  EXPECT_EQ(SectionOf(p, "PLAY").payload, SectionOf(p, "PLY0").payload);
}

TEST(TriggerMove, ACutShortRecordingKeepsItsLength) {
  MoveDir t;
  const std::string p = QxFile(t);
  const auto all = ReadAll(p);
  // Takes 256 + 3840 = 4096 bytes off the end of the file.
  const std::size_t cut = 256 + 1280 * 3;  // no trailer, three frames fewer
  ASSERT_GT(all.size(), cut);
  const std::vector<uint8_t> b(all.begin(), all.end() - std::ptrdiff_t(cut));
  WriteAll(p, b);
  {
    QxIVSFF r(p, true, 3);
    EXPECT_TRUE(r.SetTriggerFrameQx(0, 1));
  }
  // The save must rewrite the sections in place and not bring the file back to its full length.
  EXPECT_EQ(ReadAll(p).size(), b.size());
  QxIVSFF again(p, true, 1);
  EXPECT_EQ(again.GetTriggerShift(0), 1);
}

// The refusal has to come before the first change. Otherwise the object would show a move that the
// file does not hold, so the test compares the record, the ranges, the current frame and the shift
// as well as the file.
TEST(TriggerMove, ReadOnlyRecordingRefusesAndKeepsEverything) {
  MoveDir t;
  const std::string p = QxFile(t);
  const auto file = ReadAll(p);
  QxIVSFF r(p, true, 1);
  // Gives the object a current frame other than 0, so a reset would be noticed too.
  r.ReadFrameRaw(0, 1);
  const auto record = std::vector<uint8_t>(r.GetPlay()->Record().begin(), r.GetPlay()->Record().end());
  const kzvException e = CatchKzv([&] { r.SetTriggerFrameQx(0, 3); });
  EXPECT_EQ(e.GetCode(), 7);
  EXPECT_EQ(ReadAll(p), file);
  EXPECT_EQ(std::vector<uint8_t>(r.GetPlay()->Record().begin(), r.GetPlay()->Record().end()), record);
  EXPECT_EQ(r.GetPlay()->GetRecordStart(0), -5);
  EXPECT_EQ(r.GetBlockIndex(0).PlayRange().First(), -5);
  EXPECT_EQ(r.GetCurrentFrame(), 1);
  EXPECT_EQ(r.GetTriggerShift(0), 0);
}

TEST(TriggerMove, WithoutSavedConditionsEachSeriesRefusesWithItsLine) {
  // Pairs a series with its own move function and the line its error must carry; the message is
  // the same for the three.
  struct Case {
    const char* series;
    int line;
    bool (QxIVSFF::*move)(int32_t, int32_t);
  };
  const Case cases[] = {{"qx", 825, &QxIVSFF::SetTriggerFrameQx},
                        {"t3", 774, &QxIVSFF::SetTriggerFrameT3},
                        {"vq", 867, &QxIVSFF::SetTriggerFrameVq}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.series);
    MoveDir t;
    VsffGenOptions o;
    o.series = c.series;
    const std::string p = t.Path("n.vsf");
    WriteSyntheticVsff(p, o);
    const auto file = ReadAll(p);
    // Opened for writing, so the refusal is due to the missing PLY0 and not to the mode.
    QxIVSFF r(p, true, 3);
    const kzvException e = CatchKzv([&] { (r.*c.move)(0, 2); });
    EXPECT_EQ(e.GetCode(), 100);
    EXPECT_EQ(e.GetMessage(),
              "the recording has no PLY0 section (the recording conditions as recorded), so its trigger cannot be "
              "moved");
    EXPECT_STREQ(e.GetSourceFile(), "VsffLap");
    EXPECT_EQ(e.GetLine(), c.line);
    EXPECT_EQ(ReadAll(p), file);
  }
}

TEST(TriggerMove, InvertingMoveThrowsAndChangesNothing) {
  MoveDir t;
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 2;
  o.framesPerBlock = 10;
  o.ply0 = true;
  o.events = 1;
  const std::string p = t.Path("e.vsf");
  WriteSyntheticVsff(p, o);
  const auto file = ReadAll(p);
  QxIVSFF r(p, true, 3);
  // Block 1 carries the event flag: its begin follows block 0's move and
  // passes its end.
  EXPECT_THROW(r.SetTriggerFrameQx(0, 20), Range<int32_t>::illegal);
  EXPECT_EQ(ReadAll(p), file);
  EXPECT_EQ(r.GetTriggerShift(0), 0);
}

// From unit 2 on, the phase is (cycle - shift) mod unit, wrapped to a value that is not negative:
// (1 - 2) mod 3 = 2 and (1 - 1) mod 3 = 0. With unit 0 or 1 the phase keeps its cycle value of 1,
// which also avoids a division by zero.
TEST(TriggerMove, RateUnitSetsThePhaseOnlyFromTwoOn) {
  struct Case {
    int unit, shift, phase;
  };
  for (const Case c : {Case{3, 2, 2}, Case{3, 1, 0}, Case{0, 2, 1}, Case{1, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " shift " << c.shift);
    MoveDir t;
    VsffGenOptions o;
    o.series = "qx";
    o.ply0 = true;
    o.rateUnit = c.unit;
    o.cycle = 1;
    const std::string p = t.Path("r.vsf");
    WriteSyntheticVsff(p, o);
    QxIVSFF r(p, true, 3);
    r.SetTriggerFrameQx(0, c.shift);
    // The cast holds because the file was written as series "qx", whose play section is a QxPlay.
    EXPECT_EQ(static_cast<QxPlay*>(r.GetPlay())->GetBlockPhase(0), c.phase);
  }
}

// Block ranges of a trigger-mode-4 recording whose play ranges leave gaps:
// block 0 records -5..14 and plays 0..9, block 1 records 15..34 and plays
// 20..29.
std::string Mode4File(const MoveDir& t) {
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 2;
  o.framesPerBlock = 10;
  o.trigger = 4;
  o.crc = false;
  const std::string p = t.Path("m4.vsf");
  WriteSyntheticVsff(p, o);
  uint64_t off = 0;
  {
    IVSFF f(p, false);
    for (const auto& s : f.Directory())
      if (s.tag == VsffTag("PLAY")) off = s.offset;
  }
  auto b = ReadAll(p);
  // The order is first and last recorded frame, then first and last play frame. Frames 10 to 19
  // are recorded but lie in no play range, which makes the gap that the cases below fall into.
  const int32_t ranges[2][4] = {{-5, 14, 0, 9}, {15, 34, 20, 29}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k)
      zen::store_be32(b.data() + off + 272 + 64 * i + 4 + 4 * k, uint32_t(ranges[i][k]));
  WriteAll(p, b);
  return p;
}

// A frame in a gap moves inwards: the first end on to the next play range, the last end back to
// the one before. Outside trigger mode 4 the values stay as they are.
TEST(NormalizeRange, MovesEndsIntoPlayRangesInTriggerMode4) {
  MoveDir t;
  const std::string m4 = Mode4File(t);
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 2;
  o.framesPerBlock = 10;
  const std::string plain = t.Path("plain.vsf");
  WriteSyntheticVsff(plain, o);
  struct Case {
    bool mode4;
    int32_t in[4];
    bool ok;
    int32_t out[4];
  };
  // The gap cases in numbers: a first end at 12 goes on to block 1, frame 20, and a last end at 17
  // goes back to block 0, frame 9. With both in the gap that would give 20 to 9, so the call fails
  // and leaves its arguments alone.
  const Case cases[] = {
      {false, {1, 4, 0, -3}, true, {1, 4, 0, -3}},     // inverted, left alone
      {true, {0, 2, 1, 25}, true, {0, 2, 1, 25}},      // both inside play ranges
      {true, {0, 0, 0, 25}, true, {0, 0, 1, 25}},      // block found for the last end
      {true, {0, 12, 0, 25}, true, {1, 20, 1, 25}},    // first end in the gap
      {true, {0, 3, 0, 17}, true, {0, 3, 0, 9}},       // last end in the gap
      {true, {0, 12, 0, 17}, false, {0, 12, 0, 17}},   // nothing between the gap's ends
      {true, {0, 8, 0, 2}, false, {0, 8, 0, 2}},
  };
  QxIVSFF rm4(m4, false, 1), rplain(plain, false, 1);
  ASSERT_TRUE(rm4.GetPlay()->IsTriggerMode4());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << " " << c.in[2] << ","
                                    << c.in[3]);
    // NormalizeRange writes to its arguments, so it gets a copy of the table row. The copy is also
    // checked after a failed call, to see that it is unchanged.
    int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    const bool ok = (c.mode4 ? rm4 : rplain).NormalizeRange(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(ok, c.ok);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], c.out[k]) << k;
  }
}

}  // namespace

// A move cut short between its writes: the header's PLAY CRC no longer
// matches the payload, and the journal waits beside the file. An open that
// can write undoes the edit; one that cannot (no write permission, or another
// reader holding the file so that the undo cannot lock it for writing: the
// case made here, as the tests run with every permission) reads the recording
// as the undo would leave it, in memory, says where the journal waits, and
// changes nothing on disk.
TEST(TriggerMove, AnInterruptedMoveReadsAsItsUndoWithoutWritePermission) {
  MoveDir t;
  const std::string p = QxFile(t);
  const std::vector<uint8_t> before = ReadAll(p);
  {
    QxIVSFF r(p, true, 3);
    ASSERT_TRUE(r.SetTriggerFrameQx(0, 2));
  }
  std::vector<uint8_t> torn = ReadAll(p);
  // The header length marks where the old bytes end and the new payload begins in the torn file.
  const uint32_t H = IVSFF(p, false).Header().headLength;
  std::copy(before.begin(), before.begin() + H, torn.begin());  // the old header over the new payload
  ASSERT_EQ(before.size(), torn.size());
  // The journal holds the whole old file as one range from offset 0, so its undo restores both
  // header and payload.
  const std::vector<JournalRange> undo = {{0, before}};

  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "busy" : "writable");
    // The locked round runs first and leaves its journal behind; it has to go before the file is
    // written again, or the open of the torn file below would find it.
    fs::remove(EditJournalPath(p));
    WriteAll(p, torn);
    // Read as it lies on disk (no journal yet), the torn file fails its CRC check.
    {
      IVSFF raw(p, true, 1);
      std::vector<uint8_t> payload;
      uint32_t attribute = 0;
      // Shows that the file really is damaged, so that the good open further down can be put down
      // to the journal.
      EXPECT_EQ(CatchKzv([&] { raw.ReadSection(VsffTag("PLAY"), payload, attribute, true); }).GetCode(), 4);
    }
    ASSERT_TRUE(WriteEditJournal(p, torn.size(), undo));
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The zeroed fields matter: a length of 0 locks the whole file, and a lock of this kind
    // requires a process id of 0.
    struct flock lk {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    if (locked) {
      // An open file description lock belongs to this descriptor, not to the process. An ordinary
      // fcntl lock would not conflict with the recording's own lock, as both would be in the same
      // process.
      ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lk), 0);
    }
    {
      // Mode 1 is used in both rounds: even this open carries out the undo on disk when nothing
      // holds the file.
      QxIVSFF r(p, true, 1);
      EXPECT_EQ(r.GetTriggerShift(0), 0);  // the old trigger
      const std::vector<std::string>& notes = r.Notes();
      if (locked) {
        ASSERT_EQ(notes.size(), 1u);
        const std::string says =
            "an interrupted edit waits in " + EditJournalPath(p) + " for an open with write permission";
        EXPECT_NE(notes[0].find(says), std::string::npos) << notes[0];
      } else {
        EXPECT_TRUE(notes.empty());
      }
    }
    ::close(fd);
    // When locked, the journal must stay, since the torn file still needs it. After a completed
    // undo the journal is gone and the file equals the one before the move.
    EXPECT_EQ(fs::exists(EditJournalPath(p)), locked);
    EXPECT_EQ(ReadAll(p), locked ? torn : before);
  }
  fs::remove(EditJournalPath(p));
}
