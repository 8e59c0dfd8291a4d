// The DAT reader: key parsing, the global header, and the exact values of
// each layout, on small files written here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "zen/channels/dat.h"
#include "zen/channels/openers.h"
#include "zen/channels/readers.h"

namespace fs = std::filesystem;
using namespace zen;

namespace {

class DatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zen_dat_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // A header file of the given channel blocks (each a list of key lines).
  fs::path Header(const std::vector<std::string>& channels, const std::string& eol = "\r\n",
                  const std::string& global = "") {
    std::string s = "#BEGINGLOBALHEADER" + eol + global + "#ENDGLOBALHEADER" + eol;
    for (const std::string& c : channels) s += "#BEGINCHANNELHEADER" + eol + c + "#ENDCHANNELHEADER" + eol;
    return Write("h.dat", s);
  }
  std::vector<TDiaChannelHeader> Headers(const fs::path& f, LoadResult* out = nullptr) {
    std::vector<TDiaChannelHeader> v;
    LoadResult r = ReadDiaChannelHeaders(f, v);
    EXPECT_EQ(r.code, 0);
    if (out) *out = r;
    return v;
  }
  fs::path dir_;
};

std::string I16(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) {
    s += static_cast<char>(x & 0xff);
    s += static_cast<char>((x >> 8) & 0xff);
  }
  return s;
}

std::string Channel(const std::string& name, const std::string& file, const std::string& storage,
                    const std::string& type, int count, int first, const std::string& factor = "1",
                    const std::string& offset = "0", const std::string& more = "") {
  return "200," + name + "\r\n210,EXPLICIT\r\n211," + file + "\r\n213," + storage + "\r\n214," + type +
         "\r\n220," + std::to_string(count) + "\r\n221," + std::to_string(first) + "\r\n240," + offset +
         "\r\n241," + factor + "\r\n" + more;
}

}  // namespace

TEST(DatValues, Real48Decoding) {
  struct Case {
    std::array<uint8_t, 6> bytes;
    double value;
  };
  for (const Case& c : {Case{{0x82, 0, 0, 0, 0, 0xA0}, -2.5}, Case{{0x87, 0, 0, 0, 0x80, 0x48}, 100.25},
                        Case{{0, 0xff, 0xff, 0xff, 0xff, 0xff}, 0.0}, Case{{0x81, 0, 0, 0, 0, 0}, 1.0}})
    EXPECT_EQ(DecodeReal48(c.bytes.data()), c.value);
}

TEST_F(DatTest, ChannelAndBlockLayoutsGiveTheScaledValues) {
  Write("ch.i16", I16({4, -2, 100}));
  // Rows of three channels: 1 2 3 / 11 12 13 / 21 22 23 / 31 32
  Write("blk.i16", I16({1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32}));
  const fs::path h = Header({Channel("C", "ch.i16", "CHANNEL", "INT16", 3, 1, "0.5", "1"),
                             Channel("B", "blk.i16", "BLOCK", "INT16", 4, 2, "1", "0", "222,3\r\n"),
                             Channel("T", "BLK.I16", "block", "INT16", 4, 1, "1", "0", "222,3\r\n")});
  const auto v = Headers(h);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].ChannelCount, 3);
  std::vector<float> x, y;
  LoadResult r = ReadDiaChannelData(h, v[2], v[0], x, y, 0, false);
  EXPECT_EQ(r.code, 0) << r.describe();
  EXPECT_EQ(y, (std::vector<float>{3, 0, 51}));
  EXPECT_EQ(x, (std::vector<float>{1, 11, 21}));
  // Row r of column 2 is the (3r + 2)-th value; the last row is there too.
  r = ReadDiaChannelData(h, v[2], v[1], x, y, 0, false);
  EXPECT_EQ(r.code, 0) << r.describe();
  EXPECT_EQ(y, (std::vector<float>{2, 12, 22, 32}));
  // Milliseconds: an explicit time of 5 is 0.005 s.
  Write("ms.i16", I16({5}));
  const fs::path h2 = Header({Channel("T", "ms.i16", "CHANNEL", "INT16", 1, 1)});
  const auto v2 = Headers(h2);
  ASSERT_EQ(ReadDiaChannelData(h2, v2[0], v2[0], x, y, 1, false).code, 0);
  EXPECT_EQ(x, std::vector<float>{0.005f});
  EXPECT_EQ(y, std::vector<float>{5});
}

