/*
 * Checks the reading of ISO text headers step by step: a line is split into key and value, the key
 * is turned into a code that depends on the kind of file, and the value is parsed as a number.
 * Number parsing has to give the same result whatever decimal separator is in force. The separator
 * override is shared by the whole process, so the one test that sets it does so through a guard.
 */
#include <gtest/gtest.h>

#include "zen/channels/iso_keys.h"

using namespace zen;

namespace {

// Resets the override in its destructor, so a failed assertion cannot leak the comma into other
// tests. It goes back to no override and not to an earlier one, so two guards must not be nested.
struct SeparatorGuard {
  explicit SeparatorGuard(char c) { SetDecimalSeparatorOverride(c); }
  ~SeparatorGuard() { SetDecimalSeparatorOverride(std::nullopt); }
};

}  // namespace

// The kind letter picks the set of codes, so one key can have several: COMMENTS is 20 for M but
// 318 for D. Case is ignored and some spelling variants share a code. A bare number counts as data
// only for kind D. CAMERA ID-NUMBER and LENS ID-NUMBER must win over the shorter ID-NUMBER they
// contain.
TEST(IsoKeys, KeywordCodesByKind) {
  struct Case {
    const char* key;
    char kind;
    int code;
  } cases[] = {
      {"NAME OF TEST OBJECT 1", 'M', 101},
      {"NAME OF TEST OBJECT 1", 'T', 101},
      {"DATA FORMAT EDITION NUMBER", 'M', 1},
      {"REGULATION", 'M', 27},
      {"REF. NUMBER OF TEST OBJECT 2", 'T', 109},
      {"ERRORS OCCURED", 'D', 302},
      {"ERRORS OCCURRED", 'D', 302},
      {"DATA SOURCE", 'D', 330},
      {"DATA SOURCES", 'D', 330},
      {"COMMENTS", 'M', 20},
      {"COMMENTS", 'D', 318},
      {"COMMENTS 3", 'V', 427},
      {"COMMENTS 3", 'P', 516},
      {"COMMENTS 3", 'S', 609},
      {"CAMERA ID-NUMBER 1", 'V', 431},
      {"LENS ID-NUMBER 1", 'V', 432},
      {"ID-NUMBER 1", 'V', 401},
      {"NUMBER OF MOVIES", 'V', 400},
      {"ID-NUMBER 1", 'P', 501},
      {"NAME OF CHANNEL 001", 'C', 204},
      {"NUMBER OF CHANNELS", 'C', 203},
      {"sampling interval", 'D', 316},
      {"Name Of The Channel", 'D', 303},
      {"MIRA QA NUMBER", 'D', 332},
      {"TRANSDUCER ID", 'D', kIsoKeyUnknown},
      {"-6.774550E-4", 'D', kIsoKeyNumber},
      {"12", 'D', kIsoKeyNumber},
      {"12", 'M', kIsoKeyUnknown},
      {"TITLE", 'X', kIsoKeyUnknown},
      {"X PRE 2", 'S', 603},
  };
  for (const Case& c : cases) EXPECT_EQ(ISOKeywordCode(c.key, c.kind), c.code) << c.key << " / " << c.kind;
}

TEST(IsoKeys, IndentedDataLineIsANumberUnderACommaLocale) {
  SeparatorGuard comma(',');
  std::string key, value;
  // Without a colon and shorter than the key column, the whole line becomes the key, with its
  // indent removed. That lets a data line be recognised by its key.
  SplitKeyValue("      0.25", value, key);
  EXPECT_EQ(key, "0.25");
  EXPECT_EQ(ISOKeywordCode(key, 'D'), kIsoKeyNumber);
  std::string v = "0.0001";
  FixDecimalSeparator(v);
  EXPECT_EQ(v, "0,0001");
  EXPECT_EQ(ParseIsoNumber(v), 0.0001);
}

// The first colon splits the line, so later ones stay in the value. Without a colon the first 28
// characters are the key, the 29th is dropped as the colon's place, and the value follows.
TEST(IsoKeys, SplitKeyValue) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"Sampling interval           :0.0001", "Sampling interval", "0.0001"},
      {"Name of the channel         : Head: acc \t", "Name of the channel", "Head: acc"},
      {"no colon here at all, 28 chXYthe value", "no colon here at all, 28 chX", "the value"},
      {"short", "short", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string k, v;
    // The value comes before the key in this call, the reverse of SplitFixedColumns. Both are
    // strings, so a swap would still compile.
    EXPECT_TRUE(SplitKeyValue(c.line, v, k));
    EXPECT_EQ(k, c.key) << c.line;
    EXPECT_EQ(v, c.value) << c.line;
  }
  std::string k, v;
  SplitKeyValue("KEY:" + std::string(400, 'v'), v, k);
  EXPECT_EQ(v.size(), 251u);  // the line is cut to 255 characters first
}

TEST(IsoKeys, PadAndFixedColumns) {
  std::string s = "ABCDEFGH";
  // Keys are padded to 28 columns and the colon lands in column 29. A longer key is not cut: 30
  // characters plus the colon make 31.
  PadISOKey(s);
  EXPECT_EQ(s, "ABCDEFGH" + std::string(20, ' ') + ":");
  EXPECT_EQ(s.size(), 29u);
  std::string t(30, 'T');
  PadISOKey(t);
  EXPECT_EQ(t.size(), 31u);
  EXPECT_EQ(t.back(), ':');
  std::string key, value;
  // The key is the first 16 characters, and the value begins after two blanks. Its trailing blank
  // is kept, unlike in SplitKeyValue.
  SplitFixedColumns("11HEAD0000H3ACXA  Head acceleration X ", key, value);
  EXPECT_EQ(key, "11HEAD0000H3ACXA");
  EXPECT_EQ(value, "Head acceleration X ");
  SplitFixedColumns("short", key, value);
  EXPECT_EQ(key, "short");
  EXPECT_EQ(value, "");
}

TEST(IsoKeys, NumbersParseWithoutTheProcessLocale) {
  EXPECT_EQ(ParseIsoNumber(" -6.774550E-4 "), -6.774550E-4);
  EXPECT_EQ(ParseIsoNumber("1,5"), 1.5);
  EXPECT_EQ(ParseIsoNumber("+2"), 2.0);
  // The whole text must be one finite number: leftovers, a second sign, inf, nan and values too
  // large for a double give no result.
  for (const char* bad : {"", "abc", "1.5x", "inf", "nan", "--1", "+-1", "1e999"})
    EXPECT_FALSE(ParseIsoNumber(bad).has_value()) << bad;
  EXPECT_EQ(ParseIsoInteger("6000"), 6000);
  for (const char* bad : {"", "6000.5", "1e3", "x"}) EXPECT_FALSE(ParseIsoInteger(bad).has_value()) << bad;
}
