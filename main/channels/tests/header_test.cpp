/*
 * Fixes the byte layout of the channel header and the rules for copying headers and channels. The
 * setters write into a packed record of 9736 bytes, and the tests read it back with RecordReader
 * at absolute offsets, so a setter and getter that agreed on a wrong place would still fail. The
 * later tests cover deep copies, what a channel copy drops, the time-to-sample rounding, and the
 * transfer from the larger plug-in header. An offset changed here changes how stored records are
 * read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "zen/base/extended.h"
#include "zen/base/record.h"
#include "zen/channels/channel.h"
#include "zen/channels/plug_header.h"

using namespace zen;

TEST(ChannelHeader, FieldsLandAtTheirOffsets) {
  TISOChannelHeader h;
  ASSERT_EQ(h.bytes().size(), 9736u);
  // A new header must read as zeros throughout, so that fields nobody sets have a defined value.
  for (uint8_t b : h.bytes()) ASSERT_EQ(b, 0);
  h.setName("Head Acc");
  h.setChannelCode("11HEAD0000H3ACXA");
  h.setUnit("g");
  h.setSampleInterval(0.0001);
  h.setSampleCount(6000);
  h.setTimeOfFirst(-0.1);
  h.setXUnit("s");
  h.setDataSource("ISOMME");
  h.setSampleStep(1);
  h.setXIsTime(-1);
  h.setTimeGrid(1);
  h.setDataKind(137);
  h.setInitialVelocity(12.5f);
  h.setSourcePath("/data/t.001");
  h.setTestName("T1");
  RecordReader r(h.bytes());
  // A text field takes 256 bytes: one length byte, then up to 255 characters.
  EXPECT_EQ(r.shortString(512, 256).bytes, "Head Acc");
  EXPECT_EQ(r.shortString(1280, 256).bytes, "11HEAD0000H3ACXA");
  EXPECT_EQ(r.shortString(2560, 256).bytes, "g");
  // The 80-bit numbers take 10 bytes each, and a double widens to that format without loss, so
  // exact comparison is right. Two spare bytes follow this one before the count at 7180, while the
  // path at 7194 follows the first time directly.
  EXPECT_EQ(r.ext80(7168), 0.0001);
  EXPECT_EQ(r.i32(7180), 6000);
  EXPECT_EQ(r.ext80(7184), -0.1);
  EXPECT_EQ(r.shortString(7194, 256).bytes, "/data/t.001");
  EXPECT_EQ(r.shortString(7450, 256).bytes, "T1");
  EXPECT_EQ(r.shortString(7708, 256).bytes, "s");
  EXPECT_EQ(r.i32(8480), 137);
  EXPECT_EQ(r.shortString(9252, 256).bytes, "ISOMME");
  EXPECT_EQ(r.i32(9508), 1);
  EXPECT_EQ(r.i32(9512), -1);
  EXPECT_EQ(r.u8(9524), 1);
  EXPECT_EQ(r.f32(9528), 12.5f);
  // Text fields by ISO code: code c at (c - 301) * 256.
  h.setText(326, "end offset");
  EXPECT_EQ(r.shortString(25 * 256, 256).bytes, "end offset");
  // Code 328 is the last text slot: (328 - 301) * 256 = 6912, and it ends at 7168, where the
  // sample interval begins.
  h.setText(328, "reserved 28");
  EXPECT_EQ(r.shortString(6912, 256).bytes, "reserved 28");
}

TEST(ChannelHeader, LongNameAndTailBytesSurviveTheByteRoundTrip) {
  TISOChannelHeader h;
  // Fills the whole name field with a marker first, so any byte that setName touches beyond the
  // text would show.
  for (std::size_t i = 512; i < 768; ++i) h.bytes()[i] = 0xAB;
  h.setName("abc");
  // The length 3 is at 512 and the letters at 513 to 515, so 516 is the first byte that must
  // survive.
  EXPECT_EQ(h.bytes()[512], 3);
  EXPECT_EQ(h.bytes()[516], 0xAB);  // bytes after the text stay as they stood
  EXPECT_EQ(h.bytes()[767], 0xAB);
  const std::string longName(255, 'N');
  // 255 characters fill the field to its last byte, the largest text that fits uncut.
  h.setText(304, longName);
  TISOChannelHeader copy;
  ASSERT_TRUE(copy.assign(h.bytes()));
  EXPECT_EQ(copy.text(304), longName);
  EXPECT_EQ(copy.bytes(), h.bytes());
  // A block of the wrong size is refused through the return value.
  EXPECT_FALSE(copy.assign(std::span<const uint8_t>(h.bytes().data(), 100)));
  // A text that is too long is cut to 255 characters.
  h.setName(std::string(300, 'x'));
  EXPECT_EQ(h.name().size(), 255u);
}

// The record is allocated on the first write; copies, assignments and reads
// must behave as for a record that was always there.
TEST(ChannelHeader, UntouchedHeadersReadAsZerosAndCopiesAreDeep) {
  // Being const, this header can only be read, so the checks below cover a record that was never
  // written.
  const TISOChannelHeader fresh;
  EXPECT_EQ(fresh.bytes().size(), TISOChannelHeader::kSize);
  for (uint8_t b : fresh.bytes()) ASSERT_EQ(b, 0);
  EXPECT_EQ(fresh.name(), "");
  EXPECT_EQ(fresh.sampleCount(), 0);
  EXPECT_EQ(fresh.timeGrid(), 0);

  TISOChannelHeader a;
  a.setName("Head X");
  a.setSampleCount(7);
  TISOChannelHeader b = a;  // copy of a written header
  // If the copies shared one record, this write would rename a as well.
  b.setName("Other");
  EXPECT_EQ(a.name(), "Head X");
  EXPECT_EQ(b.name(), "Other");
  EXPECT_EQ(b.sampleCount(), 7);

  TISOChannelHeader c;
  c = a;  // into an untouched header
  EXPECT_EQ(c.bytes(), a.bytes());
  c = fresh;  // an untouched header over a written one
  // as_const picks the reading form of bytes(), so the check itself does not count as a write
  // access.
  for (uint8_t v : std::as_const(c).bytes()) ASSERT_EQ(v, 0);
  const TISOChannelHeader& self = b;
  b = self;  // self-assignment keeps the record
  EXPECT_EQ(b.name(), "Other");

  TISOChannelHeader d = fresh;  // copies of untouched headers stay independent
  d.setTimeGrid(1);
  EXPECT_EQ(d.timeGrid(), 1);
  EXPECT_EQ(fresh.timeGrid(), 0);
  // Loading raw bytes replaces the whole record, including the time grid set just before.
  EXPECT_TRUE(d.assign(a.bytes()));
  EXPECT_EQ(d.name(), "Head X");
}

TEST(Channel, CopyDropsDoublesAndInversionButKeepsTheRest) {
  // The values are exact in single precision, so the float arrays can be compared without a
  // tolerance.
  TABChannel src = TABChannel::CreateFromDouble({0.0, 0.5, 1.0}, {1.0, 2.0, 3.0});
  src.Header.setDataKind(137);
  src.Header.setName("Src");
  src.Inverted = 1;
  src.Colour = 0x0000FF;
  src.auxCopied = {1.5, 2.5};
  src.auxSized = {7.0, 8.0, 9.0};
  src.flags = {1, 2, 3, 4, 5};
  src.word = 0xDEADBEEF;
  ASSERT_TRUE(src.hasUsableDoubles());
  EXPECT_EQ(src.Header.sampleStep(), 1);
  TABChannel c = TABChannel::CreateCopy(src);
  EXPECT_EQ(c.Header.dataKind(), 0);
  EXPECT_FALSE(c.XDoubles.has_value());
  EXPECT_FALSE(c.YDoubles.has_value());
  EXPECT_EQ(c.Inverted, 0);
  EXPECT_EQ(c.Colour, 0x0000FFu);
  EXPECT_EQ(c.Header.name(), "Src");
  EXPECT_EQ(c.XValues, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(c.YValues, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(c.auxCopied, src.auxCopied);
  // This array keeps its length but not its contents: three values in, three zeros out. Of the
  // flags just the first byte is cleared.
  EXPECT_EQ(c.auxSized, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(c.flags, (std::array<uint8_t, 5>{0, 2, 3, 4, 5}));
  EXPECT_EQ(c.word, 0xDEADBEEFu);
  // Only the data kind differs in the header.
  auto a = src.Header.bytes(), b = c.Header.bytes();
  for (std::size_t i = 8480; i < 8484; ++i) a[i] = b[i] = 0;
  EXPECT_EQ(a, b);
}

TEST(Channel, NearestIndexRoundsHalfToEvenAndRefusesBadIntervals) {
  // The index is (time - first) / interval, rounded. Ties go to the even neighbour, so 0.5 gives 0
  // where ordinary rounding gives 1.
  EXPECT_EQ(NearestIndex(0.25, 0.0, 0.5), 0);   // 0.5 -> 0
  EXPECT_EQ(NearestIndex(0.75, 0.0, 0.5), 2);   // 1.5 -> 2
  // A time before the first sample gives a negative index and no refusal, so callers must check
  // the range themselves.
  EXPECT_EQ(NearestIndex(-0.1, 0.0, 0.1), -1);
  EXPECT_FALSE(NearestIndex(1.0, 0.0, 0.0).has_value());
  EXPECT_FALSE(NearestIndex(1.0, 0.0, -1.0).has_value());
  EXPECT_FALSE(NearestIndex(1.0, 0.0, std::nan("")).has_value());
  // The quotient is about 1e600, far outside any integer, and has to be refused before it is
  // converted.
  EXPECT_FALSE(NearestIndex(1e300, 0.0, 1e-300).has_value());
}

// The two headers have different layouts. Strings 2 and 10 keep their slot number, but string 26
// is skipped, so 27 and 28 move down one slot, to 26 * 256 = 6656 and 27 * 256 = 6912.
TEST(PlugHeader, CopiesIntoTheChannelHeaderByTheTable) {
  TPlugChannelHeader p;
  ASSERT_EQ(p.bytes().size(), 10295u);
  p.setChannelString(2, "Name");
  p.setChannelString(10, "kN");
  p.setChannelString(26, "not copied");
  p.setChannelString(27, "further 1");
  p.setChannelString(28, "further 2");
  p.setSamplingInterval(0.001);
  p.setNumberOfSamples(42);
  p.setTimeOfFirst(-0.05);
  p.setTextAt(TPlugChannelHeader::kFileName, "/x/y.dat");
  p.setTextAt(TPlugChannelHeader::kTestName, "Test");
  p.bytes()[TPlugChannelHeader::kFlag1] = 7;
  p.bytes()[TPlugChannelHeader::kFlag2] = 9;
  p.setTextAt(TPlugChannelHeader::kXUnit, "s");
  p.setTextAt(TPlugChannelHeader::kText8218, "t1");
  p.setTextAt(TPlugChannelHeader::kText8474, "t2");
  p.setI32At(TPlugChannelHeader::kDataKind, 137);
  TISOChannelHeader h;
  CopyPlugHeaderToChannel(p, h, false);
  EXPECT_EQ(h.name(), "Name");
  EXPECT_EQ(h.unit(), "kN");
  EXPECT_EQ(h.textAt(6656), "further 1");
  EXPECT_EQ(h.textAt(6912), "further 2");
  EXPECT_EQ(h.sampleInterval(), 0.001);
  EXPECT_EQ(h.sampleCount(), 42);
  EXPECT_EQ(h.timeOfFirst(), -0.05);
  EXPECT_EQ(h.sourcePath(), "/x/y.dat");
  EXPECT_EQ(h.testName(), "Test");
  EXPECT_EQ(h.byteAt(7706), 7);
  EXPECT_EQ(h.byteAt(7707), 9);
  EXPECT_EQ(h.xUnit(), "s");
  EXPECT_EQ(h.textAt(7964), "t1");
  EXPECT_EQ(h.textAt(8220), "t2");
  // The data kind is carried over only when the last argument is true; the second call repeats the
  // copy with it set.
  EXPECT_EQ(h.dataKind(), 0);
  CopyPlugHeaderToChannel(p, h, true);
  EXPECT_EQ(h.dataKind(), 137);
}