// Headers mix layouts: channels one after another in one file, channels
// interleaved in another. A block row is as long as key 222 says, else as
// many values as there are block channels naming that file; the number of
// all channel headers is no row length. A channel without 240 and 241 lines
// gives the file's values.
TEST_F(DatTest, MixedLayoutsAndDefaultScaling) {
  Write("X.I16", I16({10, -20, 11, -21, 12, -22}));
  Write("Y.R32", std::string("\x00\x00\xc0\x3f"  // 1.5
                             "\x00\x00\x10\xc0"  // -2.25
                             "\x00\x00\x40\x40"  // 3
                             "\x00\x00\x80\x3f"  // 1
                             "\x00\x00\x00\x40"  // 2
                             "\x00\x00\x40\x40",  // 3
                             24));
  auto plain = [](const std::string& name, const std::string& file, const std::string& storage,
                  const std::string& type, int count, int first, const std::string& more) {
    return "200," + name + "\r\n210,EXPLICIT\r\n211," + file + "\r\n213," + storage + "\r\n214," + type +
           "\r\n220," + std::to_string(count) + "\r\n221," + std::to_string(first) + "\r\n" + more;
  };
  struct Case {
    const char* name;
    std::string key222;  // the block channels' 222 line, if any
  } cases[] = {{"222 given", "222,2\r\n"}, {"222 absent", ""}, {"222 zero", "222,0\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path h = Header({plain("V", "Y.R32", "CHANNEL", "REAL32", 3, 1, ""),
                               plain("T", "Y.R32", "CHANNEL", "REAL32", 3, 4, "240,0\r\n"),
                               plain("A", "X.I16", "BLOCK", "INT16", 3, 1, c.key222 + "241,0.5\r\n"),
                               plain("B", "x.i16", "BLOCK", "INT16", 3, 2, c.key222 + "240,1\r\n")});
    const auto v = Headers(h);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].Factor, 1);
    EXPECT_EQ(v[0].Offset, 0);
    EXPECT_EQ(v[2].ChannelCount, 2);
    EXPECT_EQ(v[3].ChannelCount, 2);
    EXPECT_EQ(v[0].ChannelCount, 4);
    std::vector<float> x, y;
    LoadResult r = ReadDiaChannelData(h, v[1], v[0], x, y, 0, false);
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(x, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(y, (std::vector<float>{1.5f, -2.25f, 3}));
    r = ReadDiaChannelData(h, v[1], v[2], x, y, 0, false);
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(y, (std::vector<float>{5, 5.5f, 6}));
    r = ReadDiaChannelData(h, v[1], v[3], x, y, 0, false);
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(y, (std::vector<float>{-19, -20, -21}));
  }
  // 222 names a row longer than the channels described: a column is skipped.
  Write("W.I16", I16({1, 2, 3, 4, 5, 6}));
  const fs::path h = Header({plain("C", "W.I16", "BLOCK", "INT16", 2, 3, "222,3\r\n")});
  const auto v = Headers(h);
  std::vector<float> x, y;
  EXPECT_EQ(ReadDiaChannelData(h, v[0], v[0], x, y, 0, false).code, 0);
  EXPECT_EQ(y, (std::vector<float>{3, 6}));
}

// Values are scaled as value * factor + offset in extended precision and
// rounded once to float, for every value, including those whose double
// result lies next to a float rounding boundary.
TEST_F(DatTest, ScalingRoundsLikeExtendedPrecision) {
  std::vector<int> all;
  for (int v = -32768; v <= 32767; ++v) all.push_back(v);
  std::string bytes;
  for (int v : all) bytes += I16({v});
  Write("all.i16", bytes);
  Write("one.i16", I16({1, 1, 3}));
  struct Case {
    const char* file;
    int count;
    const char* factor;
    const char* offset;
  };
  // Factor 1 + 2^-24 and offset 2^-60: in double 1 scales to 1 + 2^-24, a
  // float midpoint that rounds down; in extended precision it lies just
  // above the midpoint and rounds up.
  const char* const kMidFactor = "1.000000059604644775390625";
  const char* const kTinyOffset = "8.67361737988403547205962240695953369140625E-19";
  for (const Case& c : {Case{"one.i16", 3, kMidFactor, kTinyOffset}, Case{"all.i16", 65536, "0.1", "-3.3"},
                        Case{"all.i16", 65536, "3.0517578125E-5", "0.5"}, Case{"all.i16", 65536, "-7E-30", "1E-38"},
                        Case{"all.i16", 65536, kMidFactor, kTinyOffset}}) {
    const fs::path h = Header({Channel("V", c.file, "CHANNEL", "INT16", c.count, 1, c.factor, c.offset)});
    const auto v = Headers(h);
    ASSERT_EQ(v.size(), 1u);
    std::vector<float> x, y;
    ASSERT_EQ(ReadDiaChannelData(h, v[0], v[0], x, y, 0, false).code, 0) << c.factor;
    ASSERT_EQ(y.size(), static_cast<std::size_t>(c.count));
    const std::vector<int> raw = c.count == 3 ? std::vector<int>{1, 1, 3} : all;
    for (std::size_t i = 0; i < y.size(); ++i) {
      const float want = static_cast<float>(static_cast<long double>(raw[i]) * v[0].Factor + v[0].Offset);
      ASSERT_EQ(std::memcmp(&y[i], &want, 4), 0) << c.factor << " " << c.offset << " value " << raw[i];
    }
    if (c.count == 3) {
      EXPECT_EQ(y[0], 1.0f + 0x1p-23f);
    }
  }
}

