/*
 * Exercises typed access to fixed-layout byte records through a reader and a writer that work
 * directly on the caller's buffer. Numbers are checked in both byte orders, then bounds errors,
 * NUL-padded character fields and strings with a leading length byte. Text that does not fit is
 * cut and the write returns true, whereas a field that does not fit the record throws. Cutting
 * respects double-byte characters when a code page is given.
 */
#include "zen/base/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using zen::CodePage;
using zen::Endian;
using zen::RecordError;
using zen::RecordReader;
using zen::RecordWriter;

TEST(Record, IntegersAndFloatsInBothByteOrders) {
  for (Endian order : {Endian::Little, Endian::Big}) {
    // The fields end at 28 + 10 = 38, so the last two bytes must keep the 0xEE filler.
    std::vector<uint8_t> buf(40, 0xEE);
    RecordWriter w(buf, order);
    w.u8(0, 0xFE);
    w.i8(1, -2);
    w.i16(2, -12345);
    w.u32(4, 0xDEADBEEF);
    w.i64(8, std::numeric_limits<int64_t>::min() + 7);
    w.f32(16, -1.5f);
    w.f64(20, 0.1);
    w.ext80(28, -2.5);
    RecordReader r(buf, order);
    EXPECT_EQ(r.u8(0), 0xFE);
    EXPECT_EQ(r.i8(1), -2);
    EXPECT_EQ(r.i16(2), -12345);
    EXPECT_EQ(r.u32(4), 0xDEADBEEFu);
    EXPECT_EQ(r.i64(8), std::numeric_limits<int64_t>::min() + 7);
    EXPECT_EQ(r.f32(16), -1.5f);
    EXPECT_EQ(r.f64(20), 0.1);
    EXPECT_EQ(r.ext80(28), -2.5);
    EXPECT_EQ(buf[38], 0xEE);  // nothing written past the last field
    if (order == Endian::Little) {
      EXPECT_EQ(buf[4], 0xEF);
      EXPECT_EQ(buf[16 + 3], 0xBF);  // -1.5f = BFC00000
    } else {
      EXPECT_EQ(buf[4], 0xDE);
      EXPECT_EQ(buf[16], 0xBF);
    }
    // The extended is always little-endian, whatever the record's order.
    EXPECT_EQ(buf[28 + 9], 0xC0);
    // -2.5 is -1.25 * 2^1: the biased exponent 16384 with the sign bit gives C000, and the
    // mantissa starts with binary 101, hence A0 at its top byte.
    EXPECT_EQ(buf[28 + 7], 0xA0);
  }
}

TEST(Record, AccessOutsideTheRecordThrowsWithItsGeometry) {
  std::vector<uint8_t> buf(10, 0);
  RecordReader r(buf);
  RecordWriter w(buf);
  struct Case {
    std::function<void()> access;
    std::size_t offset, width;
  };
  // With this offset and width 2 the sum wraps to 1, which is below 10, so a bounds check that
  // simply adds the two would let the access through.
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {[&] { r.u8(10); }, 10, 1},
      {[&] { r.u16(9); }, 9, 2},
      {[&] { r.u32(7); }, 7, 4},
      {[&] { r.f64(3); }, 3, 8},
      {[&] { r.ext80(1); }, 1, 10},
      {[&] { r.raw(huge, 2); }, huge, 2},       // offset + width would wrap
      {[&] { r.chars(2, huge); }, 2, huge},
      {[&] { r.shortString(5, 6); }, 5, 6},
      {[&] { w.u64(3, 1); }, 3, 8},
      {[&] { w.i16(huge, 1); }, huge, 2},
      {[&] { w.chars(8, 3, "ab"); }, 8, 3},
      {[&] { w.shortString(9, 2, "x", CodePage::CP1252); }, 9, 2},
  };
  for (const auto& c : cases) {
    try {
      c.access();
      ADD_FAILURE() << "no throw at " << c.offset;
    } catch (const RecordError& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_EQ(e.width(), c.width);
      EXPECT_EQ(e.size(), 10u);
      EXPECT_NE(std::string(e.what()).find("10 bytes"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(buf, std::vector<uint8_t>(10, 0));  // a refused write changes nothing
  // The last two bytes are still in range, and an empty range may start right at the end, where
  // u8(10) throws.
  EXPECT_NO_THROW(r.u16(8));
  EXPECT_NO_THROW(r.raw(10, 0));
}

TEST(Record, FixedCharacterFields) {
  std::vector<uint8_t> buf(8, 'Z');
  RecordWriter w(buf);
  w.chars(0, 6, "abc");
  // The explicit length 8 is needed because the text holds NULs. The rest of the field is cleared,
  // and the bytes after it are left alone.
  EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string("abc\0\0\0ZZ", 8));
  EXPECT_EQ(RecordReader(buf).chars(0, 6), "abc");
  w.chars(0, 4, "abcdefg");
  EXPECT_EQ(RecordReader(buf).chars(0, 4), "abcd");  // full field, no NUL
  // With a code page, a double-byte character is never split.
  EXPECT_TRUE(w.chars(0, 3, "a\x93\xfa\x96\x7b", CodePage::CP932));
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), std::string("a\x93\xfa", 3));
  // One byte is left after the first pair, too little for the second, so it becomes NUL and not
  // half a character.
  EXPECT_TRUE(w.chars(0, 4, "a\x93\xfa\x96\x7b", CodePage::CP932));
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), std::string("a\x93\xfa\0", 4));
}

