/*
 * Pins the code-page conversions with small hand-written cases: decoding to UTF-8, encoding from
 * it, the replacement flag, lead-byte ranges and the choice of the system page. Bad input is never
 * refused in these cases; it turns into U+FFFD when decoding and '?' when encoding, and the flag
 * reports it. The last test changes the process environment and puts it back at its end.
 */
#include "zen/base/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zen::CodePage;

TEST(CodePage, DecodesKnownTexts) {
  struct Case {
    std::string bytes;
    CodePage cp;
    std::string utf8;
    bool replaced;
  };
  const Case cases[] = {
      {"\x93\xfa\x96\x7b", CodePage::CP932, "日本", false},
      {"abc", CodePage::CP932, "abc", false},
      {"\xb1\xdd", CodePage::CP932, "ｱﾝ", false},                    // half-width katakana
      {"\x80\xa0\xfd\xfe\xff", CodePage::CP932, "\u0080\uf8f0\uf8f1\uf8f2\uf8f3", false},
      {"\x93", CodePage::CP932, "\ufffd", true},                       // lead byte at the end
      {"\x81\x20x", CodePage::CP932, "\ufffd x", true},                // bad trail decoded afresh
      {"\x81\x7f\x93\xfa", CodePage::CP932, "\ufffd\u007f日", true},
      {"\x80\x81\x8d\x8f\x90\x9d\x9f", CodePage::CP1252, "€\u0081\u008d\u008f\u0090\u009dŸ", false},
      {"caf\xe9", CodePage::CP1252, "café", false},
      {"\x93\xfa", CodePage::CP1252, "“ú", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails.
    bool replaced = !c.replaced;
    EXPECT_EQ(zen::DecodeToUtf8(c.bytes, c.cp, &replaced), c.utf8) << c.utf8;
    EXPECT_EQ(replaced, c.replaced) << c.utf8;
  }
}

TEST(CodePage, EncodesAndMarksWhatThePageCannotHold) {
  struct Case {
    std::string utf8;
    CodePage cp;
    std::string bytes;
    bool replaced;
  };
  // Literals are split after a hex escape where the next letter is itself a hex digit: "\xffb"
  // would be read as one escape. The ill-formed cases show how '?' is counted: E6 97 is the valid
  // start of a character and gives one, while A0 cannot follow ED, so ED A0 80 gives three.
  const Case cases[] = {
      {"日本", CodePage::CP932, "\x93\xfa\x96\x7b", false},
      {"ｱ", CodePage::CP932, "\xb1", false},
      {"é", CodePage::CP932, "?", true},
      {"café€", CodePage::CP1252, "caf\xe9\x80", false},
      {"日", CodePage::CP1252, "?", true},
      {"\U0001F600", CodePage::CP932, "?", true},
      // Invalid UTF-8: each ill-formed sequence is one '?'.
      {"a\xff" "b", CodePage::CP1252, "a?b", true},
      {"\xe6\x97", CodePage::CP932, "?", true},          // truncated 3-byte sequence
      {"\xe6\x97x", CodePage::CP932, "?x", true},
      {"\xed\xa0\x80", CodePage::CP1252, "???", true},   // a surrogate is not a character
      {"\xc0\xaf", CodePage::CP1252, "??", true},        // overlong
      {"\xc2\x81", CodePage::CP1252, "\x81", false},     // the C1 controls round-trip
  };
  for (const auto& c : cases) {
    bool replaced = !c.replaced;
    EXPECT_EQ(zen::EncodeFromUtf8(c.utf8, c.cp, &replaced), c.bytes) << c.utf8;
    EXPECT_EQ(replaced, c.replaced) << c.utf8;
  }
}

// This includes the five bytes the page leaves unassigned, which survive because they decode to
// the C1 control of the same value.
TEST(CodePage, EveryCp1252ByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, char(b));
    bool replaced = true;
    EXPECT_EQ(zen::EncodeFromUtf8(zen::DecodeToUtf8(one, CodePage::CP1252), CodePage::CP1252, &replaced), one);
    EXPECT_FALSE(replaced) << b;
  }
}

TEST(CodePage, LeadBytesAndSystemPage) {
  EXPECT_TRUE(zen::IsLeadByte(0x81, CodePage::CP932));
  EXPECT_TRUE(zen::IsLeadByte(0x9F, CodePage::CP932));
  EXPECT_TRUE(zen::IsLeadByte(0xE0, CodePage::CP932));
  EXPECT_TRUE(zen::IsLeadByte(0xFC, CodePage::CP932));
  // 0x80, 0xA0, 0xDF and 0xFD lie just outside the two lead ranges, 0x81 to 0x9F and 0xE0 to 0xFC.
  for (int b : {0x00, 0x41, 0x80, 0xA0, 0xB1, 0xDF, 0xFD, 0xFF}) EXPECT_FALSE(zen::IsLeadByte(uint8_t(b), CodePage::CP932)) << b;
  EXPECT_FALSE(zen::IsLeadByte(0x93, CodePage::CP1252));

  const char* old = std::getenv("ZENTARO_CODEPAGE");
  // Copied because the pointer from getenv may no longer be valid once the environment is changed.
  const std::string saved = old ? old : "";
  unsetenv("ZENTARO_CODEPAGE");
  EXPECT_EQ(zen::SystemCodePage(), CodePage::CP1252);
  setenv("ZENTARO_CODEPAGE", "932", 1);
  // The page follows the variable from one call to the next, so a value cached at first use would
  // fail here.
  EXPECT_EQ(zen::SystemCodePage(), CodePage::CP932);
  setenv("ZENTARO_CODEPAGE", "1251", 1);
  EXPECT_EQ(zen::SystemCodePage(), CodePage::CP1252);
  // The pointer decides, not the saved text, so a variable that was set but empty is restored as
  // empty and not removed.
  if (old) setenv("ZENTARO_CODEPAGE", saved.c_str(), 1);
  else unsetenv("ZENTARO_CODEPAGE");
}

}  // namespace