// REAL32 values side by side and implicit channels take their own scaling
// paths, in runs of a thousand or so values: every value, whatever its
// place in a run, rounds as in extended precision. The lengths lie around
// the run length, and the hard values (results on a float midpoint in
// double, infinities, overflow, results below the float range) sit at and
// next to the run boundaries.
TEST_F(DatTest, Real32AndImplicitChannelsRoundLikeExtendedPrecisionAtEveryPlace) {
  constexpr int kValues = 2100;
  std::vector<float> raw(kValues);
  uint32_t seed = 12345;
  for (float& v : raw) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed) >> 8) * 0x1p-9f;
  }
  const float hard[] = {1.0f, 2.0f, -1.0f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 3e38f, 1e-30f, 0.0f, -0.0f};
  int at = 0;
  for (int boundary : {0, 1024, 2048})
    for (int k = -4; k <= 4; ++k)
      if (boundary + k >= 0 && boundary + k < kValues) raw[boundary + k] = hard[at++ % std::size(hard)];
  std::string bytes;
  for (float v : raw) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((u >> (8 * b)) & 0xff);
  }
  Write("v.r32", bytes);

  const char* const kMidFactor = "1.000000059604644775390625";
  const char* const kTinyOffset = "8.67361737988403547205962240695953369140625E-19";
  const struct {
    const char* factor;
    const char* offset;
  } scalings[] = {{kMidFactor, kTinyOffset}, {"0.1", "-3.3"}, {"0.001", "0"}, {"2", "1"}, {"-7E-30", "1E-38"}};
  for (const auto& sc : scalings) {
    for (int count : {1, 1023, 1024, 1025, 2049, kValues}) {
      SCOPED_TRACE(std::string(sc.factor) + " " + sc.offset + " count " + std::to_string(count));
      const std::string n = std::to_string(count);
      const fs::path h = Header({Channel("V", "v.r32", "CHANNEL", "REAL32", count, 1, sc.factor, sc.offset),
                                 "200,I\r\n210,IMPLICIT\r\n220," + n + "\r\n240," + sc.offset + "\r\n241," +
                                     sc.factor + "\r\n"});
      const auto v = Headers(h);
      ASSERT_EQ(v.size(), 2u);
      std::vector<float> x, y;
      ASSERT_EQ(ReadDiaChannelData(h, v[1], v[0], x, y, 0, false).code, 0);
      ASSERT_EQ(y.size(), static_cast<std::size_t>(count));
      ASSERT_EQ(x.size(), static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        const float wantY = static_cast<float>(static_cast<long double>(raw[i]) * v[0].Factor + v[0].Offset);
        const float wantX = static_cast<float>(static_cast<long double>(i) * v[1].Factor + v[1].Offset);
        ASSERT_EQ(std::memcmp(&y[i], &wantY, 4), 0) << "value " << i << " = " << raw[i] << ": " << y[i];
        ASSERT_EQ(std::memcmp(&x[i], &wantX, 4), 0) << "index " << i << ": " << x[i];
      }
    }
  }
}