TEST(Record, ShortStringsReadWithTheOverlongFlag) {
  struct Case {
    std::vector<uint8_t> field;
    std::string bytes;
    bool overlong;
  };
  const Case cases[] = {
      {{3, 'a', 'b', 'c', 'x'}, "abc", false},
      {{0, 'a', 'b', 'c', 'x'}, "", false},
      {{4, 'a', 'b', 'c', 'x'}, "abcx", false},
      {{5, 'a', 'b', 'c', 'x'}, "abcx", true},     // one more than the field holds
      {{255, 'a', 'b', 'c', 'x'}, "abcx", true},
  };
  for (const auto& c : cases) {
    // The width counts the length byte, so a field of five holds at most four characters. A larger
    // stored length is clipped to four and flagged.
    const auto s = RecordReader(c.field).shortString(0, c.field.size());
    EXPECT_EQ(s.bytes, c.bytes);
    EXPECT_EQ(s.overlong, c.overlong);
  }
  // Width 1 has room for the length byte only, so a length of 7 is overlong. Width 0 cannot hold
  // even that byte and is refused as a bad argument.
  std::vector<uint8_t> one = {7};
  EXPECT_TRUE(RecordReader(one).shortString(0, 1).overlong);
  EXPECT_THROW(RecordReader(one).shortString(0, 0), std::invalid_argument);
}

TEST(Record, ShortStringWritesCutWholeCharactersAndKeepTheTail) {
  struct Case {
    std::string text;
    CodePage cp;
    // Size of the whole field, length byte included: 5 leaves room for four bytes of text.
    std::size_t capacity;
    std::string field;  // expected bytes of the field
    bool cut;
  };
  // Fields start filled with '.', so untouched bytes show.
  const Case cases[] = {
      {"ab", CodePage::CP1252, 5, "\x02" "ab..", false},
      {"abcdef", CodePage::CP1252, 5, "\x04" "abcd", true},
      {"a\x93\xfa\x96\x7b", CodePage::CP932, 5, "\x03" "a\x93\xfa.", true},  // 日 kept, 本 left out
      {"a\x93\xfa\x96\x7b", CodePage::CP1252, 5, "\x04" "a\x93\xfa\x96", true},
      {"ab\x93\xfa", CodePage::CP932, 4, "\x02" "ab.", true},
      {"\xb1\xb2\xb3", CodePage::CP932, 3, "\x02\xb1\xb2", true},  // katakana is single-byte
      {"", CodePage::CP932, 3, std::string("\x00..", 3), false},
  };
  for (const auto& c : cases) {
    // One guard byte on either side of the field, which starts at offset 1, shows a write that
    // strays.
    std::vector<uint8_t> buf(c.capacity + 2, '.');
    RecordWriter w(buf);
    EXPECT_EQ(w.shortString(1, c.capacity, c.text, c.cp), c.cut) << c.text;
    // Bytes behind the text keep their old content, unlike in chars, which pads with NULs. For
    // "ab" and a pair in a field of four, the length is 2 and the last byte stays '.'.
    EXPECT_EQ(std::string(buf.begin() + 1, buf.end() - 1), c.field) << c.text;
    EXPECT_EQ(buf.front(), '.');
    EXPECT_EQ(buf.back(), '.');
  }
  // A field over 256 bytes still holds at most 255 characters.
  std::vector<uint8_t> big(300, 0);
  // The length byte cannot exceed 255, so the text fills bytes 1 to 255 and byte 256 stays zero.
  EXPECT_TRUE(RecordWriter(big).shortString(0, 300, std::string(299, 'q'), CodePage::CP1252));
  EXPECT_EQ(big[0], 255);
  EXPECT_EQ(big[256], 0);
  EXPECT_EQ(RecordReader(big).shortString(0, 300).bytes, std::string(255, 'q'));
}

TEST(Record, ShortTextGoesThroughTheCodePage) {
  std::vector<uint8_t> buf(16, 0);
  RecordWriter w(buf);
  // The text is UTF-8 here and is converted before it is measured: two characters become four
  // bytes in CP932.
  EXPECT_FALSE(w.shortText(0, 16, "日本", CodePage::CP932));
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(RecordReader(buf).shortText(0, 16, CodePage::CP932), "日本");
  EXPECT_FALSE(w.shortText(0, 16, "café €", CodePage::CP1252));
  EXPECT_EQ(buf[0], 6);
  EXPECT_EQ(RecordReader(buf).shortText(0, 16, CodePage::CP1252), "café €");
  // The result reports cutting only. A character the page lacks is stored as '?' and the call
  // still returns false.
  EXPECT_FALSE(w.shortText(0, 16, "日", CodePage::CP1252));
  EXPECT_EQ(RecordReader(buf).shortText(0, 16, CodePage::CP1252), "?");
}

}  // namespace