// Arrays are reused from one read to the next: whatever they held before,
// each read leaves exactly what a read into new arrays gives, the values
// kept before a failure and the empty arrays of a refused channel included.
TEST_F(DatTest, ReusedArraysHoldWhatNewArraysWould) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += I16({i % 700 - 350});
  Write("many.i16", many);
  Write("few.i16", I16({7, 8, 9}));
  const fs::path h = Header({Channel("Many", "many.i16", "CHANNEL", "INT16", 3000, 1, "0.5", "2"),
                             Channel("Few", "few.i16", "CHANNEL", "INT16", 3, 1),
                             Channel("Short", "few.i16", "CHANNEL", "INT16", 2500, 1),
                             Channel("Gone", "gone.i16", "CHANNEL", "INT16", 3, 1),
                             Channel("Blk", "many.i16", "BLOCK", "INT16", 500, 3, "3", "1"),
                             "200,I\r\n210,IMPLICIT\r\n220,2500\r\n240,1\r\n241,0.25\r\n271,0.5\r\n272,-1\r\n",
                             "200,Bad\r\n210,IMPLICIT\r\n220,-1\r\n"});
  const auto v = Headers(h);
  ASSERT_EQ(v.size(), 7u);
  const struct {
    int time, value;
    bool generate;
  } reads[] = {{5, 0, false}, {5, 1, false}, {0, 0, true},  {5, 2, false}, {5, 0, false},
               {5, 3, false}, {0, 4, false}, {6, 0, true},  {5, 0, false}, {5, 6, false}};
  std::vector<float> x, y;
  PrefixedFloats px, py;
  for (const auto& c : reads) {
    SCOPED_TRACE(std::to_string(c.time) + "/" + std::to_string(c.value) + (c.generate ? " generated" : ""));
    std::vector<float> freshX, freshY;
    const LoadResult want = ReadDiaChannelData(h, v[c.time], v[c.value], freshX, freshY, 0, c.generate);
    const LoadResult got = ReadDiaChannelData(h, v[c.time], v[c.value], x, y, 0, c.generate);
    const LoadResult gotPrefixed = ReadDiaChannelData(h, v[c.time], v[c.value], px, py, 0, c.generate);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.describe(), want.describe());
    EXPECT_EQ(gotPrefixed.describe(), want.describe());
    EXPECT_EQ(x, freshX);
    EXPECT_EQ(y, freshY);
    EXPECT_EQ(std::vector<float>(px.begin(), px.end()), freshX);
    EXPECT_EQ(std::vector<float>(py.begin(), py.end()), freshY);
  }
}

TEST_F(DatTest, AsciiBlockFieldsAndShortFiles) {
  Write("a.txt", "1;x;3\r\n2;4\r\n3\r\n");
  const fs::path h = Header({Channel("A", "a.txt", "BLOCK", "ASCII", 3, 1, "2", "1", "223,2\r\n230,;\r\n"),
                             Channel("S", "a.txt", "BLOCK", "ASCII", 5, 2, "1", "0", "223,1\r\n230,59\r\n")});
  const auto v = Headers(h);
  std::vector<float> x, y;
  // "x" and a missing field both give -1 before scaling.
  LoadResult r = ReadDiaChannelData(h, v[0], v[0], x, y, 0, false);
  EXPECT_EQ(r.code, 0) << r.describe();
  EXPECT_EQ(y, (std::vector<float>{-1, 9, -1}));
  // Two lines left for five values: both are kept, then "overshoot".
  r = ReadDiaChannelData(h, v[1], v[1], x, y, 0, false);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(y, (std::vector<float>{2, 3}));
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_EQ(r.diagnostics.back().text, "overshoot");
}

TEST_F(DatTest, KeyValuesAndConversionErrors) {
  struct Case {
    std::string line;
    char separator;
    int32_t count;
    long double factor;
    const char* message;  // nullptr: none
  };
  const Case cases[] = {
      {"230,", '~', 7, 1, nullptr},
      {"230,59", ';', 7, 1, nullptr},
      {"230,;", ';', 7, 1, nullptr},
      {"230,300", ',', 7, 1, nullptr},
      {"230,3x", 3, 7, 1, "Error : invalid value H230"},
      {"220,abc", 0, 0, 1, "Econverterror 220"},
      {" 220,1000", 0, 7, 1, nullptr},
      {"241,2.5x", 0, 7, 2.5, "invalid value : H241"},
      {"241,x", 0, 7, 0, "invalid value : H241"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const fs::path h = Header({"220,7\r\n241,1\r\n" + c.line + "\r\n"});
    LoadResult r;
    const auto v = Headers(h, &r);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].AsciiSeparator, c.separator);
    EXPECT_EQ(v[0].ValueCount, c.count);
    EXPECT_EQ(v[0].Factor, c.factor);
    if (c.message) {
      ASSERT_EQ(r.diagnostics.size(), 1u);
      EXPECT_EQ(r.diagnostics[0].text, c.message);
    } else {
      EXPECT_TRUE(r.diagnostics.empty()) << r.describe();
    }
  }
}

TEST_F(DatTest, HeaderFileStructure) {
  // LF and CRLF read alike; an unclosed last header is kept with a warning.
  const std::string ch = "200,Force\n201,Left\n202,\xB0" "C\n";
  Write("lf.dat", "#BEGINGLOBALHEADER\n#ENDGLOBALHEADER\n#BEGINCHANNELHEADER\n" + ch +
                      "#ENDCHANNELHEADER\n#BEGINCHANNELHEADER\n200,Open\n");
  std::vector<TDiaChannelHeader> v;
  LoadResult r = ReadDiaChannelHeaders(dir_ / "lf.dat", v);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Name, "Force");
  EXPECT_EQ(v[0].Comment, "Left");
  EXPECT_EQ(v[0].Unit, "\u00b0C");
  EXPECT_EQ(v[1].Name, "Open");
  EXPECT_EQ(v[1].ChannelCount, 2);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].level, Diagnostic::Level::Warning);

  // No end of the global header: -2 and the list is left alone.
  Write("noend.dat", "#BEGINGLOBALHEADER\n#BEGINCHANNELHEADER\n200,X\n#ENDCHANNELHEADER\n");
  std::vector<TDiaChannelHeader> keep(1);
  EXPECT_EQ(ReadDiaChannelHeaders(dir_ / "noend.dat", keep).code, -2);
  EXPECT_EQ(keep.size(), 1u);

  // NUL characters: the program strips them, the plug-in's way keeps them
  // and the file is then no DAT file.
  using namespace std::string_literals;
  Write("nul.dat", "#BEGINGLOBALHEADER\n#END\0GLOBALHEADER\n#BEGINCHANNELHEADER\n200,A\0B\n#ENDCHANNELHEADER\n"s);
  v.clear();
  EXPECT_EQ(ReadDiaChannelHeaders(dir_ / "nul.dat", v).code, 0);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Name, "AB");
  v.clear();
  EXPECT_EQ(ReadDiaChannelHeaders(dir_ / "nul.dat", v, DatReadOptions{true}).code, -2);
  EXPECT_TRUE(v.empty());

  // A title over 255 bytes is cut.
  const fs::path h = Header({"200," + std::string(300, 'N') + "\r\n"});
  EXPECT_EQ(Headers(h)[0].Name, std::string(255, 'N'));
}

TEST_F(DatTest, GlobalHeaderTestHeaderAndObjects) {
  const std::string g =
      "106,COMMENT 1\r\n102,a\r\n106,comment 2\r\n102,b\r\n106,TEST LAB NAME\r\n200,dropped\r\n"
      "106,SIGN CONVENTION\r\n102,ISO\r\n106,VUR TEST MODE\r\n102,x\r\n"
      "106,NAME OF TEST OBJECT 1\r\n102,Car\r\n106,VELOCITY TEST OBJECT 1\r\n102,15.6\r\n"
      "106,NAME OF TEST OBJECT 2\r\n102,Wall\r\n106,TYPE OF TEST OBJECT 2\r\n102,B\r\n";
  const fs::path h = Header({}, "\r\n", g);
  DiaGlobalHeader out;
  EXPECT_EQ(ReadDiaGlobalHeader(h, out).code, 0);
  EXPECT_EQ(out.Header[19], "a\n\rb");
  EXPECT_EQ(out.Header[1], "");
  EXPECT_EQ(out.Header[25], "ISO");
  EXPECT_EQ(out.Header[9], "");
  ASSERT_EQ(out.TestObjects.size(), 2u);
  EXPECT_EQ(out.TestObjects[0][0], "Car");
  EXPECT_EQ(out.TestObjects[0][1], "15.6");
  EXPECT_EQ(out.TestObjects[0][5], "1");
  EXPECT_EQ(out.TestObjects[1][0], "Wall");
  EXPECT_EQ(out.TestObjects[1][5], "B");
}

TEST_F(DatTest, FaultsAreReportedAndArraysStayWithinTheFile) {
  Write("v.i16", I16({1, 2, 3}));
  Write("t.i16", I16({10, 20}));
  const fs::path h = Header({Channel("Short", "v.i16", "CHANNEL", "INT16", 5, 1),
                             Channel("Zero", "v.i16", "CHANNEL", "INT16", 2, 0),
                             Channel("Time", "t.i16", "CHANNEL", "INT16", 2, 1),
                             Channel("Huge", "v.i16", "CHANNEL", "INT16", 2000000000, 1),
                             "200,Twoc\r\n210,EXPLICIT\r\n213,CHANNEL\r\n214,TWOC16\r\n220,2\r\n"});
  const auto v = Headers(h);
  std::vector<float> x, y;
  LoadResult r = ReadDiaChannelData(h, v[0], v[0], x, y, 0, false);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(y, (std::vector<float>{1, 2, 3}));
  EXPECT_NE(r.describe().find("short data file : 3 of 5 values"), std::string::npos) << r.describe();
  r = ReadDiaChannelData(h, v[0], v[1], x, y, 0, false);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(y.empty());
  // A shorter time channel cuts the channel, with a warning.
  r = ReadDiaChannelData(h, v[2], v[3], x, y, 0, false);
  EXPECT_EQ(r.code, -1);  // the huge count is more than the file holds
  EXPECT_EQ(y.size(), 2u);
  r = ReadDiaChannelData(h, v[0], v[4], x, y, 0, false);
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(r.describe().find("data type not supported : TWOC16"), std::string::npos);

  // The program's channel opener refuses a channel with an error.
  DatChannelReader reader;
  TZETMMEChan chan;
  chan.Info.SetFileName(h.string());
  chan.DiaHeader = v[0];
  TABChannel c;
  EXPECT_EQ(MakeDiademChannel(chan, "T", reader, true, c).code, -1);
  chan.DiaHeader = v[2];
  ASSERT_EQ(MakeDiademChannel(chan, "T", reader, true, c).code, 0);
  EXPECT_EQ(c.YValues, (std::vector<float>{10, 20}));
}

// The plug-in reads into prefixed blocks: every layout, type, implicit and
// generated axis, and every fault give the values and diagnostics a vector
// gets, and the block keeps its spare bytes in front.
TEST_F(DatTest, PrefixedArraysReadAsVectorsDo) {
  Write("v.i16", I16({1, 2, 3, -4, 5, 6}));
  Write("t.i16", I16({10, 20, 30}));
  Write("a.txt", "1;2\r\n3;4\r\n5;x\r\n");
  const fs::path h = Header({Channel("V", "v.i16", "CHANNEL", "INT16", 6, 1, "0.5", "1"),
                             Channel("B", "v.i16", "BLOCK", "INT16", 3, 2, "2", "0", "222,2\r\n"),
                             Channel("T", "t.i16", "CHANNEL", "INT16", 3, 1),
                             Channel("A", "a.txt", "BLOCK", "ASCII", 3, 1, "1", "0", "223,2\r\n230,;\r\n"),
                             Channel("Short", "v.i16", "CHANNEL", "INT16", 9, 1),
                             "200,I\r\n210,IMPLICIT\r\n220,4\r\n240,3\r\n241,0.25\r\n271,0.5\r\n272,-1\r\n"});
  const auto v = Headers(h);
  ASSERT_EQ(v.size(), 6u);
  const struct {
    int time, value, unit;
    bool generate;
  } cases[] = {{2, 0, 0, false}, {2, 1, 1, false}, {0, 3, 0, false}, {2, 4, 0, false},
               {5, 0, 0, true},  {5, 5, 0, false}, {4, 2, 0, false}};
  for (const auto& c : cases) {
    std::vector<float> x, y;
    const LoadResult a = ReadDiaChannelData(h, v[c.time], v[c.value], x, y, c.unit, c.generate);
    PrefixedFloats px, py;
    const LoadResult b = ReadDiaChannelData(h, v[c.time], v[c.value], px, py, c.unit, c.generate);
    EXPECT_EQ(a.code, b.code) << c.time << "/" << c.value;
    EXPECT_EQ(a.describe(), b.describe());
    EXPECT_EQ(x, std::vector<float>(px.begin(), px.end())) << c.time << "/" << c.value;
    EXPECT_EQ(y, std::vector<float>(py.begin(), py.end())) << c.time << "/" << c.value;
    const std::size_t n = py.size();
    unsigned char* block = py.release();
    EXPECT_EQ(py.size(), 0u);
    EXPECT_EQ(block == nullptr, n == 0);
    if (block) {
      EXPECT_EQ(reinterpret_cast<float*>(block + PrefixedFloats::kPrefix)[0], y[0]);
    }
    std::free(block);
  }
}
